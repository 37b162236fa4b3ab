#include "src/tovrin/base64.h"
#include "src/tovrin/base64_core.h"
#include "tests/support/plain_base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using vq::tovrin::decode_base64;

namespace {

std::string decoded(std::string_view text) {
  auto r = decode_base64(text);
  if (!r) return "<" + r.error() + ">";
  return std::string(r->begin(), r->end());
}

TEST(Base64, TheLenientRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"QUJD", "ABC"},
      {"QU JD", "ABC"},
      {"QU\r\nJD", "ABC"},
      {"\tQUJD \n", "ABC"},
      {"QQ", "A"},
      {"QQ==", "A"},
      {"QQ==!!", "A"},
      {"QQ=QQ", "A"},
      {"QUI", "AB"},
      {"Q", ""},
      {"", ""},
      {"=", ""},
      {"====QUJD", ""},
      {"QUJDRA", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
      {"QUJD-", "<bad base64>"},
      {"QU_JD", "<bad base64>"},
      {"QU\vJD", "<bad base64>"},
      {"QU\fJD", "<bad base64>"},
      {std::string("QU\0JD", 5), "<bad base64>"},
      {"QUJD\xc3\xa9", "<bad base64>"},
      // Nothing after the first '=' is looked at, not even a byte outside the alphabet.
      {"QUJD=-", "ABC"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decoded(in), want) << "input: " << in;
}

// The decoder's rule written plainly, byte by byte, to compare the fast path of whole groups with.
std::string reference(std::string_view text) {
  std::string out;
  return vq::test::plain_base64_decode(text, out) ? out : "<bad base64>";
}

TEST(Base64, AgreesWithThePlainRuleOnMixedTexts) {
  // Mostly alphabet, with blanks, padding and the odd foreign byte at random places, so groups
  // start and end at every offset.
  const std::string pool =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ \r\n\t=-";
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 64, ' ');
    for (char& c : text) c = pool[rng() % pool.size()];
    ASSERT_EQ(decoded(text), reference(text)) << "input: " << text;
    ASSERT_EQ(vq::tovrin::is_base64_text(text), reference(text) != "<bad base64>") << text;
  }
}

// The same texts cut into three pieces at every pair of places: groups, blanks and the '=' that
// ends the text fall on either side of a cut.
TEST(Base64, PiecesCutAnywhereDecodeAsTheWhole) {
  const std::string pool =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ \r\n\t=-";
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = pool[rng() % pool.size()];
    const std::string want = reference(text);
    for (std::size_t a = 0; a <= text.size(); ++a) {
      for (std::size_t b = a; b <= text.size(); ++b) {
        vq::tovrin::Base64Pieces pieces;
        std::string got;
        for (std::string_view piece :
             {std::string_view(text).substr(0, a), std::string_view(text).substr(a, b - a),
              std::string_view(text).substr(b)}) {
          std::string out(vq::tovrin::Base64Pieces::max_bytes(piece.size()), '\0');
          const std::ptrdiff_t n = pieces.feed(piece, reinterpret_cast<std::uint8_t*>(out.data()));
          if (n < 0) {
            got = "<bad base64>";
            break;
          }
          got.append(out, 0, static_cast<std::size_t>(n));
        }
        ASSERT_EQ(got, want) << "input: " << text << " cut at " << a << ", " << b;
      }
    }
  }
}

}  // namespace
