#pragma once

// Byte-level helpers shared by the URL parser and the host parser: the percent-encode sets,
// percent-encoding and decoding, ASCII classes, decimal numbers and UTF-8 checking. The parser
// works on bytes of valid UTF-8, so a code point outside ASCII is encoded byte by byte, which
// equals UTF-8 percent-encoding it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq::url::detail {

enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

consteval std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= sets;
  };
  constexpr std::uint8_t kAll =
      kC0ControlSet | kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet;
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) t[static_cast<std::size_t>(c)] = kAll;
  }
  add(" \"<>", kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
  add("`", kFragmentSet | kPathSet | kUserinfoSet);
  add("#", kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
  add("'", kSpecialQuerySet);
  add("?{}", kPathSet | kUserinfoSet);
  add("/:;=@[\\]^|", kUserinfoSet);
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();
inline constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeTable[c] & set) != 0;
}

inline void append_percent_encoded(std::string& out, unsigned char c) {
  const char escaped[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 0xF]};
  out.append(escaped, 3);
}

// Appends in[from, to) to `out`, percent-encoding the bytes in `set`. Runs of bytes outside the
// set are copied in one go; for a byte in it, `escape(i)` writes what stands for in[i] and
// returns where the copy goes on, `to` or beyond to end it there.
template <typename Escape>
void append_encoded(std::string& out, std::string_view in, std::size_t from, std::size_t to,
                    EncodeSet set, Escape&& escape) {
  std::size_t run = from;
  std::size_t i = from;
  while (i < to) {
    if (!in_encode_set(static_cast<unsigned char>(in[i]), set)) {
      ++i;
      continue;
    }
    out.append(in.data() + run, i - run);
    i = run = escape(i);
  }
  if (run < to) out.append(in.data() + run, to - run);
}

inline void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  append_encoded(out, in, 0, in.size(), set, [&out, in](std::size_t i) {
    append_percent_encoded(out, static_cast<unsigned char>(in[i]));
    return i + 1;
  });
}

// Appends `value` in decimal.
inline void append_decimal(std::string& out, std::uint32_t value) {
  char digits[10];
  std::size_t k = sizeof digits;
  do {
    digits[--k] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(digits + k, sizeof digits - k);
}

// ASCII tab and newlines, which are removed from the whole input before the parser's states
// run. They are rare, so the states meet them instead: whichever state reads one marks the
// parse for a restart on a copy without them (see append_cleaned_utf8()). Bytes that are not
// UTF-8 do the same where they would reach the output.
constexpr bool is_stripped(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

constexpr bool is_ascii_alpha(unsigned char c) {
  return static_cast<unsigned>((c | 0x20) - 'a') < 26u;
}
constexpr bool is_ascii_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
constexpr bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u;
}
constexpr int hex_value(unsigned char c) {
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Decodes "%XY" escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in);

// Length of the valid UTF-8 sequence that starts at `in[i]`, or 0 when the bytes there are not
// one.
std::size_t utf8_sequence_length(std::string_view in, std::size_t i);

// Index of the first byte where `in` stops being valid UTF-8, or npos.
std::size_t find_invalid_utf8(std::string_view in);

// Appends `in` with every maximal invalid UTF-8 subpart replaced by U+FFFD (the Encoding
// Standard's decoder behaviour) and with ASCII tab, LF and CR removed.
void append_cleaned_utf8(std::string& out, std::string_view in);

}  // namespace vq::url::detail
