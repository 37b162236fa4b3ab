// Stands in for the program in the command-line mode tests until they run the real executable:
// the same mode choice and modes, and "window mode" where the program would open its window.

#include <cstdio>
#include <string>
#include <vector>

#include "src/main/cli_modes.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto mode = vq::app::choose_cli_mode(args);
  if (mode == vq::app::CliMode::kNone) {
    std::fputs("window mode\n", stdout);
    return 0;
  }
  return vq::app::run_cli_mode(mode);
}
