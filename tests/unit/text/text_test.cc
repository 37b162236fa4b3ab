#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include "platform/text/ascii.h"

#include <string>
#include <vector>

namespace {

using vq::text::read_utf8;

// Each code point read from text, -1 for an ill-formed part, with the offset after it.
std::vector<std::pair<std::int32_t, std::size_t>> read_all(std::string_view text) {
  std::vector<std::pair<std::int32_t, std::size_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = read_utf8(text, i);
    out.emplace_back(c, i);
  }
  return out;
}

TEST(Utf8, WellFormedSequencesOfEveryLength) {
  EXPECT_EQ(read_all("a\u00e9\u0641\U0001F4E1"),
            (std::vector<std::pair<std::int32_t, std::size_t>>{
                {'a', 1}, {0xE9, 3}, {0x641, 5}, {0x1F4E1, 9}}));
  std::string back;
  for (char32_t cp : {U'a', U'\u00e9', U'\u0641', U'\U0001F4E1'}) vq::text::append_utf8(back, cp);
  EXPECT_EQ(back, "a\u00e9\u0641\U0001F4E1");
}

TEST(Utf8, IllFormedPartsEndAtTheirMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::size_t first_bad_length;  // bytes that one U+FFFD replaces
  };
  const Case cases[] = {
      {"\x80", 1},              // stray trail byte
      {"\xC0\xAF", 1},          // overlong lead
      {"\xE0\x80\x80", 1},      // overlong three-byte form
      {"\xED\xA0\x80", 1},      // surrogate
      {"\xF4\x90\x80\x80", 1},  // past U+10FFFF
      {"\xF5\x80", 1},          // no such lead
      {"\xE2\x82", 2},          // cut short at the end
      {"\xF0\x9F\x93x", 3},     // cut short by an ASCII byte
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(read_utf8(c.bytes, i), -1) << testing::PrintToString(c.bytes);
    EXPECT_EQ(i, c.first_bad_length) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(vq::text::is_valid_utf8(c.bytes));
    EXPECT_FALSE(vq::text::decode_utf8(c.bytes).has_value());
  }
  EXPECT_EQ(vq::text::find_invalid_utf8("ok \u00e9\xE2\x82"), 5u);
  EXPECT_TRUE(vq::text::is_valid_utf8("\uFFFD written out"));
  EXPECT_TRUE(vq::text::is_valid_utf8(""));
}

TEST(Utf8, LossyCopyReplacesEachIllFormedPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \u00e9\u0641\U0001F4E1", "plain \u00e9\u0641\U0001F4E1"},
      {"a\xFF\xC3", "a\uFFFD\uFFFD"},          // a stray byte, then a lead cut short at the end
      {"\xF0\x9F\x93x", "\uFFFDx"},            // one part, however many bytes it holds
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is three parts
      {std::string("\0\xC0\xAF", 3), std::string("\0\uFFFD\uFFFD", 7)},  // overlong
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(vq::text::lossy_utf8(bytes), text) << testing::PrintToString(bytes);
}

TEST(WhiteSpace, FollowsTheUnicodeProperty) {
  for (char32_t cp : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680',
                      U'\u2000', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
    EXPECT_TRUE(vq::text::is_white_space(cp)) << std::hex << static_cast<int>(cp);
  // Look-alikes that are not white space: zero width space and joiners, the BOM, Mongolian
  // vowel separator, the replacement character.
  for (char32_t cp : {U'\u200b', U'\u200c', U'\u200d', U'\ufeff', U'\u180e', U'\ufffd', U'a'})
    EXPECT_FALSE(vq::text::is_white_space(cp)) << std::hex << static_cast<int>(cp);
}

TEST(WhiteSpace, TrimTakesUnicodeWhiteSpaceFromBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\u3000/a\u00a0", "/a"},
      {"\v\f\u0085\u1680\u2028x\u2029\u202f\u205f\u2000", "x"},
      {"\u200b\ufeffa\u180e", "\u200b\ufeffa\u180e"},  // not white space
      {"a\U0001F4E1 ", "a\U0001F4E1"},
      // Bytes that are not UTF-8 stop the trim, also where they end like a white-space character.
      {" \xFF ", "\xFF"},
      {"a \xA0", "a \xA0"},            // a stray trail byte after a space, not U+00A0
      {"a\x80\xE2\x80\x80", "a\x80"},  // U+2000 after a stray trail byte
      {"\xE2\x80 a", "\xE2\x80 a"},    // U+2000 cut short
      {"a\xC2\xC2\xA0", "a\xC2"},
  };
  for (const auto& [text, trimmed] : cases)
    EXPECT_EQ(vq::text::trim_white_space(text), trimmed) << testing::PrintToString(text);
}

TEST(Ascii, LowerCasesOnlyTheLettersAToZ) {
  EXPECT_EQ(vq::text::ascii_lower("Setup.EXE @[`{ az"), "setup.exe @[`{ az");
  // Non-ASCII letters and UTF-8 bytes stay: U+00C9, U+0130, Kelvin sign.
  EXPECT_EQ(vq::text::ascii_lower("\u00c9\u0130\u212a"), "\u00c9\u0130\u212a");
  static_assert(vq::text::ascii_lower('Q') == 'q' && vq::text::ascii_lower('\xC9') == '\xC9');
}

}  // namespace
