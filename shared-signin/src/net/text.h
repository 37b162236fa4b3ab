// Text helpers shared by the sign-in code: UTF-8 checks and trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vq::signin {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes of its UTF-8 form
};

// Decodes one well-formed UTF-8 sequence at the start of text (no overlong forms, no surrogates).
std::optional<CodePoint> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space property. Bytes that do
// not form UTF-8 stop the trimming where they stand.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vq::signin
