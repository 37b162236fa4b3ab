// The X display the suite runs on (xvfb-run provides it): a window manager, without which
// maximize and fullscreen are no-ops, and screenshots.
#pragma once

#include <filesystem>
#include <string>

namespace vq::e2e {

bool have_display();
bool window_manager_running();
// Starts openbox on the display when no window manager runs there, and waits until it manages
// the screen. The window manager started here is ended by stop_window_manager().
bool ensure_window_manager(const std::filesystem::path& log_file);
void stop_window_manager();
// Saves the whole screen as a PNG; false when that failed.
bool save_screenshot(const std::filesystem::path& file);

}  // namespace vq::e2e
