#include "platform/shell/webkitgtk/load_error_status.h"

#include <webkit2/webkit2.h>

namespace vq::shell {
namespace {

constexpr int kUnknown = 0;
constexpr int kCertificateCommonNameIsIncorrect = 1;
constexpr int kCertificateExpired = 2;
constexpr int kCertificateRevoked = 4;
constexpr int kCertificateIsInvalid = 5;
constexpr int kTimeout = 7;
constexpr int kConnectionAborted = 9;
constexpr int kConnectionReset = 10;
constexpr int kCannotConnect = 12;
constexpr int kHostNameNotResolved = 13;
constexpr int kOperationCanceled = kLoadCancelledStatus;

// WebKit's own request timeout, reported in its network error domain.
constexpr int kWebKitTimeoutCode = -1001;

int io_error_status(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return kCannotConnect;
    case G_IO_ERROR_TIMED_OUT:
      return kTimeout;
    // libsoup reports "connection reset by peer" as connection closed (the broken-pipe code).
    case G_IO_ERROR_CONNECTION_CLOSED:
      return kConnectionReset;
    // "Connection terminated unexpectedly": the server hung up before its answer was complete.
    case G_IO_ERROR_PARTIAL_INPUT:
      return kConnectionAborted;
    case G_IO_ERROR_CANCELLED:
      return kOperationCanceled;
    default:
      return kUnknown;
  }
}

}  // namespace

int web_error_status(GQuark domain, int code) {
  if (domain == G_RESOLVER_ERROR) return kHostNameNotResolved;
  if (domain == G_IO_ERROR) return io_error_status(code);
  // A certificate WebKit does not accept arrives here as a bad-certificate TLS error when no
  // handler of load-failed-with-tls-errors took it; the flags are not known at this point.
  if (domain == G_TLS_ERROR) return kCertificateIsInvalid;
  if (domain == WEBKIT_NETWORK_ERROR) {
    if (code == WEBKIT_NETWORK_ERROR_CANCELLED) return kOperationCanceled;
    if (code == kWebKitTimeoutCode) return kTimeout;
    return kUnknown;
  }
  // A load that a newer navigation or a policy decision (a download, an ignored navigation)
  // interrupted: nothing failed, so it is treated like a cancellation.
  if (domain == WEBKIT_POLICY_ERROR &&
      code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
    return kOperationCanceled;
  }
  return kUnknown;
}

int web_error_status(const GError* error) {
  if (error == nullptr) return kUnknown;
  return web_error_status(error->domain, error->code);
}

int web_tls_error_status(GTlsCertificateFlags errors) {
  // When several faults are flagged, the most serious one decides.
  const unsigned flags = static_cast<unsigned>(errors);
  if (flags & G_TLS_CERTIFICATE_GENERIC_ERROR) return kCertificateIsInvalid;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return kCertificateRevoked;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return kCertificateIsInvalid;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCertificateCommonNameIsIncorrect;
  if (flags & G_TLS_CERTIFICATE_INSECURE) return kCertificateIsInvalid;
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
    return kCertificateExpired;
  return kCertificateIsInvalid;
}

}  // namespace vq::shell
