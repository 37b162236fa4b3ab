// The chunk decoder of the download slots: standard alphabet, lenient about blanks and padding.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vq::tovrin {

// Tab, line feed, carriage return and space are skipped; the first '=' ends the text (whatever
// follows it is not looked at); any other byte outside the alphabet fails with "bad base64".
// Bits of an incomplete last group are dropped. The output is allocated once.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace vq::tovrin
