// Joining a large call's parts with the call: whose parts are joined, what is dropped, and the
// size limit.
#include "platform/shell/call_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::shell {
namespace {

constexpr char kMine[] = "aaaa";
constexpr char kOther[] = "bbbb";

TEST(CallParts, PartsMessagesAreReadOrRefused) {
  auto part = read_call_part("paaaa12:{\"d\":", 4);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->token, "aaaa");
  EXPECT_EQ(part->total, 12u);
  EXPECT_EQ(part->text, "{\"d\":");
  EXPECT_EQ(read_call_part("paaaa0:", 4)->text, "");
  for (const char* bad : {"paaa", "paaaa12", "paaaa:x", "paaaa1x:x", "paaaa-1:x", "taaaa1:x",
                          "paaaa99999999999999999999999:x"})
    EXPECT_FALSE(read_call_part(bad, 4)) << bad;
}

TEST(CallParts, TheCallOfTheSameDocumentGetsItsPartsJoinedInOrder) {
  CallParts parts;
  // No parts: the call's own text is its whole body.
  auto alone = parts.take(kMine, "{}");
  ASSERT_TRUE(alone);
  EXPECT_FALSE(*alone);

  parts.add(kMine, 12, "{\"d\":");
  parts.add(kMine, 12, "\"xyz\"");
  auto whole = parts.take(kMine, "}");
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(**whole, "{\"d\":\"xyz\"}");
  // Taken out: the next call starts afresh.
  auto next = parts.take(kMine, "{}");
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next);
}

TEST(CallParts, PartsOfAnotherDocumentAreNeverJoined) {
  CallParts parts;
  // A call that never came: its parts are dropped when another document's part arrives.
  parts.add(kOther, 10, "{\"x\":");
  parts.add(kMine, 8, "{\"a\":");
  auto whole = parts.take(kMine, "1}");
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(**whole, "{\"a\":1}");

  // Nor are the parts of an earlier call of the same document whose call never came: they said
  // another length.
  parts.add(kMine, 20, "{\"old\":");
  parts.add(kMine, 8, "{\"a\":");
  auto fresh = parts.take(kMine, "2}");
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ(**fresh, "{\"a\":2}");

  // A call of another document neither gets them nor leaves them for later.
  parts.add(kOther, 10, "{\"x\":");
  auto foreign = parts.take(kMine, "{}");
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);
  auto later = parts.take(kOther, "1}");
  ASSERT_TRUE(later);
  EXPECT_FALSE(*later);
}

TEST(CallParts, ABodyOverTheLimitFailsItsCallAndKeepsNothing) {
  const std::string piece(1024 * 1024, 'x');
  CallParts parts;
  // Said too large at the start.
  parts.add(kMine, CallParts::kMaxBytes + 1, piece);
  auto big = parts.take(kMine, "}");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "call too large");

  // Grown too large on the way, whatever the first part claimed.
  for (std::size_t at = 0; at <= CallParts::kMaxBytes; at += piece.size())
    parts.add(kMine, 10, piece);
  EXPECT_FALSE(parts.take(kMine, "}"));
  // The next call is its own again.
  parts.add(kMine, 6, "{\"a\":");
  auto whole = parts.take(kMine, "1}");
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(**whole, "{\"a\":1}");
}

}  // namespace
}  // namespace vq::shell
