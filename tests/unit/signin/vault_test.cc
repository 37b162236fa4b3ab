// The shared record's credential: its identity, the UTF-16 blob, the 1280-unit limit and the
// decoding failures, against the in-memory store.

#include "shared-signin/src/net/vault.h"

#include <gtest/gtest.h>

#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/store.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

// Drives vault_write, vault_read and vault_delete against an in-memory credential store and looks
// at the stored bytes directly through memory_. Text goes in as UTF-8, is kept as UTF-16
// little-endian and comes back as UTF-8, so the tests compare both ends. The fixture's read()
// opens the entry and reads it in one step. Its result has two layers: the outer one fails when
// the store or the decoding fails, the inner one is empty when nothing is stored.
class VaultEntryTest : public test::MemoryVaultTest {
 protected:
  std::expected<std::optional<std::string>, std::string> read() {
    auto entry = open_vault_entry(vault_target());
    EXPECT_TRUE(entry.has_value());
    return vault_read(memory_, *entry);
  }
};

TEST_F(VaultEntryTest, IdentityIsFixed) {
  auto entry = open_vault_entry(vault_target());
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->target_name, "shared.ir.varqo.desktop.signin");
  EXPECT_EQ(entry->user_name, "shared");
  EXPECT_EQ(entry->service, "ir.varqo.desktop.signin");
  EXPECT_EQ(entry->alias, "");
  EXPECT_FALSE(entry->comment.empty());
}

TEST_F(VaultEntryTest, BlobIsUtf16LittleEndianWithoutTerminator) {
  SharedRecord r{1, "u", "abcdefghijklmnop", 1};
  ASSERT_TRUE(vault_write(memory_, vault_target(), r.to_json()).has_value());
  auto blob = memory_.get(test::kSharedTarget);
  ASSERT_TRUE(blob.has_value());
  ASSERT_GE(blob->size(), 4u);
  EXPECT_EQ((*blob)[0], 0x7B);
  EXPECT_EQ((*blob)[1], 0x00);
  EXPECT_EQ((*blob)[2], 0x22);
  EXPECT_EQ((*blob)[3], 0x00);
  // Doubling the byte count works because this record's JSON is plain ASCII: each UTF-8 byte
  // becomes one two-byte unit.
  EXPECT_EQ(blob->size(), 2 * r.to_json().size());
  // The last unit is the closing brace, not a terminating zero.
  EXPECT_EQ((*blob)[blob->size() - 2], '}');
  EXPECT_EQ((*blob)[blob->size() - 1], 0x00);
}

TEST_F(VaultEntryTest, LimitIs1280Utf16Units) {
  ASSERT_TRUE(vault_write(memory_, vault_target(), std::string(1280, 'a')).has_value());
  EXPECT_EQ(memory_.get(test::kSharedTarget)->size(), 2560u);

  // Too long: refused, and what was stored stays.
  EXPECT_FALSE(vault_write(memory_, vault_target(), std::string(1281, 'b')).has_value());
  EXPECT_EQ(*memory_.get(test::kSharedTarget), test::ascii_blob(std::string(1280, 'a')));

  // The limit counts UTF-16 units: a character outside the BMP takes two.
  std::string emoji = "\xF0\x9F\x98\x80";
  // At two units each, 640 characters give exactly 1280 and 641 give 1282. s640 is 2560 bytes of
  // UTF-8, so a limit counted in bytes would refuse it, and one counted in characters would accept
  // s641.
  std::string s640, s641;
  for (int i = 0; i < 640; ++i) s640 += emoji;
  s641 = s640 + emoji;
  ASSERT_TRUE(vault_write(memory_, vault_target(), s640).has_value());
  EXPECT_FALSE(vault_write(memory_, vault_target(), s641).has_value());
  auto back = read();
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ(**back, s640);
}

TEST_F(VaultEntryTest, UndecodableBlobIsAFailureNotAMissingEntry) {
  const vault::Blob cases[] = {
      {0x7B, 0x00, 0x22},                                             // odd size
      test::utf16le(u"{\xD800"),                                      // high surrogate at the end
      test::utf16le(std::u16string(u"a") + char16_t(0xD800) + u"b"),  // high without low
      test::utf16le(std::u16string(u"a") + char16_t(0xDC00)),         // lone low
  };
  for (const auto& blob : cases) {
    // Put straight into the store, which bypasses the encoding that vault_write does.
    memory_.put(test::kSharedTarget, blob);
    EXPECT_FALSE(read().has_value()) << "blob size " << blob.size();
    EXPECT_FALSE(read_shared_record(SigninStore::create("/nonexistent", settings())).has_value());
  }
}

TEST_F(VaultEntryTest, WriteReplacesAndDeleteOfNothingSucceeds) {
  EXPECT_TRUE(vault_delete(memory_, vault_target()).has_value());
  auto none = read();
  // The read itself succeeds and finds nothing, which callers can tell apart from a failed read.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(vault_write(memory_, vault_target(), "first").has_value());
  ASSERT_TRUE(vault_write(memory_, vault_target(), "second").has_value());
  EXPECT_EQ(memory_.size(), 1u);
  EXPECT_EQ(**read(), "second");

  ASSERT_TRUE(vault_delete(memory_, vault_target()).has_value());
  EXPECT_EQ(memory_.size(), 0u);
}

TEST_F(VaultEntryTest, TextThatIsNotUtf8IsRefused) {
  EXPECT_FALSE(vault_write(memory_, vault_target(), "a\xFF").has_value());
  // Nothing is written for the valid part either: the leading "a" does not reach the store.
  EXPECT_EQ(memory_.size(), 0u);
}

TEST_F(VaultEntryTest, StoreFailuresPassThrough) {
  memory_.fail_writes(true);
  EXPECT_FALSE(vault_write(memory_, vault_target(), "x").has_value());
  memory_.fail_removes(true);
  // The failed write left nothing to delete, yet this is an error: a missing entry counts as
  // success only when the store can answer.
  EXPECT_FALSE(vault_delete(memory_, vault_target()).has_value());
}

}  // namespace
}  // namespace vq::signin
