// The shell's engine on Linux desktops: GTK 3 windows with WebKitGTK web views.
#pragma once

#include <memory>

#include "platform/shell/backend.h"

namespace vq::shell {

// Needs a display; the process ends with a fatal error when none can be opened.
std::unique_ptr<Backend> make_webkitgtk_backend();

}  // namespace vq::shell
