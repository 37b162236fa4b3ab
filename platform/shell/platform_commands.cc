/*
 * Looks a command up by exact name through four group tables and runs only the first match, on the
 * caller's thread.
 */
#include "platform/shell/platform_commands.h"

#include "platform/shell/command_groups.h"

namespace vq::shell {

bool handle_platform_command(Invocation& inv) {
  for (auto group : {event_commands(), window_commands(), app_commands(), path_commands()}) {
    for (const auto& c : group) {
      if (c.name == inv.name) {
        c.handler(inv);
        return true;
      }
    }
  }
  return false;
}

}  // namespace vq::shell
