// The catalogue decoder's rule written plainly, byte by byte: the reference that the unit tests
// and the fuzz target compare the fast decoder with, and the standard encoder for test chunks.
// Header only and free of std::expected, so the fuzz target's compiler takes it too.
#pragma once

#include <openssl/evp.h>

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

// The standard base64 text of bytes (OpenSSL's encoder), for the chunks tests send.
inline std::string encode_base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace vq::test
