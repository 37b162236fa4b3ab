// The Secret Service backend against a real gnome-keyring-daemon in a private D-Bus session.

#include <gtest/gtest.h>

#include <cstdlib>

#include <libsecret/secret.h>

#include "platform/vault/secret_service/secret_service_backend.h"
#include "tests/unit/vault/keyring_env.h"
#include "tests/unit/vault/silent_service.h"

namespace vq::vault {
namespace {

// The backend's schema, to plant items as another program or an older layout would.
const SecretSchema kSchema = {"ir.varqo.desktop.Credential",
                              SECRET_SCHEMA_NONE,
                              {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

void plant_item(const std::string& target, const char* user, const char* secret) {
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "planted", secret,
                                           nullptr, &error, "target", target.c_str(), "service",
                                           "ir.varqo.test.old", "user", user, nullptr);
  ASSERT_TRUE(ok) << (error != nullptr ? error->message : "");
}

// How many items of any schema carry this target name, as the Secret Service itself reports.
int items_with_target(const std::string& target) {
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  GList* items =
      secret_service_search_sync(nullptr, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
  g_hash_table_unref(attrs);
  int n = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return n;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { VQ_SKIP_WITHOUT_KEYRING(); }

  static EntryName name(const std::string& target) {
    return EntryName{target, "ir.varqo.test", "tester", "test credential"};
  }

  SecretServiceBackend store_;
};

TEST_F(SecretServiceTest, WriteReadReplaceDelete) {
  EntryName n = name("tester.ir.varqo.test.roundtrip");
  ASSERT_TRUE(store_.remove(n).has_value());

  auto missing = store_.read(n);
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  // Bytes that are not text, zero bytes included, must come back unchanged.
  Blob first = {0x7B, 0x00, 0x22, 0x00, 0xFF, 0x00, 0x01};
  auto w1 = store_.write(n, first);
  ASSERT_TRUE(w1.has_value()) << w1.error();
  auto r1 = store_.read(n);
  ASSERT_TRUE(r1.has_value()) << r1.error();
  ASSERT_TRUE(r1->has_value());
  EXPECT_EQ(**r1, first);

  Blob second = {0x41, 0x00};
  ASSERT_TRUE(store_.write(n, second).has_value());
  EXPECT_EQ(items_with_target(n.target_name), 1);
  auto r2 = store_.read(n);
  ASSERT_TRUE(r2.has_value() && r2->has_value());
  EXPECT_EQ(**r2, second);

  ASSERT_TRUE(store_.remove(n).has_value());
  auto gone = store_.read(n);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  // Deleting what is not there is success.
  EXPECT_TRUE(store_.remove(n).has_value());
}

TEST_F(SecretServiceTest, EntriesAreKeptApartByTargetName) {
  EntryName a = name("tester.ir.varqo.test.a");
  EntryName b = name("tester.ir.varqo.test.b");
  ASSERT_TRUE(store_.write(a, Blob{1, 2}).has_value());
  ASSERT_TRUE(store_.write(b, Blob{3, 4}).has_value());
  ASSERT_TRUE(store_.remove(a).has_value());
  auto rb = store_.read(b);
  ASSERT_TRUE(rb.has_value() && rb->has_value());
  EXPECT_EQ(**rb, (Blob{3, 4}));
  EXPECT_FALSE(store_.read(a)->has_value());
  ASSERT_TRUE(store_.remove(b).has_value());
}

TEST_F(SecretServiceTest, WriteLeavesOneItemForTheTargetAndDeleteRemovesAll) {
  EntryName n = name("tester.ir.varqo.test.layouts");
  ASSERT_TRUE(store_.remove(n).has_value());
  // An item of the same target with other names beside it, as an older layout wrote it.
  plant_item(n.target_name, "older", "old secret");
  ASSERT_EQ(items_with_target(n.target_name), 1);

  Blob fresh = {0x41, 0x00};
  ASSERT_TRUE(store_.write(n, fresh).has_value());
  EXPECT_EQ(items_with_target(n.target_name), 1);
  auto read = store_.read(n);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, fresh);

  plant_item(n.target_name, "older", "old secret");
  plant_item(n.target_name, "oldest", "older secret");
  ASSERT_EQ(items_with_target(n.target_name), 3);
  ASSERT_TRUE(store_.remove(n).has_value());
  EXPECT_EQ(items_with_target(n.target_name), 0);
  EXPECT_FALSE(store_.read(n)->has_value());
}

// Run on its own by CTest, in a keyring session of its own: the collection is never unlocked again.
TEST(SecretServiceLocked, LockedCollectionIsAFailureNotAMissingEntry) {
  VQ_SKIP_WITHOUT_KEYRING();
  SecretServiceBackend store;
  EntryName n{"tester.ir.varqo.test.locked", "ir.varqo.test", "tester", ""};
  ASSERT_TRUE(store.write(n, Blob{1, 0}).has_value());

  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_GT(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 0);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  EXPECT_FALSE(store.read(n).has_value());
  EXPECT_FALSE(store.write(n, Blob{2, 0}).has_value());
  EXPECT_FALSE(store.remove(n).has_value());
}

// Run on its own by CTest with a session bus address that leads nowhere.
TEST(SecretServiceUnreachable, NoSessionBusIsAFailureNotAMissingEntry) {
  if (std::getenv("VQ_EXPECT_NO_BUS") == nullptr) GTEST_SKIP() << "needs VQ_EXPECT_NO_BUS";
  SecretServiceBackend store;
  EntryName n{"x.y", "y", "x", ""};
  EXPECT_FALSE(store.read(n).has_value());
  EXPECT_FALSE(store.write(n, Blob{1}).has_value());
  EXPECT_FALSE(store.remove(n).has_value());
}

// Run on its own by CTest, in a bus session where the silent service owns the Secret Service's
// name: every operation fails once its limit has passed, instead of waiting for D-Bus.
TEST(SecretServiceSilent, EveryOperationEndsAtTheCallLimit) {
  if (std::getenv("VQ_SILENT_SECRET_SERVICE") == nullptr)
    GTEST_SKIP() << "needs VQ_SILENT_SECRET_SERVICE";
  test::SilentSecretService silent;
  ASSERT_EQ(silent.why_not(), "");
  SecretServiceBackend store(std::chrono::milliseconds(500));
  EntryName n{"x.y", "y", "x", ""};
  auto read = store.read(n);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("did not answer in time"), std::string::npos) << read.error();
  auto write = store.write(n, Blob{1, 0});
  ASSERT_FALSE(write.has_value());
  EXPECT_NE(write.error().find("did not answer in time"), std::string::npos) << write.error();
  EXPECT_FALSE(store.remove(n).has_value());
}

}  // namespace
}  // namespace vq::vault
