// The bridge script that every window carries (the parts in bridge/, joined and embedded at
// build time).
#pragma once

#include <string_view>

namespace vq::app {

// The script with the build's platform domain filled in.
std::string_view bridge_script();

}  // namespace vq::app
