#pragma once

// Byte-level helpers shared by the URL parser and the host parser: the percent-encode sets,
// percent-decoding and UTF-8 checking. The parser works on bytes of valid UTF-8, so a code
// point outside ASCII is encoded byte by byte, which equals UTF-8 percent-encoding it.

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

inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_encode_set(c, set)) {
    append_percent_encoded(out, c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  std::size_t run = 0;  // copy runs of unencoded bytes in one go
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (in_encode_set(c, set)) {
      out.append(in.data() + run, i - run);
      append_encoded(out, c, set);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

constexpr bool is_ascii_alpha(unsigned char c) {
  return static_cast<unsigned>((c | 0x20) - 'a') < 26u;
}
constexpr bool is_ascii_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u;
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline int hex_value(unsigned char c) {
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
