/*
 * Picks a command-line mode from the arguments and runs it against the shared sign-in store. Both
 * modes open the store afresh with the program's own sign-in settings, print one line and hand
 * back an exit code.
 */
#include "src/main/cli_modes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "shared-signin/src/net/jobs.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/store.h"
#include "src/signin/settings.h"

namespace vq::app {

namespace {

constexpr std::string_view kStateFlag = "--varqo-signin-state";
constexpr std::string_view kSignoutFlag = "--varqo-signout";

// Without a stream (started from the desktop) the line is simply lost.
void write_line(std::FILE* stream, const std::string& text) {
  // Joining the line end on first lets text and newline go out in one write.
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// The exit code is 0 for both states, so a script has to read the printed line.
int run_state() {
  auto store = signin::SigninStore::create(signin::signin_dir(), signin::program_signin_settings());
  // Two layers: the outer one fails when the record cannot be read, the inner one is empty when
  // there is no usable record.
  auto record = signin::read_shared_record(store);
  // A vault that cannot be read counts as signed out, like a missing or invalid record.
  bool signed_in = record && record->has_value();
  write_line(stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out"));
  return 0;
}

int run_signout() {
  auto store = signin::SigninStore::create(signin::signin_dir(), signin::program_signin_settings());
  // Finding no record is a success as well: *removed just picks the wording.
  auto removed = signin::sign_out_shared(store);
  if (!removed) {
    write_line(stderr,
               "shared sign-in: sign-out failed (" + std::string(removed.error().text()) + ")");
    return 2;
  }
  write_line(stdout, std::string("shared sign-in: signed out (") +
                         (*removed ? "record removed" : "no record") + ")");
  return 0;
}

}  // namespace

CliMode choose_cli_mode(const std::vector<std::string>& args) {
  auto has = [&args](std::string_view flag) {
    return std::any_of(args.begin(), args.end(),
                       [flag](const std::string& a) { return a == flag; });
  };
  if (has(kStateFlag)) return CliMode::kState;
  if (has(kSignoutFlag)) return CliMode::kSignout;
  return CliMode::kNone;
}

int run_cli_mode(CliMode mode) {
  switch (mode) {
    case CliMode::kState:
      return run_state();
    case CliMode::kSignout:
      return run_signout();
    case CliMode::kNone:
      break;
  }
  return 0;
}

}  // namespace vq::app
