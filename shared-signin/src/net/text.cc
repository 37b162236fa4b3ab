#include "shared-signin/src/net/text.h"

#include <cstdint>

namespace vq::signin {

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_utf8(text);
    if (!d || !vq::text::is_white_space(d->value)) break;
    text.remove_prefix(d->length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    auto d = decode_utf8(text.substr(start));
    if (!d || start + d->length != text.size() || !vq::text::is_white_space(d->value)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

}  // namespace vq::signin
