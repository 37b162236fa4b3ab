// The shell's page API script (page_api.js, embedded at build time).
#pragma once

#include <string_view>

namespace vq::shell {

std::string_view page_api_script();

}  // namespace vq::shell
