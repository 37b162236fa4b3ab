// The command-line sign-in modes: report or end the shared sign-in without opening a window.
#pragma once

#include <string>
#include <vector>

namespace vq::app {

enum class CliMode { kNone, kState, kSignout };

// Scans every argument, args[0] (the program path) included, for a whole, case-sensitive match:
// "--varqo-signin-state" wins over "--varqo-signout"; neither gives kNone (window mode). The
// shared sign-in switch plays no part.
CliMode choose_cli_mode(const std::vector<std::string>& args);

// Runs the mode, writes its one line and returns the exit code for the process: 0, or 2 when the
// sign-out failed. kNone does nothing and returns 0.
int run_cli_mode(CliMode mode);

}  // namespace vq::app
