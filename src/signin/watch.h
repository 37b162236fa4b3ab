// The receiving side of a shared sign-out: when the signed-out marker is newer than what this
// process has accounted for, the main window drops its browsing data and returns to the start
// address, where the panel shows its sign-in wall.
#pragma once

#include <chrono>
#include <string>

#include "platform/shell/shell.h"

namespace vq::signin {

inline constexpr std::chrono::milliseconds WATCH_INTERVAL{1'500};

// True while the window's web view still answers. A newer marker value is claimed with one
// compare-exchange, so each sign-out is acted on once per process, whichever trigger sees it.
bool check_signed_out_elsewhere(const shell::WindowHandle& window,
                                const std::string& start_address);

// Checks once the interval has passed and again an interval after each check, until a check finds
// the window gone. The checks run on the main thread, from the loop, so the watch needs no thread
// of its own and ends with the loop at the latest.
void watch_signed_out(shell::App& app, shell::WindowHandle window, std::string start_address,
                      std::chrono::milliseconds interval = WATCH_INTERVAL);

// Runs the check when the window gains focus; every other event is ignored.
void on_main_window_event(const shell::WindowHandle& window, const std::string& start_address,
                          shell::WindowEvent event);

// Registers the focus hook on the main window and starts the watch, each with its own handle
// and copy of the start address.
void start_signed_out_watch(shell::App& app, const shell::WindowHandle& main_window,
                            const std::string& start_address);

}  // namespace vq::signin
