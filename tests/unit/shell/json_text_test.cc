// The page-argument reader against nlohmann's parser: the same value, of the same types, for
// valid text, and nothing where the parser discards the text.
#include "platform/shell/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::shell {
namespace {

// Types as well as values: 1 and 1u compare equal in Json, and so do 0 and 0.0.
void expect_same(const Json& got, const Json& want, const std::string& where) {
  ASSERT_EQ(got.type(), want.type()) << where;
  if (got.is_object()) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (auto it = want.begin(); it != want.end(); ++it) {
      ASSERT_TRUE(got.contains(it.key())) << where << " ." << it.key();
      expect_same(got.at(it.key()), it.value(), where + " ." + it.key());
    }
  } else if (got.is_array()) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i)
      expect_same(got[i], want[i], where + " [" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(got.dump(), want.dump()) << where;
  }
}

// Checks the reader against the parser on one text; answers whether the text was valid.
bool check(const std::string& text) {
  const Json want = Json::parse(text, nullptr, false);
  const std::optional<Json> got = read_page_json(text);
  const std::string where = "text: " + (text.size() > 80 ? text.substr(0, 80) + "..." : text);
  if (want.is_discarded()) {
    EXPECT_FALSE(got.has_value()) << where;
    return false;
  }
  EXPECT_TRUE(got.has_value()) << where;
  if (got) expect_same(*got, want, where);
  return true;
}

TEST(JsonText, ValidTextReadsAsTheParserReadsIt) {
  const std::vector<std::string> texts = {
      "null", "true", " false ", "\xEF\xBB\xBF[1]", " \t\r\n[ 1 , 2 ]\n", "[]", "{}", "[[],{}]",
      // Numbers: unsigned, signed when negative, doubles past either range and for fractions.
      "0", "-0", "-0.0", "7", "-7", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1.5E+3",
      "2.5e-3", "1e-400", "0.1", "1E2", "-1e-2",
      // Strings: escapes, surrogate pairs, NUL, raw UTF-8 of every length, DEL.
      R"("")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("\u00e9\uD83D\uDE00\uffFF")",
      "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"", "\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"",
      // Objects: key order, nesting, repeated keys (the last wins, whatever it replaces).
      R"({"b":1,"a":[1,2,{"c":null}],"":"e"})", R"({"a":1,"a":2})", R"({"a":{"x":1},"a":[]})",
      R"({"a":[1,2],"a":{"y":true}})", R"([{"k":"v"} , {"k" : "w"}])",
      // The parser takes a NUL byte after the value for the end of the text.
      std::string("[1] \0 x", 7), std::string("1\0", 2)};
  for (const auto& t : texts) EXPECT_TRUE(check(t)) << t;
}

TEST(JsonText, InvalidTextIsRefusedAsTheParserRefusesIt) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      "", " ", "{", "[", "]", "[1,]", "[,1]", "[1 2]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}",
      "{\"a\" 1}", "{1:2}", "{'a':1}", "[1] x", "\0"s, "[1,\0]"s, "1 2", "// c\n1", "/* c */1",
      // Numbers outside the grammar, and doubles that overflow.
      "01", "-01", "-", "1.", ".5", "1e", "1e+", "+1", "0x10", "NaN", "Infinity", "-Infinity",
      "1e400", "-1e400", "1" + std::string(400, '0'),
      // Literals.
      "tru", "truex", "nul", "True", "nulll",
      // Strings: unterminated, bad escapes, lone or broken surrogates, raw control bytes.
      "\"abc", "\"\\\"", R"("\x")", R"("\u12G4")", R"("\u123")", R"("\uD800")", R"("\uD800\u0041")",
      R"("\uD800x")", R"("\uDC00")", R"("\uDBFF\uDBFF")", "\"a\x01z\"", "\"\t\"", "\"\n\"",
      "\"\0\""s,
      // Broken UTF-8: overlong, surrogate, past U+10FFFF, truncated, lone continuation, bad lead.
      "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x9F\xBF\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xE2\x82\"", "\"\xE2\x82", "\"\x80\"",
      "\"\xFF\"", "\"\xF0\x9F\x98\"",
      // A byte order mark that is cut short, or comes after a blank.
      "\xEF\xBB{}", "\xEF{}", " \xEF\xBB\xBF{}", "\xEF\xBB\xBF"};
  for (const auto& t : texts) EXPECT_FALSE(check(t)) << t;
}

// The reader scans eight bytes at a time: every kind of byte that stops the scan, at every
// place in a word, in strings around a word's length.
TEST(JsonText, StringsWithAStopAtEveryPlace) {
  const std::vector<std::string> stops = {"\"",   "\\n",  "\\u00e9", "\xC3\xA9", "\xE2\x82",
                                          "\x01", "\x1F", "\x7F",    "\\",       "\xF0\x9F\x98\x80",
                                          "\x80", "\\q",  " "};
  int valid = 0;
  for (const auto& stop : stops) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string body = std::string(before, 'A') + stop + std::string(after, 'z');
        valid += check("[\"" + body + "\"]") ? 1 : 0;
        check("{\"" + body + "\":0}");
        check("\"" + body);  // unterminated
      }
    }
  }
  EXPECT_GT(valid, 0);
}

TEST(JsonText, AChunkOfBase64) {
  std::string b64;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < 2796204; ++i) b64 += alphabet[(i * 7 + (i >> 10)) % 64];
  b64 += "==";
  const std::string text = R"({"data":")" + b64 + "\"}";
  const auto got = read_page_json(text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->at("data").get_ref<const std::string&>(), b64);
  check(text);
  // One bad byte anywhere in it is found.
  std::string broken = text;
  broken[text.size() / 2] = '\x05';
  EXPECT_FALSE(check(broken));
}

// Depth is bounded by memory only, as in the parser; the check walks down without recursion.
TEST(JsonText, DeepNesting) {
  const std::size_t depth = 200000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  for (const std::string* text : std::vector<const std::string*>{&arrays, &objects}) {
    const Json want = Json::parse(*text, nullptr, false);
    ASSERT_FALSE(want.is_discarded());
    const auto got = read_page_json(*text);
    ASSERT_TRUE(got.has_value());
    const Json* g = &*got;
    const Json* w = &want;
    std::size_t levels = 0;
    while (!w->empty() && (w->is_array() || w->is_object())) {
      ASSERT_EQ(g->type(), w->type()) << levels;
      ASSERT_EQ(g->size(), 1u) << levels;
      g = g->is_array() ? &(*g)[0] : &g->at("a");
      w = w->is_array() ? &(*w)[0] : &w->at("a");
      ++levels;
    }
    EXPECT_EQ(levels, text == &arrays ? depth - 1 : depth);
    EXPECT_EQ(g->dump(), w->dump());
    // Cut short or closed wrongly at the bottom: refused.
    EXPECT_FALSE(read_page_json(text->substr(0, text->size() - 1)).has_value());
  }
  EXPECT_FALSE(read_page_json(std::string(depth, '[') + "}" + std::string(depth - 1, ']')));
}

}  // namespace
}  // namespace vq::shell
