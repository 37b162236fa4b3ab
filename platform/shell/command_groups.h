// The shell's own command groups, each in its file with its table of names. Private to the
// shell's core: pages reach them through handle_platform_command.
#pragma once

#include <span>
#include <string_view>

#include "platform/shell/invocation.h"

namespace vq::shell {

struct PlatformCommand {
  std::string_view name;
  void (*handler)(Invocation&);
};

// listen, unlisten, emit, emit_to (event_commands.cc).
std::span<const PlatformCommand> event_commands();
// The calling window's (or a named window's) state, size, position, title, theme and scale
// factor, the window list, and the maximize toggle (window_queries.cc).
std::span<const PlatformCommand> window_commands();
// The application's name, version, identifier and the shell's version (app_info.cc).
std::span<const PlatformCommand> app_commands();
// Text operations on "/"-separated paths, and the base folders (path_commands.cc).
std::span<const PlatformCommand> path_commands();

}  // namespace vq::shell
