#include "src/tovrin/base64_core.h"

#include <array>

namespace vq::tovrin {
namespace {

constexpr std::uint8_t kSkip = 0x40;  // a blank
constexpr std::uint8_t kEnd = 0x41;   // '='
constexpr std::uint8_t kBad = 0x80;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kBad);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
  t['='] = kEnd;
  return t;
}
constexpr std::array<std::uint8_t, 256> kValues = make_values();

// The same values placed where they land in a group of four, with a bit above the 24 data bits
// for anything that is not a plain alphabet character, so a whole group is tested at once.
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = kValues[c] < 64 ? static_cast<std::uint32_t>(kValues[c]) << shift : 1u << 24;
  return t;
}
constexpr std::array<std::uint32_t, 256> kAt0 = make_shifted(18), kAt1 = make_shifted(12),
                                         kAt2 = make_shifted(6), kAt3 = make_shifted(0);

}  // namespace

std::ptrdiff_t Base64Pieces::feed(std::string_view piece, std::uint8_t* out) {
  if (ended_) return 0;
  std::uint8_t* o = out;
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const unsigned char* const end = p + piece.size();
  std::uint32_t acc = acc_;
  int bits = bits_;
  for (;;) {
    // Whole groups of four alphabet characters while no bits are pending: the common case of
    // a chunk without blanks.
    if (bits == 0) {
      while (end - p >= 4) {
        std::uint32_t g = kAt0[p[0]] | kAt1[p[1]] | kAt2[p[2]] | kAt3[p[3]];
        if (g >> 24) break;
        o[0] = static_cast<std::uint8_t>(g >> 16);
        o[1] = static_cast<std::uint8_t>(g >> 8);
        o[2] = static_cast<std::uint8_t>(g);
        o += 3;
        p += 4;
      }
    }
    if (p == end) break;
    std::uint8_t v = kValues[*p++];
    if (v < 64) {
      acc = ((acc << 6) | v) & 0xffff;
      if (bits < 2) {
        bits += 6;
      } else {
        bits -= 2;
        *o++ = static_cast<std::uint8_t>(acc >> bits);
      }
    } else if (v == kSkip) {
      continue;
    } else if (v == kEnd) {
      ended_ = true;
      break;
    } else {
      return -1;
    }
  }
  acc_ = acc;
  bits_ = bits;
  return o - out;
}

bool is_base64_text(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p != end) {
    while (end - p >= 4 && ((kAt0[p[0]] | kAt1[p[1]] | kAt2[p[2]] | kAt3[p[3]]) >> 24) == 0) p += 4;
    if (p == end) break;
    const std::uint8_t v = kValues[*p++];
    if (v == kEnd) break;
    if (v == kBad) return false;
  }
  return true;
}

bool decode_base64_into(std::string_view text, std::vector<std::uint8_t>& out) {
  out.resize(Base64Pieces::max_bytes(text.size()));
  const std::ptrdiff_t n = Base64Pieces().feed(text, out.data());
  if (n < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace vq::tovrin
