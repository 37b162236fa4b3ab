// Commands that act on the shell's windows or vouch for the calling page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace vq::app {

// The calling document is an https page on the panel's host and its window is "main". The
// document's own address counts, never what the web view shows when the call is handled.
bool is_own_page(std::string_view window_label, const shell::PageDocument* page);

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
shell::Result<shell::Json> gate_show(const shell::WindowHandle& window,
                                     const shell::PageDocument* page);
shell::Result<shell::Json> app_ready(const shell::WindowHandle& window,
                                     const shell::PageDocument* page);

// At most 48 of the label's ASCII letters, digits, "-" and "_"; "varqo-game" when none is left.
std::string filter_window_label(const std::optional<std::string>& label);
double clamp_dimension(std::optional<double> value, double fallback, double min, double max);

}  // namespace vq::app
