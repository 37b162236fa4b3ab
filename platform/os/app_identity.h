// The process's application identity: on Windows the explicit app user model id; on Linux the
// program name, which becomes the windows' class and application id, so a desktop entry named
// after the identifier matches the program's windows.
#pragma once

#include <string_view>

namespace vq::os {

// Failures are ignored, as the operating system's own call allows.
void set_app_identity(std::string_view identifier);

}  // namespace vq::os
