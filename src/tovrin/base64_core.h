// The decoder of base64.h without the error text, so that it builds where std::expected does not
// (the fuzzing compiler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::tovrin {

// Decodes text into out (resized once, from the input length); false for a byte outside the
// alphabet before the first '=', out then empty.
bool decode_base64_into(std::string_view text, std::vector<std::uint8_t>& out);

// Whether decode_base64_into accepts text; it checks without decoding.
bool is_base64_text(std::string_view text);

// The same decoding of a text given in pieces, cut anywhere: the bits of a group cut in two
// carry over to the next piece, and nothing after the first '=' is looked at.
class Base64Pieces {
 public:
  // The most bytes one piece of n characters can give.
  static constexpr std::size_t max_bytes(std::size_t n) { return n / 4 * 3 + 3; }
  // Decodes the next piece into out, which has room for max_bytes(piece.size()); answers the
  // number of bytes written, or -1 for a byte outside the alphabet (the whole text is bad).
  std::ptrdiff_t feed(std::string_view piece, std::uint8_t* out);

 private:
  std::uint32_t acc_ = 0;
  int bits_ = 0;
  bool ended_ = false;
};

}  // namespace vq::tovrin
