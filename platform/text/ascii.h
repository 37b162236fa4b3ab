// ASCII case: only the letters A to Z change, every other byte (UTF-8 ones included) stays.
#pragma once

#include <string>
#include <string_view>

namespace vq::text {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace vq::text
