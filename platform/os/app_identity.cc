/*
 * Passes the identifier to GLib as the process's program name.
 */
#include "platform/os/app_identity.h"

#include <glib.h>

#include <string>

namespace vq::os {

void set_app_identity(std::string_view identifier) {
  g_set_prgname(std::string(identifier).c_str());
}

}  // namespace vq::os
