#pragma once

// Byte tables of the parser's scanning loops: each loop decides with one look-up whether a byte
// needs a closer look.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/url/encoding.h"

namespace vq::url::detail {

consteval std::array<bool, 256> make_scheme_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    t[u] = is_ascii_alpha(u) || is_ascii_digit(u) || c == '+' || c == '-' || c == '.';
  }
  return t;
}

consteval std::array<char, 256> make_case_table(bool lower) {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<char>(c);
    t[static_cast<std::size_t>(c)] = lower ? text::ascii_lower(ch) : ch;
  }
  return t;
}

// What the host loop looks at. kHostLook covers the bytes a host may still hold but that need a
// closer look: forbidden code points, '%', brackets, non-ASCII, and 'x' (a Punycode label).
enum : std::uint8_t {
  kHostEnd = 1,  // '/', '?', '#'
  kHostBackslash = 2,
  kHostAt = 4,
  kHostColon = 8,
  kHostDot = 16,
  kHostStripped = 32,
  kHostLook = 64,
};

consteval std::array<std::uint8_t, 256> make_host_class_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = kHostLook;
  for (int c = 0x7F; c < 256; ++c) t[static_cast<std::size_t>(c)] = kHostLook;
  for (unsigned char c : std::string_view(" %<>[]^|xX")) t[c] = kHostLook;
  t['\t'] = t['\n'] = t['\r'] = kHostStripped;
  t['/'] = t['?'] = t['#'] = kHostEnd;
  t['\\'] = kHostBackslash;
  t['@'] = kHostAt;
  t[':'] = kHostColon;
  t['.'] = kHostDot;
  return t;
}

// What the path loop looks at: the bytes that end a segment and the path percent-encode set.
consteval std::array<bool, 256> make_path_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = in_encode_set(static_cast<unsigned char>(c), kPathSet);
  }
  t['/'] = t['\\'] = t['?'] = t['#'] = true;
  return t;
}

inline constexpr std::array<bool, 256> kSchemeChar = make_scheme_table();
inline constexpr std::array<char, 256> kLower = make_case_table(true);
inline constexpr std::array<char, 256> kSame = make_case_table(false);
inline constexpr std::array<std::uint8_t, 256> kHostClass = make_host_class_table();
inline constexpr std::array<bool, 256> kPathLook = make_path_table();

}  // namespace vq::url::detail
