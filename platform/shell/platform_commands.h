// The shell's own page commands ("shell:<group>|<command>"), answered without the program's
// dispatcher once the access check has admitted them.
#pragma once

#include <string_view>

#include "platform/shell/invocation.h"

namespace vq::shell {

inline constexpr std::string_view kPlatformCommandPrefix = "shell:";

// False when the shell has no implementation of the command; the caller then answers
// "Command <name> not found".
bool handle_platform_command(Invocation& inv);

}  // namespace vq::shell
