// The chunk decoder of the download slots: standard alphabet, lenient about blanks and padding.
// Without std::expected, so that it builds with the fuzzing compiler too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::downloads {

// The most bytes a text of n characters can give.
constexpr std::size_t max_decoded_size(std::size_t n) { return n / 4 * 3 + 3; }

// Decodes text into out, in one pass. Tab, line feed, carriage return and space are skipped; the
// first '=' ends the text (whatever follows it is not looked at); bits of an incomplete last group
// are dropped. False for any other byte outside the alphabet before the first '=' ("bad base64"),
// out then empty. out is resized once, from the input length, and keeps its capacity, so a
// buffer reused from call to call allocates nothing after the first.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace vq::downloads
