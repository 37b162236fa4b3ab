// The shell's page API scripts, embedded at build time: the page's side (page_api.js, in the
// page's own script world) and the shell's side (page_world.js, in the shell's script world).
#pragma once

#include <string_view>

namespace vq::shell {

std::string_view page_api_script();
std::string_view page_world_script();

// The name of the shell's script world, which alone has the page channel.
inline constexpr char kPageWorld[] = "vq-shell";

}  // namespace vq::shell
