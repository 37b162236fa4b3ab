/*
 * Converts bytes between the forms the URL code needs: percent escapes become raw bytes, and the
 * UTF-8 work rests on text::read_utf8(), which moves the index it is given.
 */
#include "platform/url/encoding.h"

#include "platform/text/utf8.h"

namespace vq::url::detail {

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '%' && i + 2 < in.size() && is_ascii_hex(static_cast<unsigned char>(in[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      // The decoded byte is not scanned again, so "%2541" gives "%41" and not "A".
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::size_t utf8_sequence_length(std::string_view in, std::size_t i) {
  // read_utf8() advances `i`, so the start is kept to work out the length.
  const std::size_t at = i;
  return text::read_utf8(in, i) < 0 ? 0 : i - at;
}

std::size_t find_invalid_utf8(std::string_view in) { return text::find_invalid_utf8(in); }

void append_cleaned_utf8(std::string& out, std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    if (is_stripped(static_cast<unsigned char>(in[i]))) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    // An ill-formed sequence becomes one U+FFFD for each of its maximal subparts.
    if (text::read_utf8(in, i) < 0) {
      // These three bytes are U+FFFD in UTF-8.
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(in.data() + at, i - at);
    }
  }
}

}  // namespace vq::url::detail
