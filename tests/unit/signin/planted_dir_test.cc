// The sign-in folder in a folder that every local user shares: folders, links, pipes and lock
// files that another user planted first. Planting needs another user: the cases run as root and
// plant as "nobody" through runuser.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "shared-signin/src/net/jobs.h"
#include "shared-signin/src/net/lock.h"
#include "shared-signin/src/net/store.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class PlantedSigninDir : public test::MemoryVaultTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
    if (std::system("command -v runuser >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "planting as another user needs runuser";
    fs::permissions(scratch_.path(), fs::perms(0755));
    // Like the temporary folder: anyone may create entries, only their owner may remove them.
    fs::create_directory(shared());
    fs::permissions(shared(), fs::perms(01777));
    test::write_text(victim(), "precious\n");
    fs::create_directory(own_folder());
  }

  fs::path shared() const { return scratch_.path() / "shared"; }
  fs::path dir() const { return shared() / "varqo-signin-0123abcd"; }
  fs::path victim() const { return scratch_.path() / "victim"; }
  fs::path own_folder() const { return scratch_.path() / "own"; }

  void as_nobody(const std::string& command) {
    std::string line = "runuser -u nobody -- sh -c \"" + command + "\"";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  test::ScratchDir scratch_;
};

TEST_F(PlantedSigninDir, AnotherUsersPlantsAreNeverUsed) {
  const std::string D = quoted(dir()), V = quoted(victim()), O = quoted(own_folder());
  // Who makes the folder: the other user's plant alone, or this user (open to all while the
  // other user plants, and then either left open or made private).
  enum Folder { kPlanted, kOpen, kOpenThenPrivate };
  struct Case {
    const char* name;
    Folder folder;
    std::string plant;  // run as nobody
    bool busy;          // the sign-out finds the lock busy (the folder is refused)
    bool marker_written;
  };
  const Case cases[] = {
      {"folder made by another user", kPlanted,
       "mkdir -m 0755 " + D + " && echo 5 > " + D + "/signed-out-at", true, false},
      {"folder others may write to", kOpen, "ln -s " + V + " " + D + "/signed-out-at", true, false},
      {"folder is a link to one of ours", kPlanted, "ln -s " + O + " " + D, true, false},
      {"marker is a link", kOpenThenPrivate, "ln -s " + V + " " + D + "/signed-out-at", false,
       false},
      {"marker is a pipe", kOpenThenPrivate, "mkfifo " + D + "/signed-out-at", false, false},
      {"lock file dated 2099", kOpenThenPrivate, "touch -d 2099-01-01 " + D + "/device.lock", false,
       true},
      {"lock file is an old link", kOpenThenPrivate,
       "ln -s " + V + " " + D + "/device.lock && touch -h -d 2001-01-01 " + D + "/device.lock",
       false, true},
      {"nothing planted", kPlanted, "true", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    if (c.folder != kPlanted) {
      fs::create_directory(dir());
      fs::permissions(dir(), fs::perms(0777));
    }
    as_nobody(c.plant);
    // Made private afterwards, the folder still holds what the other user put there.
    if (c.folder == kOpenThenPrivate) fs::permissions(dir(), fs::perms(0700));

    auto store = SigninStore::create(dir(), settings());
    store.lock_wait = std::chrono::milliseconds(200);
    auto result = sign_out_shared(store);
    if (c.busy) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), SigninError::busy());
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_FALSE(*result);
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "device.lock")));
    }
    EXPECT_EQ(read_signed_out_at(dir()) > 0, c.marker_written);
    write_signed_out_marker(dir());
    EXPECT_EQ(read_signed_out_at(dir()) > 0, c.marker_written);

    EXPECT_EQ(test::read_file(victim()), "precious\n");
    EXPECT_TRUE(fs::is_empty(own_folder()));
    if (fs::is_directory(fs::symlink_status(dir())) && !c.busy) {
      EXPECT_EQ(fs::status(dir()).permissions() & fs::perms::all, fs::perms(0700));
    }
  }
  // The other user's own marker was neither read nor changed.
  fs::remove_all(dir());
  as_nobody("mkdir -m 0755 " + D + " && echo 5 > " + D + "/signed-out-at");
  EXPECT_EQ(read_signed_out_at(dir()), 0);
  write_signed_out_marker(dir());
  EXPECT_EQ(test::read_file(dir() / "signed-out-at"), "5\n");
}

}  // namespace
}  // namespace vq::signin
