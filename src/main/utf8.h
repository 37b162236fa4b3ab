// Reading UTF-8 text code point by code point; an invalid sequence reads as U+FFFD.
#pragma once

#include <cstddef>
#include <string_view>

namespace vq::app {

// Decodes the code point at text[i], advancing i past it (past one byte for an invalid one).
char32_t next_code_point(std::string_view text, std::size_t& i);

// Unicode White_Space.
bool is_unicode_space(char32_t cp);

}  // namespace vq::app
