// The catalogue decoder's rule written plainly, byte by byte: the reference that the unit tests
// and the fuzz target compare the fast decoder with. Header only and free of std::expected, so
// the fuzz target's compiler takes it too.
#pragma once

#include <string>
#include <string_view>

namespace vq::test {

// Appends the decoded bytes of text to out; false for "bad base64".
inline bool plain_base64_decode(std::string_view text, std::string& out) {
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      continue;
    } else if (c == '=') {
      break;
    } else {
      return false;
    }
    acc = ((acc << 6) + static_cast<unsigned>(v)) & 0xffff;
    if (bits < 2) {
      bits += 6;
    } else {
      bits -= 2;
      out.push_back(static_cast<char>(acc >> bits));
    }
  }
  return true;
}

}  // namespace vq::test
