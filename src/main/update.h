// The self-update: a panel page streams the program's new installer into the update slot,
// watching the progress events, and asks for the install, which starts the installer without
// waiting for it, answers its path and ends the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "src/downloads/slot.h"

namespace vq::app {

// Managed state of the shell, registered by the setup step.
struct UpdateSlot {
  downloads::GuardedSlot slot;
};

inline constexpr std::string_view kUpdateFolder = "varqo-update";
inline constexpr std::string_view kProgressEvent = "varqo://update-progress";

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = 0;
};
// -1 when nothing was announced; else the rounded percentage (halves away from zero), at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
// {"received":R,"total":T,"percent":P}, in that order, without blanks.
std::string progress_payload(const UpdateProgress& progress);
// Sends the progress event to every page.
void emit_update_progress(shell::App& app, const UpdateProgress& progress);

// The page commands: read their arguments from the call and answer it.
void varqo_update_begin(shell::Invocation& inv);
// Each successful chunk also sends the progress event.
void varqo_update_chunk(shell::Invocation& inv);
// Checks the update slot's download, starts its installer without waiting for it and has the
// program end with 0 900 ms later (a main-loop timer); answers the installer's path.
void varqo_update_install(shell::Invocation& inv);

// How an installer is started, from its name: "cmd" for ".exe" and ".msi", the file itself for
// ".appimage", "xdg-open" for anything else.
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
