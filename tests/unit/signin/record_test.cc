// The shared record: its builder's rules, its exact stored text and the strict reader.

#include "shared-signin/src/net/record.h"

#include <gtest/gtest.h>

#include "shared-signin/src/net/store.h"
#include "shared-signin/src/net/vault.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

// The stored texts further down spell these same sixteen letters out by hand, and the reader cases
// compare against this constant, so a change here must be made in those literals too.
const std::string kToken = "abcdefghijklmnop";  // 16 bytes, the shortest allowed

// Each case changes one thing from a valid pair, so a failure points at one rule. The limits are
// tested from both sides: ids of 64 and 65 bytes, tokens of 15, 4096 and 4097.
TEST(SharedRecordCreate, EnforcesIdAndTokenRules) {
  struct Case {
    std::string user_id;
    std::string token;
    bool ok;
  };
  // The bad-character tokens are padded to 16 bytes (fifteen letters plus one), so they pass the
  // length rule and can fail only on the alphabet. The two-byte \xC3\xA9 shows that an id is
  // limited to ASCII.
  const Case cases[] = {
      {"u", kToken, true},
      {std::string(64, 'a'), kToken, true},
      {std::string(65, 'a'), kToken, false},
      {"", kToken, false},
      {"A-z_09", kToken, true},
      {"a.b", kToken, false},
      {"a#b", kToken, false},
      {"a b", kToken, false},
      {"\xC3\xA9", kToken, false},
      {"u", std::string(15, 't'), false},
      {"u", std::string(4096, 't'), true},
      {"u", std::string(4097, 't'), false},
      {"u", "aaaaaaaaaaaa+/=~", true},
      {"u", "aaaaaaaaaaaaaaa%", false},
      {"u", "aaaaaaaaaaaaaaa ", false},
      {"u", "aaaaaaaaaaaaaaa\"", false},
  };
  for (const Case& c : cases) {
    auto r = SharedRecord::create(c.user_id, c.token);
    EXPECT_EQ(r.has_value(), c.ok) << "user_id=" << c.user_id << " token size=" << c.token.size();
    if (r) {
      EXPECT_EQ(r->v, 1);
      EXPECT_EQ(r->user_id, c.user_id);
      EXPECT_EQ(r->refresh_token, c.token);
      // The bound is in milliseconds: a time stored in seconds, about 1.7 billion, would fail
      // here. The machine's clock must stand later than September 2020.
      EXPECT_GT(r->updated_at, 1'600'000'000'000);
    }
  }
}

TEST(SharedRecordToJson, IsCompactInFieldOrder) {
  // Brace initialisation skips the checks in create, which is how this test can use a negative
  // time and, below, an empty id and token.
  SharedRecord r{1, "u-1", kToken, -5};
  EXPECT_EQ(r.to_json(),
            R"({"v":1,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":-5})");
  // The fixed part of the text is 53 characters.
  SharedRecord empty{1, "", "", 0};
  EXPECT_EQ(empty.to_json().size(), 53u + 1u);  // + the one digit of 0
}

TEST(TokenText, Alphabet) {
  // The check covers the alphabet alone. Empty text passes here, while create refuses it for its
  // length.
  EXPECT_TRUE(is_token_text(""));
  EXPECT_TRUE(is_token_text("AZaz09+-./=_~"));
  EXPECT_FALSE(is_token_text("abc\x80"));
  EXPECT_FALSE(is_token_text("a:b"));
}

TEST(Clock, MillisecondsTruncateAndStopAtTheEpoch) {
  EXPECT_EQ(millis_since_epoch(0, 900'000), 0);
  EXPECT_EQ(millis_since_epoch(0, 1'000'000), 1);
  EXPECT_EQ(millis_since_epoch(0, 1'999'999), 1);
  // The arguments are seconds and nanoseconds: 12 s gives 12,000 ms, and 345,678,999 ns adds 345
  // with the rest dropped.
  EXPECT_EQ(millis_since_epoch(12, 345'678'999), 12'345);
  // Rounding down would give -1 here, so this case pins the result at 0.
  EXPECT_EQ(millis_since_epoch(-1, 999'999'999), 0);  // 1 ns before 1970
  EXPECT_GT(now_millis(), 1'600'000'000'000);
}

class ReadSharedRecord : public test::MemoryVaultTest {
 protected:
  // The outer expected fails when the vault can't be read; the inner optional is empty when there
  // is no usable record. The store is built anew on each call, so memory_ is all that carries over
  // between reads.
  std::expected<std::optional<SharedRecord>, std::string> read() {
    return read_shared_record(SigninStore::create("/nonexistent/vq-signin", settings()));
  }
};

TEST_F(ReadSharedRecord, StoredTextsUnderTheReadingRules) {
  const std::string id = R"("user_id":"u_1-A")";
  const std::string tok = R"("refresh_token":"abcdefghijklmnop")";
  // The braces are left out so that a case can put further members before or after the required
  // ones.
  const std::string base = "\"v\":1," + id + "," + tok;
  struct Case {
    std::string text;
    bool ok;
    // Cases without a time rely on this 0, which is also what the reader must report when
    // updated_at is absent.
    std::int64_t updated_at = 0;
  };
  // A NUL is added as std::string(1, '\0') because a plain literal would be cut off there when
  // converted to a string. The value 9223372036854775808 is one above INT64_MAX and must be
  // refused, not wrapped. The repeated-key rule holds for the record's own keys at the top level:
  // a doubled "v" inside "x" is accepted.
  const Case cases[] = {
      {"{" + base + R"(,"updated_at":1700000000000})", true, 1'700'000'000'000},
      {"{" + base + "}", true, 0},
      {"{" + base + R"(,"updated_at":-5})", true, -5},
      {"{" + base + R"(,"updated_at":9223372036854775807})", true, INT64_MAX},
      {"{" + base + R"(,"updated_at":-9223372036854775808})", true, INT64_MIN},
      {"{" + base + R"(,"updated_at":9223372036854775808})", false},
      {"{" + base + R"(,"updated_at":1.5})", false},
      {"{" + base + R"(,"updated_at":1e3})", false},
      {"{" + base + R"(,"updated_at":-0})", true, 0},
      {"{" + base + R"(,"updated_at":null})", false},
      {"{" + base + R"(,"updated_at":"5"})", false},
      // Surrounding white space only.
      {" \t\r\n{" + base + "}\r\n  ", true},
      {"{" + base + "} {}", false},
      {"{" + base + "}x", false},
      // A NUL ends the text for the parser, so it must not hide what follows it.
      {"{" + base + "}" + std::string(1, '\0') + "garbage", false},
      {"{" + base + "}" + std::string(1, '\0'), false},
      {"{" + base + R"(,"note":"a)" + std::string(1, '\0') + R"("})", false},
      {"\xEF\xBB\xBF{" + base + "}", false},
      {"{" + base + "} /* c */", false},
      {"", false},
      // v: an integer, exactly 1.
      {R"({"v":2,)" + id + "," + tok + "}", false},
      {R"({"v":0,)" + id + "," + tok + "}", false},
      {R"({"v":1.0,)" + id + "," + tok + "}", false},
      {R"({"v":1e0,)" + id + "," + tok + "}", false},
      {R"({"v":-1,)" + id + "," + tok + "}", false},
      {R"({"v":256,)" + id + "," + tok + "}", false},
      {R"({"v":"1",)" + id + "," + tok + "}", false},
      {R"({"v":null,)" + id + "," + tok + "}", false},
      // Members: other keys skipped, repeated record keys refused, keys exact after unescaping.
      {"{" + base + R"(,"x":[1,{"a":[]}],"y":{"v":2}})", true},
      {R"({"x":{"v":2,"v":3},)" + base + "}", true},
      {"{" + base + R"(,"x":1,"x":2})", true},
      {"{" + base + R"(,"v":1})", false},
      {"{" + base + R"(,"updated_at":1,"updated_at":1})", false},
      {R"({"v":1,)" + tok + "}", false},
      {R"({"V":1,)" + id + "," + tok + "}", false},
      {R"({"\u0076":1,)" + id + "," + tok + "}", true},
      {R"({"v":1,"user_id":7,)" + tok + "}", false},
      {R"({"v":1,)" + id + R"(,"refresh_token":{}})", false},
      {R"({"v":1,)" + id + R"(,"refresh_token":["abcdefghijklmnop"]})", false},
      // Values that pass the syntax but not the record rules.
      {R"({"v":1,"user_id":"a.b",)" + tok + "}", false},
      {R"({"v":1,)" + id + R"(,"refresh_token":"short"})", false},
      {R"({"v":1,)" + id + R"(,"refresh_token":"abcdefghijklmno%"})", false},
      // Array form.
      {R"([1,"u_1-A","abcdefghijklmnop"])", true, 0},
      {R"([1,"u_1-A","abcdefghijklmnop",42])", true, 42},
      {R"([1,"u_1-A","abcdefghijklmnop",42,0])", false},
      {R"([1,"u_1-A"])", false},
      {R"([1,"u_1-A","abcdefghijklmnop",[42]])", false},
      {R"([1,"u_1-A","abcdefghijklmnop",4.2])", false},
      {R"([2,"u_1-A","abcdefghijklmnop"])", false},
      // Any other top-level value.
      {R"("text")", false},
      {"1", false},
      {"null", false},
      {"true", false},
  };
  for (const Case& c : cases) {
    store_text(c.text);
    auto r = read();
    ASSERT_TRUE(r.has_value()) << c.text;  // a bad text is no record, never a vault failure
    EXPECT_EQ(r->has_value(), c.ok) << c.text;
    // Testing has_value again keeps a wrongly refused text from being dereferenced, so the loop
    // goes on to the remaining cases.
    if (c.ok && r->has_value()) {
      EXPECT_EQ((*r)->user_id, "u_1-A");
      EXPECT_EQ((*r)->refresh_token, kToken);
      EXPECT_EQ((*r)->updated_at, c.updated_at) << c.text;
    }
  }
}

TEST_F(ReadSharedRecord, WrittenRecordReadsBackEqual) {
  auto r = SharedRecord::create("user-7", kToken + "+/=~");
  ASSERT_TRUE(r.has_value());
  // This writes through the library's own vault_write and vault_target instead of store_text, so
  // it also shows that writer and reader agree on the entry and its encoding.
  ASSERT_TRUE(vault_write(memory_, vault_target(), r->to_json()).has_value());
  auto back = read();
  ASSERT_TRUE(back.has_value() && back->has_value());
  // The first star opens the expected, the second the optional. The time that create took from the
  // clock must survive as well.
  EXPECT_EQ(**back, *r);
}

TEST_F(ReadSharedRecord, NoEntryIsNoRecordAndAnUnusableVaultIsAFailure) {
  auto none = read();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The switch needs no reset, since each test gets its own memory_.
  memory_.fail_reads(true);
  EXPECT_FALSE(read().has_value());
}

TEST_F(ReadSharedRecord, InvalidTextStaysStored) {
  store_text(R"({"v":2})");
  ASSERT_TRUE(read().has_value());
  // Comparing the raw blob shows that reading a refused text neither removes nor rewrites it: the
  // 7 characters must still be the same 14 bytes.
  EXPECT_EQ(memory_.get(test::kSharedTarget), test::ascii_blob(R"({"v":2})"));
}

}  // namespace
}  // namespace vq::signin
