// The web engine's load failures in the numbering that the offline page reports (the error
// statuses of the Windows web engine), so that one page text serves both engines.
#pragma once

#include <gio/gio.h>

namespace vq::shell {

// The status of a load that a newer navigation or a policy decision replaced. Nothing failed:
// the backend does not report such a load to the program.
inline constexpr int kLoadCancelledStatus = 14;

// Status of a failed main-frame load as WebKitGTK's load-failed signal reports it: host name not
// resolved 13, cannot connect 12, timed out 7, connection reset 10, connection aborted 9,
// certificate errors 5, cancelled 14, anything else 0.
int web_error_status(GQuark domain, int code);
int web_error_status(const GError* error);

// Status of a load that failed on the server's certificate, from the flags that the
// load-failed-with-tls-errors signal reports: revoked 4, wrong host name 1, outside its validity
// period 2, any other fault 5.
int web_tls_error_status(GTlsCertificateFlags errors);

}  // namespace vq::shell
