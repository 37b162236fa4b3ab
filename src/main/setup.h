// The setup step: the one place that opens the main window.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace vq::app {

// The installer's remembered language, being read while the program starts.
using PendingLanguage = std::shared_future<std::optional<std::string>>;
// The start decision's address (see signin::decide_start_address_ahead), being decided while the
// program starts.
using PendingWindowAddress = std::future<std::string>;

// Registers the two download slots, empty, as managed state: the self-update's and the
// catalogue's.
void register_download_slots(shell::App& app);

// Runs once on the main thread when the shell's loop is ready. `language` is the installer
// language query started earlier; without one the setup step asks "reg" itself. `pending_address`
// is the start decision begun earlier with the sign-in settings registered in app; without one
// the setup step decides itself.
shell::Result<void> setup_app(shell::App& app, const std::string& title,
                              const std::string& start_address, PendingLanguage language = {},
                              PendingWindowAddress pending_address = {});

// "http" as the first four bytes: the remote address; anything else: the app page.
shell::WindowUrl main_window_url(const std::string& window_address);
bool starts_with_http(std::string_view address);

// The main window's initialisation script: the two page globals, then the bridge script.
std::string main_init_script(const std::string& start_address, const std::string& boot_lang);
// A further window's: __VQ_PANEL_URL (always PANEL_URL), then the bridge script.
std::string further_window_init_script();

}  // namespace vq::app
