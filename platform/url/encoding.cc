#include "platform/url/encoding.h"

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
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// One step of the UTF-8 decoder: the length of the valid sequence starting at `i`, or 0 when
// the bytes there form an invalid subpart; then `*bad` is the number of bytes that one
// U+FFFD replaces (at least 1).
std::size_t utf8_sequence(std::string_view in, std::size_t i, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(in[i]);
  if (b0 < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= in.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(in[i + k]);
    if (b < lower || b > upper) {
      *bad = k;  // the offending byte starts the next code point
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view in, std::size_t i) {
  std::size_t bad = 0;
  return utf8_sequence(in, i, &bad);
}

std::size_t find_invalid_utf8(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence(in, i, &bad);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

void append_cleaned_utf8(std::string& out, std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence(in, i, &bad);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      out.append(in.data() + i, n);
      i += n;
    }
  }
}

}  // namespace vq::url::detail
