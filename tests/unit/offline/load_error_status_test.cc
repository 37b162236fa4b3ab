/*
 * Feeds tables of engine failures to web_error_status and web_tls_error_status and compares the
 * answers with the numbers the offline page shows. The first function goes by error domain and
 * code, or by a GError that holds both; the second goes by a set of certificate flags.
 */
#include "platform/shell/webkitgtk/load_error_status.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <tuple>

namespace {

using vq::shell::web_error_status;
using vq::shell::web_tls_error_status;

// The domains and codes are those that WebKitGTK 4.1 with libsoup 3 puts into load-failed.
TEST(LoadErrorStatus, EngineFailuresMapOntoTheOfflinePageNumbering) {
  // A code means something only together with its domain. Cancellation arrives from two domains
  // and gives 14 in both, while failures without a number of their own give 0.
  const std::tuple<GQuark, int, int> cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 12},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 12},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
      {WEBKIT_NETWORK_ERROR, -1001, 7},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, 9},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 0},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 0},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 0},
      {G_IO_ERROR, G_IO_ERROR_FAILED, 0},
      {g_quark_from_static_string("soup-session-error-quark"), 2, 0},
  };
  for (auto [domain, code, status] : cases)
    EXPECT_EQ(web_error_status(domain, code), status) << g_quark_to_string(domain) << " " << code;

  // The overload for a GError must agree with the table's row for the same domain and code. The
  // test owns the error and frees it after the call.
  GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused");
  EXPECT_EQ(web_error_status(refused), 12);
  g_error_free(refused);
  EXPECT_EQ(web_error_status(nullptr), 0);
}

TEST(LoadErrorStatus, CertificateFlagsGiveTheClosestCertificateStatus) {
  // Flags can be combined, so the last rows fix which one wins: revoked (4) beats unknown
  // authority (5), unknown authority beats wrong identity (1), and wrong identity beats expired
  // (2).
  const std::tuple<unsigned, int> cases[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, 5},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, 1},
      {G_TLS_CERTIFICATE_EXPIRED, 2},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, 2},
      {G_TLS_CERTIFICATE_REVOKED, 4},
      {G_TLS_CERTIFICATE_INSECURE, 5},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, 5},
      {0, 5},
      {G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED, 1},
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY, 5},
      {G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_UNKNOWN_CA, 4},
  };
  for (auto [flags, status] : cases)
    EXPECT_EQ(web_tls_error_status(static_cast<GTlsCertificateFlags>(flags)), status) << flags;
}

}  // namespace
