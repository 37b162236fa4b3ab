#include "src/main/setup.h"

#include "platform/os/fatal.h"
#include "platform/text/script_quote.h"
#include "platform/url/url.h"
#include "src/main/bridge.h"
#include "src/main/installer_language.h"
#include "src/main/offline_hook.h"
#include "src/main/panel.h"
#include "src/main/update.h"
#include "src/signin/settings.h"
#include "src/signin/start_decision.h"
#include "src/signin/switch.h"
#include "src/signin/watch.h"
#include "src/tovrin/catalogue_download.h"

namespace vq::app {

bool starts_with_http(std::string_view address) { return address.starts_with("http"); }

shell::WindowUrl main_window_url(const std::string& window_address) {
  if (!starts_with_http(window_address)) return shell::WindowUrl::app("index.html");
  auto parsed = url::parse(window_address);
  if (!parsed) os::fatal("invalid start address");
  return shell::WindowUrl::external(parsed->href());
}

std::string main_init_script(const std::string& start_address, const std::string& boot_lang) {
  std::string s = "window.__VQ_PANEL_URL=" + text::script_quote(start_address) + ";\n";
  s += "window.__VQ_BOOT_LANG=" + text::script_quote(boot_lang) + ";\n";
  s += bridge_script();
  return s;
}

std::string further_window_init_script() {
  std::string s = "window.__VQ_PANEL_URL=" + text::script_quote(panel_url()) + ";\n";
  s += bridge_script();
  return s;
}

void register_download_slots(shell::App& app) {
  app.manage(UpdateSlot{});
  app.manage(tovrin::TovrinSlot{});
}

shell::Result<void> setup_app(shell::App& app, const std::string& title,
                              const std::string& start_address, PendingLanguage language,
                              PendingWindowAddress pending_address) {
  register_download_slots(app);
  // "reg" is a child process to start and wait for: it runs beside the start decision (which
  // may wait on the network) rather than before the window.
  if (!language.valid())
    language = std::async(std::launch::async, [&config = app.context().config] {
                 return installer_language(config);
               }).share();

  // The hand-off address that signs the window in, or the start address. Everything else below
  // keeps the start address itself: a hand-off address is for one load only.
  const std::string window_address =
      pending_address.valid()
          ? pending_address.get()
          : signin::decide_start_address(signin::signin_settings(app), start_address);

  shell::WindowConfig cfg;
  cfg.label = "main";
  cfg.url = main_window_url(window_address);
  const std::string lang = language.get().value_or("");
  cfg.title = title;
  cfg.width = 1280;
  cfg.height = 800;
  cfg.min_size = std::pair(480.0, 360.0);
  cfg.maximized = true;
  cfg.visible = true;
  cfg.init_scripts.push_back(main_init_script(start_address, lang));
  auto main_window = app.create_window(std::move(cfg));
  if (!main_window) return std::unexpected(main_window.error());

  if (starts_with_http(start_address)) {
    // Hooked later on the event loop, as the engine's own handlers are; a failure to hook only
    // leaves the engine's error page in place.
    shell::WindowHandle w = *main_window;
    app.run_on_main_later([w, start_address] {
      ErrorPageView view;
      view.on_load_failed = [w](ErrorPageView::LoadFailedHandler handler) {
        return w
            .on_load_failed([handler = std::move(handler)](const shell::LoadFailure& f) {
              handler(f.status, f.uri);
            })
            .has_value();
      };
      view.show_html = [w](const std::string& html, const std::string& failing_uri) {
        (void)w.load_html(html, failing_uri);
      };
      install_error_page_hook(std::move(view), display_name(), start_address);
    });
  }

  // The switch is read again: only a sign-in that is on now is watched for sign-outs.
  if (signin::shared_signin_enabled())
    signin::start_signed_out_watch(app, *main_window, start_address);
  return {};
}

}  // namespace vq::app
