#include "src/downloads/base64.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vq::downloads {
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

// Bytes the wide path may write past what it decodes.
constexpr std::size_t kWideSlack = 8;

#if defined(__x86_64__)
// Decodes blocks of 32 alphabet characters into 24 bytes each, 32 characters at a time with AVX2,
// while every character of the block is in the alphabet; stops before the first block that is
// not. Writes up to kWideSlack bytes past what it decodes. Answers how many characters it took.
__attribute__((target("avx2"))) std::size_t decode_wide(const unsigned char* p, std::size_t n,
                                                        std::uint8_t* out) {
  // A character is in the alphabet when no bit of the class mask of its low half meets the
  // class bit of its high half. Classes: 0x01 row 2 ('+' at B, '/' at F), 0x02 row 3 (digits at
  // 0-9), 0x04 rows 4 and 6 (letters at 1-F), 0x08 rows 5 and 7 (letters at 0-A), 0x10 every
  // other row (nothing).
  const __m256i low_classes =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_classes =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character for its value, by its high half; '/' looks one row up, so that
  // it is told from '+'.
  const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  // Four 6-bit values to 24 bits: pairs to 12 bits, then pairs of those; then the three bytes
  // of each group in order, and the two halves' twelve bytes side by side.
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t done = 0;
  while (n - done >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    const __m256i low = _mm256_and_si256(in, nibble);
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(low_classes, low),
                                         _mm256_shuffle_epi8(high_classes, high));
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i row = _mm256_add_epi8(_mm256_cmpeq_epi8(in, slash), high);
    const __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(shifts, row));
    const __m256i pairs = _mm256_maddubs_epi16(values, pair_weights);
    const __m256i groups = _mm256_madd_epi16(pairs, quad_weights);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), halves);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    out += 24;
    done += 32;
  }
  return done;
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.resize(max_decoded_size(text.size()) + kWideSlack);
  std::uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  std::uint32_t acc = 0;
  int bits = 0;
  for (;;) {
    // Whole groups of four alphabet characters while no bits are pending: the common case of a
    // chunk without blanks. Wide blocks where the processor has them; then two groups a step,
    // each tested at once through the bit above the 24 data bits that any other character sets.
    if (bits == 0) {
#if defined(__x86_64__)
      if (have_avx2()) {
        const std::size_t took = decode_wide(p, static_cast<std::size_t>(end - p), o);
        p += took;
        o += took / 4 * 3;
      }
#endif
      while (end - p >= 8) {
        const std::uint32_t g = kAt0[p[0]] | kAt1[p[1]] | kAt2[p[2]] | kAt3[p[3]];
        const std::uint32_t h = kAt0[p[4]] | kAt1[p[5]] | kAt2[p[6]] | kAt3[p[7]];
        if ((g | h) >> 24) break;
        o[0] = static_cast<std::uint8_t>(g >> 16);
        o[1] = static_cast<std::uint8_t>(g >> 8);
        o[2] = static_cast<std::uint8_t>(g);
        o[3] = static_cast<std::uint8_t>(h >> 16);
        o[4] = static_cast<std::uint8_t>(h >> 8);
        o[5] = static_cast<std::uint8_t>(h);
        o += 6;
        p += 8;
      }
      while (end - p >= 4) {
        const std::uint32_t g = kAt0[p[0]] | kAt1[p[1]] | kAt2[p[2]] | kAt3[p[3]];
        if (g >> 24) break;
        o[0] = static_cast<std::uint8_t>(g >> 16);
        o[1] = static_cast<std::uint8_t>(g >> 8);
        o[2] = static_cast<std::uint8_t>(g);
        o += 3;
        p += 4;
      }
    }
    if (p == end) break;
    const std::uint8_t v = kValues[*p++];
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
      break;
    } else {
      out.clear();
      return false;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace vq::downloads
