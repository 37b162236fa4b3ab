// Which certificates the web views trust beyond the system's store: those that the build's
// extra CA issued, each for the host it names.
#include <string>

#include "platform/os/fatal.h"
#include "platform/shell/webkitgtk/gtk_window.h"
#include "platform/shell/webkitgtk/load_error_status.h"
#include "platform/url/url.h"

namespace vq::shell {

namespace {

// cert chains up to ca and names host (a name, or an IP address as the parser writes it).
bool issued_for_host(GTlsCertificate* cert, GTlsCertificate* ca, const std::string& host) {
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  GSocketConnectable* identity = g_network_address_new(name.c_str(), 443);
  GTlsCertificateFlags flags = g_tls_certificate_verify(cert, identity, ca);
  g_object_unref(identity);
  return flags == 0;
}

}  // namespace

GTlsCertificate* load_extra_ca(const std::string& file) {
  if (file.empty()) return nullptr;
  GError* err = nullptr;
  GTlsCertificate* ca = g_tls_certificate_new_from_file(file.c_str(), &err);
  if (!ca) {
    // The build names this CA for the servers it talks to: going on without it would only turn
    // every page of theirs into a certificate error later.
    std::string reason = err ? err->message : "no certificate in it";
    if (err) g_error_free(err);
    os::fatal("error while running varqo desktop shell: cannot load the extra CA file " + file +
              ": " + reason);
  }
  if (err) g_error_free(err);
  return ca;
}

gboolean GtkWindowImpl::on_tls_errors(WebKitWebView* wv, gchar* uri, GTlsCertificate* cert,
                                      GTlsCertificateFlags errors, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  w->on_main_thread();
  GTlsCertificate* ca = w->backend_->extra_ca();
  auto u = url::parse(uri ? uri : "");
  if (ca && cert && u && u->has_host()) {
    // A certificate issued by the build's extra CA is trusted like one from the system store:
    // for the host it names, not for whichever host served it.
    std::string host(u->hostname());
    if (issued_for_host(cert, ca, host)) {
      webkit_web_context_allow_tls_certificate_for_host(w->backend_->context(), cert, host.c_str());
      webkit_web_view_load_uri(wv, uri);
      return TRUE;
    }
  }
  if (w->load_failed_) {
    w->load_failed_(LoadFailure{web_tls_error_status(errors), uri ? uri : ""});
    return TRUE;
  }
  return FALSE;
}

}  // namespace vq::shell
