#include "platform/text/script_quote.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/node_eval.h"

namespace {

using vq::text::script_quote;

TEST(ScriptQuote, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain ASCII 'single' ~", "\"plain ASCII 'single' ~\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
      {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
      {std::string("x\0y", 3), "\"x\\0y\""},
      {"\x1b[0m", "\"\\u{1b}[0m\""},
      {"\x7f", "\"\\u{7f}\""},
      {"a\u00a0b", "\"a\\u{a0}b\""},               // no-break space (Zs other than the space)
      {"e\u0301", "\"e\\u{301}\""},                // combining acute accent (Grapheme_Extend)
      {"\u2028\u2029", "\"\\u{2028}\\u{2029}\""},  // line and paragraph separators
      {"\u200c\ufeff", "\"\\u{200c}\\u{feff}\""},  // format characters
      {"\ue000", "\"\\u{e000}\""},                 // private use
      {"\u0378", "\"\\u{378}\""},                  // unassigned
      {"\U000E0001", "\"\\u{e0001}\""},            // language tag (Cf) beyond the BMP
      {"وارقو فروشگاه", "\"وارقو فروشگاه\""},      // Persian letters stay as they are
      {"\U0001F4E1", "\"\U0001F4E1\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(script_quote(text), quoted) << text;
}

TEST(ScriptQuote, InvalidUtf8ReadsAsReplacementCharacter) {
  EXPECT_EQ(script_quote("a\xff"
                         "b"),
            "\"a\ufffdb\"");
  EXPECT_EQ(script_quote("\xe2\x82"), "\"\ufffd\"");  // a truncated sequence is one character
  EXPECT_EQ(script_quote("\xed\xa0\x80"), "\"\ufffd\ufffd\ufffd\"");  // an encoded surrogate
}

TEST(ScriptQuote, NulBeforeADigitStaysNulInStrictCode) {
  // "\01" would be a legacy octal escape; the literal must still mean NUL followed by "1".
  const std::string text(
      "\0"
      "1",
      2);
  EXPECT_EQ(script_quote(text), "\"\\u{0}1\"");
}

// The literal is read back by a real script engine, in strict mode, and must give the text.
TEST(ScriptQuote, ScriptEngineReadsBackTheText) {
  const std::vector<std::string> texts = {
      "https://app.varqo.ir/app/shop-store?standalone=1&sv=1.0.0.12",
      "q\"uo\\te\t\r\n",
      std::string("\0"
                  "7\0a\0",
                  6),
      "\x1b\x01\x7f\u0085\u00a0\u1680\u3000\u2028\u2029\u200c\u200d\u0301\u0650\ue000\u0378",
      "فارسیِ نیم\u200cفاصله \U0001F4E1 \U000E0041",
      "</script><!--",
      "a\xff"
      "b",
  };
  std::string script = "\"use strict\";\nconst v = [\n";
  for (const auto& t : texts) script += script_quote(t) + ",\n";
  script += "];\nprocess.stdout.write(JSON.stringify(v));\n";
  auto out = vq::test::node_eval(script);
  ASSERT_TRUE(out.has_value()) << script;
  auto values = nlohmann::json::parse(*out);
  ASSERT_EQ(values.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string expected = texts[i];
    if (i + 1 == texts.size()) expected = "a\ufffdb";
    EXPECT_EQ(values[i].get<std::string>(), expected) << i;
  }
}

}  // namespace
