// Text helpers shared by the sign-in code: UTF-8 checks and trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace vq::signin {

using text::append_utf8;
using text::CodePoint;
using text::decode_utf8;  // one well-formed UTF-8 sequence at the start of text
using text::is_valid_utf8;

// Removes leading and trailing characters with the Unicode White_Space property. Bytes that do
// not form UTF-8 stop the trimming where they stand.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vq::signin
