// The decoder of base64.h without the error text, so that it builds where std::expected does not
// (the fuzzing compiler).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::tovrin {

// Decodes text into out (resized once, from the input length); false for a byte outside the
// alphabet before the first '=', out then empty.
bool decode_base64_into(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace vq::tovrin
