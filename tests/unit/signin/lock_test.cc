// The sign-in directory, the device lock (also across real processes) and the signed-out marker.

#include "shared-signin/src/net/lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/os/fs.h"
#include "shared-signin/src/net/record.h"
#include "tests/unit/signin/process.h"
#include "tests/unit/signin/test_support.h"

namespace vq::signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

TEST(SigninDir, FromTheEnvironment) {
  test::EnvGuard guard({"VARQO_SIGNIN_DIR", "XDG_RUNTIME_DIR", "TMPDIR", "HOME"});
  using V = std::optional<std::string>;
  struct Case {
    V signin_dir, runtime_dir, tmpdir, home;
    std::string expected;
  };
  const Case cases[] = {
      {"/some/where", "/run/u", "/t", "/home/user", "/some/where"},
      {"", "/run/u", "/t", "/home/user", "/run/u/varqo-signin-09ba673d"},
      {std::nullopt, "", "/t", "/home/user", "/t/varqo-signin-09ba673d"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp/varqo-signin-84222325"},
      {std::nullopt, "/run/u", "/t", "", "/run/u/varqo-signin-84222325"},
      {std::nullopt, "/run/u", "/t", std::string("/home/\xFF"), "/run/u/varqo-signin-84222325"},
  };
  for (const Case& c : cases) {
    set_or_unset("VARQO_SIGNIN_DIR", c.signin_dir);
    set_or_unset("XDG_RUNTIME_DIR", c.runtime_dir);
    set_or_unset("TMPDIR", c.tmpdir);
    set_or_unset("HOME", c.home);
    EXPECT_EQ(signin_dir().string(), c.expected);
  }
}

TEST(LockStale, StrictlyMoreThanTwentySecondsAwayAt100Nanoseconds) {
  const std::int64_t now = 17'000'000'000'000'000;
  const std::int64_t twenty_s = 200'000'000;
  EXPECT_FALSE(lock_is_stale(now, now - twenty_s));
  EXPECT_TRUE(lock_is_stale(now, now - twenty_s - 1));
  EXPECT_FALSE(lock_is_stale(now, now));
  // Ahead of the clock: a step back of the clock leaves a live holder's file a little ahead,
  // but a file dated far ahead is no live holder's.
  EXPECT_FALSE(lock_is_stale(now, now + 1));
  EXPECT_FALSE(lock_is_stale(now, now + twenty_s));
  EXPECT_TRUE(lock_is_stale(now, now + twenty_s + 1));
  EXPECT_TRUE(lock_is_stale(now, 40'000'000'000'000'000));  // 2096
}

class DeviceLock : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return scratch_.path() / "a" / "b"; }
  std::filesystem::path lock_file() const { return dir() / "device.lock"; }

  void make_foreign_lock(std::chrono::nanoseconds age) {
    std::filesystem::create_directories(dir());
    test::write_text(lock_file(), "99999\n");
    test::set_age(lock_file(), age);
  }

  test::ScratchDir scratch_;
};

TEST_F(DeviceLock, TakesAndReleases) {
  auto lock = acquire_device_lock(dir(), LOCK_WAIT);
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(test::read_file(lock_file()), std::to_string(getpid()) + "\n");

  // While it is held, another taker waits and gives up.
  auto second = acquire_device_lock(dir(), 100ms);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, LockError::Kind::TimedOut);

  lock->release();
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  // A second release does nothing, even when someone else now holds the lock.
  test::write_text(lock_file(), "other\n");
  lock->release();
  EXPECT_TRUE(std::filesystem::exists(lock_file()));
}

TEST_F(DeviceLock, ReleasedWhenTheGuardGoesOutOfScopeButNotWhenMoved) {
  {
    auto lock = acquire_device_lock(dir(), LOCK_WAIT);
    ASSERT_TRUE(lock.has_value());
    LockGuard moved = std::move(*lock);
    EXPECT_TRUE(moved.held());
    EXPECT_TRUE(std::filesystem::exists(lock_file()));
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(DeviceLock, FreshForeignLockTimesOutAfterTheWait) {
  make_foreign_lock(0s);
  auto start = Clock::now();
  auto lock = acquire_device_lock(dir(), LOCK_WAIT);
  auto waited = Clock::now() - start;
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
  EXPECT_GE(waited, LOCK_WAIT);
  EXPECT_TRUE(std::filesystem::exists(lock_file()));
}

TEST_F(DeviceLock, TakenSoonAfterTheHolderReleases) {
  make_foreign_lock(0s);
  std::thread holder([this] {
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(lock_file());
  });
  auto lock = acquire_device_lock(dir(), LOCK_WAIT);
  holder.join();
  EXPECT_TRUE(lock.has_value());
}

TEST_F(DeviceLock, StaleRuleOnRealFiles) {
  // Not yet stale: with no time to wait, the attempt fails at once and the file stays.
  make_foreign_lock(19s);
  EXPECT_FALSE(acquire_device_lock(dir(), 0ms).has_value());
  EXPECT_TRUE(std::filesystem::exists(lock_file()));

  // A little ahead of the clock: not stale either.
  make_foreign_lock(-10s);
  EXPECT_FALSE(acquire_device_lock(dir(), 0ms).has_value());

  // Stale, whether old or dated far ahead (as a lock planted with the year 2099 would be):
  // removed and taken at once, without waiting.
  for (auto age : {std::chrono::nanoseconds(20s + 1ms), std::chrono::nanoseconds(-60s),
                   std::chrono::nanoseconds(-std::chrono::hours(24 * 365 * 70))}) {
    make_foreign_lock(age);
    auto lock = acquire_device_lock(dir(), 0ms);
    ASSERT_TRUE(lock.has_value()) << age.count();
    EXPECT_EQ(test::read_file(lock_file()), std::to_string(getpid()) + "\n");
  }
}

TEST_F(DeviceLock, StaleLockThatCannotBeRemovedEndsWithinTheWait) {
  // A non-empty folder in its place: old enough to be stale, but unlink cannot remove it.
  std::filesystem::create_directories(lock_file() / "inside");
  test::set_age(lock_file(), 60s);
  auto start = Clock::now();
  auto lock = acquire_device_lock(dir(), 200ms);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
  // It ends with the wait it was given, not the usual LOCK_WAIT: fifteen times the wait is left
  // for a busy machine.
  EXPECT_LT(Clock::now() - start, LOCK_WAIT);
}

TEST_F(DeviceLock, FolderThatCannotBeCreatedIsAnIoError) {
  test::write_text(scratch_.path() / "a", "a file where the folder should be");
  auto lock = acquire_device_lock(dir(), LOCK_WAIT);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(lock.error().message.empty());
}

TEST_F(DeviceLock, NeverTwoHoldersAcrossProcesses) {
  std::vector<std::tuple<pid_t, int, int>> children;
  for (int i = 0; i < 6; ++i) {
    int out = -1, err = -1;
    pid_t pid = test::start_process(VQ_LOCK_CONTENDER, {"lock_contender", dir().string(), "8"}, {},
                                    &out, &err);
    ASSERT_GT(pid, 0);
    children.emplace_back(pid, out, err);
  }
  for (auto [pid, out, err] : children) {
    auto r = test::finish_process(pid, out, err);
    EXPECT_EQ(r.exit_code, 0) << "3: two holders at once; 4: lock not taken; " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// Contenders that all begin at the same moment, so that they meet the same stale file.
std::vector<test::ProcessResult> run_contenders(int count, const std::filesystem::path& dir,
                                                int rounds, const std::filesystem::path& stamps,
                                                int plant_every) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t start_at =
      static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + 200'000'000;
  std::vector<std::tuple<pid_t, int, int>> children;
  for (int i = 0; i < count; ++i) {
    int out = -1, err = -1;
    pid_t pid = test::start_process(
        VQ_LOCK_CONTENDER,
        {"lock_contender", dir.string(), std::to_string(rounds), stamps.string(),
         std::to_string(start_at), std::to_string(plant_every), "30000"},
        {}, &out, &err);
    EXPECT_GT(pid, 0);
    if (pid > 0) children.emplace_back(pid, out, err);
  }
  std::vector<test::ProcessResult> results;
  for (auto [pid, out, err] : children) results.push_back(test::finish_process(pid, out, err));
  return results;
}

// The stamps of one holder at a time: every start is followed by the end of the same process
// before the next start.
void expect_one_holder_at_a_time(const std::filesystem::path& stamps, int holds) {
  std::istringstream in(test::read_file(stamps));
  std::string kind, pid, open_pid;
  std::int64_t ns = 0, last_ns = 0;
  int count = 0;
  while (in >> kind >> pid >> ns) {
    if (kind == "S") {
      ASSERT_TRUE(open_pid.empty()) << "process " << pid << " took the lock while " << open_pid
                                    << " held it (hold " << count << ")";
      ASSERT_GE(ns, last_ns);
      open_pid = pid;
    } else {
      ASSERT_EQ(pid, open_pid) << "hold " << count;
      open_pid.clear();
      ++count;
    }
    last_ns = ns;
  }
  EXPECT_TRUE(open_pid.empty());
  EXPECT_EQ(count, holds);
}

TEST_F(DeviceLock, StaleLockIsTakenOverByExactlyOneOfEightProcesses) {
  auto stamps = scratch_.path() / "stamps";
  for (int round = 0; round < 20; ++round) {
    make_foreign_lock(60s);
    for (const auto& r : run_contenders(8, dir(), 1, stamps, 0))
      ASSERT_EQ(r.exit_code, 0) << "round " << round << "; 3: two holders at once; " << r.err;
  }
  expect_one_holder_at_a_time(stamps, 160);
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  // The files moved aside for a takeover are gone again.
  for (const auto& f : std::filesystem::directory_iterator(dir()))
    EXPECT_EQ(f.path().filename(), "stamps") << f.path();
}

TEST_F(DeviceLock, SoakOfAThousandTakesWithStaleFilesPlanted) {
  auto stamps = scratch_.path() / "stamps";
  // Each contender leaves a minute-old lock file behind after every tenth hold.
  for (const auto& r : run_contenders(8, dir(), 125, stamps, 10))
    ASSERT_EQ(r.exit_code, 0) << "3: two holders at once; 4: lock not taken; " << r.err;
  expect_one_holder_at_a_time(stamps, 1000);
}

TEST_F(DeviceLock, HeldLockIsKeptFresh) {
  auto lock = acquire_device_lock(dir(), 0ms);
  ASSERT_TRUE(lock.has_value());
  // Nearly stale: without a refresh it would be stale before the keeper's next turn is over.
  test::set_age(lock_file(), LOCK_STALE_AFTER - 1s);
  auto planted = test::modified_ticks(lock_file());
  ASSERT_TRUE(planted.has_value());
  // The keeper's turn comes every LOCK_REFRESH_INTERVAL; the deadline is for a busy machine.
  auto modified = planted;
  const auto end = Clock::now() + 6 * LOCK_REFRESH_INTERVAL;
  while (modified && *modified == *planted && Clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    modified = test::modified_ticks(lock_file());
  }
  ASSERT_TRUE(modified.has_value());
  ASSERT_NE(*modified, *planted) << "the keeper did not refresh the lock file";
  EXPECT_FALSE(lock_is_stale(os::now_ticks(), *modified));
  auto other =
      test::run_process(VQ_LOCK_CONTENDER, {"lock_contender", dir().string(), "1",
                                            (scratch_.path() / "stamps").string(), "0", "0", "0"});
  EXPECT_EQ(other.exit_code, 4) << "another process took a held lock over as stale";
  EXPECT_TRUE(lock->still_ours());
}

TEST_F(DeviceLock, LockLostToAnotherHolderIsNoLongerOurs) {
  auto lock = acquire_device_lock(dir(), 0ms);
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->still_ours());
  // Taken over as stale while this holder was stopped: another file, of another process.
  test::set_age(lock_file(), 60s);
  auto other =
      test::run_process(VQ_LOCK_CONTENDER, {"lock_contender", dir().string(), "1",
                                            (scratch_.path() / "stamps").string(), "0", "0", "0"});
  ASSERT_EQ(other.exit_code, 0);
  EXPECT_FALSE(lock->still_ours());
  // A new holder's file, even with this process's id in it, is not this guard's.
  test::write_text(lock_file(), std::to_string(getpid()) + "\n");
  EXPECT_FALSE(lock->still_ours());
  lock->release();
  EXPECT_TRUE(std::filesystem::exists(lock_file()));  // the other holder's file stays
}

TEST(SignedOutMarker, ReadsStrictly) {
  test::ScratchDir scratch;
  EXPECT_EQ(read_signed_out_at(scratch.path()), 0);  // no file
  struct Case {
    std::string content;
    std::int64_t value;
  };
  const Case cases[] = {
      {"1234\n", 1234},
      {"1234\r\n", 1234},
      {"  42\t", 42},
      {"\xC2\xA0"
       "42\xE3\x80\x80",
       42},  // Unicode white space around it
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"12a", 0},
      {"1 2", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"--5", 0},
      {"", 0},
      {"12345678901234567890", 0},
      {"0x10", 0},
      {"\xFF"
       "1",
       0},
  };
  for (const Case& c : cases) {
    test::write_text(scratch.path() / "signed-out-at", c.content);
    EXPECT_EQ(read_signed_out_at(scratch.path()), c.value) << c.content;
  }
}

TEST(SignedOutMarker, NextValueNeverGoesBack) {
  EXPECT_EQ(next_marker_value(1000, 500), 1001);
  EXPECT_EQ(next_marker_value(1000, 2000), 2000);
  EXPECT_EQ(next_marker_value(1000, 1001), 1001);
  EXPECT_EQ(next_marker_value(0, 5), 5);
  EXPECT_EQ(next_marker_value(INT64_MAX, 5), INT64_MAX);
}

TEST(SignedOutMarker, WriteCreatesTheFolderAndAdvances) {
  test::ScratchDir scratch;
  auto dir = scratch.path() / "new" / "folder";
  std::int64_t before = now_millis();
  write_signed_out_marker(dir);
  std::string text = test::read_file(dir / "signed-out-at");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::int64_t first = read_signed_out_at(dir);
  EXPECT_GE(first, before);
  EXPECT_LE(first, now_millis());

  // A marker ahead of the clock: the next one is one more.
  std::int64_t future = now_millis() + 3'600'000;
  test::write_text(dir / "signed-out-at", std::to_string(future) + "\n");
  write_signed_out_marker(dir);
  EXPECT_EQ(test::read_file(dir / "signed-out-at"), std::to_string(future + 1) + "\n");
}

}  // namespace
}  // namespace vq::signin
