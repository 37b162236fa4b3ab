// Commands that act on the shell's windows or vouch for the calling page.
#pragma once

#include <optional>
#include <string>

#include "platform/shell/shell.h"

namespace vq::app {

// The calling web view shows an https page on the panel's host and its window is "main".
bool is_own_page(const shell::WindowHandle& window);

// "size" runs its four window steps as one job on the main thread.
shell::Result<shell::Json> window_ctl(shell::App& app, const shell::WindowHandle& window,
                                      const std::string& op, std::optional<double> width,
                                      std::optional<double> height);
// The look-up or build, the show and the focus run as one job on the main thread, so two calls
// for the same label give one window.
shell::Result<shell::Json> open_window(shell::App& app, const std::string& url,
                                       std::optional<double> width, std::optional<double> height,
                                       const std::optional<std::string>& label,
                                       const std::optional<std::string>& title);
shell::Result<shell::Json> open_app_window(const std::string& url);
shell::Result<shell::Json> gate_show(const shell::WindowHandle& window);
shell::Result<shell::Json> app_ready(const shell::WindowHandle& window);

// At most 48 of the label's ASCII letters, digits, "-" and "_"; "varqo-game" when none is left.
std::string filter_window_label(const std::optional<std::string>& label);
double clamp_dimension(std::optional<double> value, double fallback, double min, double max);

}  // namespace vq::app
