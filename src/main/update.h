// The end of a self-update: start the downloaded installer, answer its path, and leave.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace vq::app {

// The page command: checks the update slot's download, starts its installer without waiting
// for it and starts the exit thread; answers the installer's path.
void varqo_update_install(shell::Invocation& inv);

// Body of the exit thread: 900 ms later, asks the event loop to end with 0 (or ends the process
// with 0 when the loop is already gone).
void exit_after_delay(shell::App* app);

// How an installer is started, from its lower-cased name: "cmd" for ".exe" and ".msi", the file
// itself for ".appimage", "xdg-open" for anything else.
struct StartForm {
  std::string program;
  std::vector<std::string> args;
  bool no_window = false;
  bool make_executable = false;
};
StartForm update_start_form(const std::filesystem::path& installer);

// Starts the installer in its form, detached, its output going to the null device. A failure is
// "Failed to start installer: " and the operating system's text.
shell::Result<void> start_update_installer(const std::filesystem::path& installer);

}  // namespace vq::app
