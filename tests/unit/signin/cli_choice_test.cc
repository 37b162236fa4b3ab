// The mode choice over the whole argument list.

#include <gtest/gtest.h>

#include "src/main/cli_modes.h"

namespace vq::app {
namespace {

TEST(CliModeChoice, WholeArgumentsAnywhereStateFirst) {
  struct Case {
    std::vector<std::string> args;
    CliMode mode;
  };
  const Case cases[] = {
      {{"/usr/bin/korvane"}, CliMode::kNone},
      {{"/usr/bin/korvane", "--varqo-signin-state"}, CliMode::kState},
      {{"/usr/bin/korvane", "--varqo-signout"}, CliMode::kSignout},
      {{"/usr/bin/korvane", "https://localhost/app", "--varqo-signout"}, CliMode::kSignout},
      {{"/usr/bin/korvane", "--varqo-signout", "--varqo-signin-state"}, CliMode::kState},
      {{"/usr/bin/korvane", "--varqo-signin-state", "--varqo-signout"}, CliMode::kState},
      {{"--varqo-signout"}, CliMode::kSignout},  // the program path is scanned too
      {{"--varqo-signin-state", "x"}, CliMode::kState},
      {{"k", "--VARQO-SIGNOUT"}, CliMode::kNone},
      {{"k", "--varqo-signout=1"}, CliMode::kNone},
      {{"k", "--varqo-signout "}, CliMode::kNone},
      {{"k", " --varqo-signin-state"}, CliMode::kNone},
      {{"k", "--varqo-signin"}, CliMode::kNone},
      {{}, CliMode::kNone},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(choose_cli_mode(c.args), c.mode) << joined;
  }
}

}  // namespace
}  // namespace vq::app
