// Unrecoverable errors: one line on standard error, then an abort without unwinding.
#pragma once

#include <string_view>

namespace vq::os {

[[noreturn]] void fatal(std::string_view message);

}  // namespace vq::os
