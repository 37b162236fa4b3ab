#include "src/downloads/base64.h"

#include "tests/support/plain_base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using vq::downloads::decode_base64;

namespace {

std::string decoded(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!decode_base64(text, out)) return "<bad base64>";
  EXPECT_LE(out.size(), vq::downloads::max_decoded_size(text.size()));
  return std::string(out.begin(), out.end());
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
  }
  // Long runs of the alphabet with one odd byte somewhere: the whole-group path meets it at
  // every offset of its steps.
  for (int round = 0; round < 600; ++round) {
    std::string text(40 + rng() % 40, 'A');
    for (char& c : text) c = pool[rng() % 64];
    text[rng() % text.size()] = pool[64 + rng() % (pool.size() - 64)];
    ASSERT_EQ(decoded(text), reference(text)) << "input: " << text;
  }
}

// Every byte value at every place of texts long enough for the decoder's widest steps, so that
// each step's test of the alphabet meets each byte in each lane.
TEST(Base64, EveryByteAtEveryPlaceOfLongTexts) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(99);
  std::string base(100, 'A');
  for (char& c : base) c = alphabet[rng() % alphabet.size()];
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      ASSERT_EQ(decoded(text), reference(text)) << "byte " << byte << " at " << at;
    }
  }
}

}  // namespace
