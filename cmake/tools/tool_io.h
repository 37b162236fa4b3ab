// Small helpers shared by the build-time generators: read and write a file whole, print bytes as
// a C++ array body or a string literal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vq::tools {

inline std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

inline bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

inline void append_bytes(std::ostringstream& out, const std::uint8_t* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << "0x" << kHex[data[i] >> 4] << kHex[data[i] & 15]
        << ',';
  }
  out << '\n';
}

// A C++ string literal for arbitrary bytes (UTF-8 stays readable; quotes and controls escaped).
inline std::string cxx_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else if (c == '?') {
      out += "\\?";  // no trigraphs, whatever the compiler's mode
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

inline int fail(std::string_view tool, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(),
               static_cast<int>(message.size()), message.data());
  return 1;
}

}  // namespace vq::tools
