// The text rules of the code base, one home each, on ICU's macros and character properties. This
// header holds the one UTF-8 reader and writer, the lossy copy, the one white-space test and the
// trim built on it; ascii.h holds ASCII case, script_quote.h the page-script string literal. This
// header and ascii.h are header only, so that the URL parser, which is also built on its own,
// needs no library for them; script_quote is compiled into vq_text.
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::text {

// Reads the code point at text[i] and moves i past it. A sequence that is not well-formed UTF-8
// (overlong, a surrogate, past U+10FFFF, cut short, a stray trail byte) gives -1 and moves i past
// its maximal subpart: at least one byte, the bytes that one U+FFFD replaces.
inline std::int32_t read_utf8(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  UChar32 c;
  U8_NEXT(s, i, length, c);
  return c;
}

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes of its UTF-8 form
};

// The well-formed code point at the start of text; nullopt for an empty text or an ill-formed
// sequence.
inline std::optional<CodePoint> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  const std::int32_t c = read_utf8(text, i);
  if (c < 0) return std::nullopt;
  return CodePoint{static_cast<char32_t>(c), i};
}

// The offset of the first ill-formed sequence, or npos.
inline std::size_t find_invalid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    if (read_utf8(text, i) < 0) return at;
  }
  return std::string_view::npos;
}

inline bool is_valid_utf8(std::string_view text) {
  return find_invalid_utf8(text) == std::string_view::npos;
}

// cp must be a Unicode scalar value.
inline void append_utf8(std::string& out, char32_t cp) {
  std::uint8_t buf[U8_MAX_LENGTH];
  std::size_t n = 0;
  U8_APPEND_UNSAFE(buf, n, cp);
  out.append(reinterpret_cast<const char*>(buf), n);
}

// text as well-formed UTF-8: each maximal ill-formed subpart becomes one U+FFFD, the rest is
// copied as it is.
inline std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (read_utf8(text, i) < 0)
      out.append("\xEF\xBF\xBD");
    else
      out.append(text.data() + start, i - start);
  }
  return out;
}

// Unicode's White_Space property.
inline bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

// text without the white space (as is_white_space tells it) at its start and its end. Bytes that
// are not UTF-8 stop the trimming where they stand.
inline std::string_view trim_white_space(std::string_view text) {
  while (const auto first = decode_utf8(text)) {
    if (!is_white_space(first->value)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    // The last sequence starts at the nearest byte before the end that is not a trail byte; a
    // well-formed one is at most four bytes long.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && U8_IS_TRAIL(text[start])) --start;
    const auto last = decode_utf8(text.substr(start));
    if (!last || start + last->length != text.size() || !is_white_space(last->value)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

}  // namespace vq::text
