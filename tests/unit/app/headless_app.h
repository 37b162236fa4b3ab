// A shell on the in-memory engine with the program's dispatcher and permissions, and a way to
// make page calls from a window and wait for their answers.
#pragma once

#include <memory>
#include <optional>

#include "manifest/app/app_context.h"
#include "platform/shell/headless/headless.h"
#include "src/main/dispatch.h"

namespace vq::testing {

class HeadlessApp {
 public:
  HeadlessApp()
      : ctx_(manifest::build_app_context(manifest::make_asset_table())),
        backend_(new shell::HeadlessBackend),
        app_(ctx_, std::unique_ptr<shell::Backend>(backend_), &app::dispatch_command) {}

  shell::App& app() { return app_; }
  shell::HeadlessBackend& backend() { return *backend_; }

  shell::WindowHandle open(const std::string& label, const std::string& url) {
    shell::WindowConfig cfg;
    cfg.label = label;
    cfg.url = shell::WindowUrl::external(url);
    return *app_.create_window(cfg);
  }
  shell::HeadlessWindow& state(const std::string& label) { return *backend_->window(label); }

  // Closes the window and waits until it is gone, as a caller of the real engine must before
  // it reuses the label.
  bool close(const shell::WindowHandle& window) {
    if (!window.close()) return false;
    return backend_->pump_until([&] { return !app_.get_window(window.label()); });
  }

  // Calls a command as the top frame of window would, and waits for the answer.
  shell::Result<shell::Json> call(const shell::WindowHandle& window, const std::string& name,
                                  shell::Payload args) {
    return shell::call_and_wait(app_, *backend_, window, name, std::move(args));
  }
  shell::Result<shell::Json> call(const shell::WindowHandle& window, const std::string& name,
                                  shell::Json args = shell::Json::object()) {
    return call(window, name, shell::Payload::from_json(std::move(args)));
  }

 private:
  shell::AppContext ctx_;
  shell::HeadlessBackend* backend_;
  shell::App app_;
};

inline const char* kPanelPage = "https://localhost/app/shop-store?standalone=1&sv=1.0.0.12";

}  // namespace vq::testing
