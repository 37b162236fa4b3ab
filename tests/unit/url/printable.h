#pragma once

// Test inputs hold control bytes and broken UTF-8; test names and messages show them escaped.

#include <cstdio>
#include <string>
#include <string_view>

namespace vq::url::testing_support {

inline std::string printable(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace vq::url::testing_support
