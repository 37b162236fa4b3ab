#include "shared-signin/src/net/lock.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/os/env.h"
#include "platform/os/fs.h"
#include "platform/os/private_dir.h"
#include "platform/os/process.h"
#include "platform/text/utf8.h"
#include "shared-signin/src/net/record.h"

namespace vq::signin {

namespace {

constexpr std::int64_t kStaleTicks =
    std::chrono::duration_cast<std::chrono::nanoseconds>(LOCK_STALE_AFTER).count() / 100;

// A marker is a number and a line end; anything much longer is not one.
constexpr std::size_t kMarkerMaxBytes = 4096;

std::optional<std::string> non_empty_env(const char* name) {
  auto v = os::get_env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::int64_t read_marker(const os::PrivateDir& folder) {
  auto content = folder.read_regular(kMarkerFileName, kMarkerMaxBytes);
  if (!content || !vq::text::is_valid_utf8(*content)) return 0;
  std::string_view text = vq::text::trim_white_space(*content);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // std::from_chars takes no plus sign, and "+-5" must not pass either.
    if (text.starts_with('-')) return 0;
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

std::filesystem::path signin_dir() {
  if (auto dir = non_empty_env("VARQO_SIGNIN_DIR")) return *dir;
  std::filesystem::path base;
  if (auto runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    base = *runtime;
  } else {
    base = os::temp_folder();
  }
  // The low half of 64-bit FNV-1a: the other programs compute the very same name.
  std::uint32_t h = 0x84222325u;
  if (auto home = os::get_env("HOME"); home && vq::text::is_valid_utf8(*home)) {
    for (unsigned char b : *home) {
      h ^= b;
      h *= 0x1B3u;
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "varqo-signin-%08x", static_cast<unsigned>(h));
  return base / name;
}

struct HeldLock {
  os::PrivateDir dir;
  os::File file;  // stays open, so that the keeper refreshes this very file
  os::FileStamp identity;
  std::string pid_line;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread keeper;

  HeldLock(os::PrivateDir d, os::File f, os::FileStamp id, std::string pid)
      : dir(std::move(d)), file(std::move(f)), identity(id), pid_line(std::move(pid)) {}

  void start_keeper() {
    keeper = std::thread([this] {
      std::unique_lock lock(mutex);
      while (!wake.wait_for(lock, LOCK_REFRESH_INTERVAL, [this] { return stopping; }))
        (void)file.touch();
    });
  }

  void stop_keeper() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (keeper.joinable()) keeper.join();
  }

  bool is_ours_at_path() const {
    auto now = dir.stamp(kLockFileName);
    return now && now->same_file(identity);
  }
};

LockGuard::LockGuard(std::filesystem::path path, std::unique_ptr<HeldLock> state)
    : path_(std::move(path)), held_(true), state_(std::move(state)) {}

LockGuard::LockGuard(LockGuard&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      state_(std::move(other.state_)) {}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    state_ = std::move(other.state_);
  }
  return *this;
}

LockGuard::~LockGuard() { release(); }

void LockGuard::release() {
  if (!held_) return;
  held_ = false;
  state_->stop_keeper();
  if (state_->is_ours_at_path()) (void)state_->dir.remove(kLockFileName);
  state_.reset();
}

bool LockGuard::still_ours() const {
  if (!held_ || !state_->is_ours_at_path()) return false;
  auto content = state_->dir.read_regular(kLockFileName, 64);
  return content && *content == state_->pid_line;
}

bool lock_is_stale(std::int64_t now_ticks, std::int64_t modified_ticks) {
  if (now_ticks >= modified_ticks) return now_ticks - modified_ticks > kStaleTicks;
  return modified_ticks - now_ticks > kStaleTicks;
}

namespace {

// Removes the lock file that was judged stale, and only that one. Between the judgement and the
// removal another process may have taken that file over and made a fresh lock, which a removal
// by name would delete. So takeovers run one at a time (under a brief lock on the folder that
// the system drops when its holder dies), each checks first that the file is still the one it
// judged, and moves it to a name of its own before it deletes it, so that it deletes it only
// when it is still that file. Returns whether it went; false sends the caller back to waiting.
bool take_over_stale(const os::PrivateDir& dir, const os::FileStamp& judged) {
  static std::atomic<unsigned> attempt{0};
  // Where the file system has no such locks, the checks below still keep a takeover from
  // deleting any file but the judged one; the rare race left then is caught by still_ours.
  auto locked = dir.try_lock_exclusive();
  if (locked && !*locked) return false;
  struct Unlock {
    const os::PrivateDir& dir;
    bool held;
    ~Unlock() {
      if (held) dir.unlock();
    }
  } unlock{dir, locked.has_value()};
  auto again = dir.stamp(kLockFileName);
  if (!again || *again != judged) return false;
  std::string aside = std::string(kLockFileName) + "." + std::to_string(os::current_pid()) + "." +
                      std::to_string(attempt.fetch_add(1)) + ".stale";
  if (!dir.rename_no_replace(kLockFileName, aside)) return false;
  auto moved = dir.stamp(aside);
  if (moved && *moved == judged) {
    (void)dir.remove(aside);
    return true;
  }
  // A fresh lock of a program that takes over without the folder lock: give it back. When yet
  // another process has made a lock in the meantime, the one moved aside is lost to its holder,
  // which notices before it writes anything (LockGuard::still_ours).
  if (!dir.rename_no_replace(aside, kLockFileName)) (void)dir.remove(aside);
  return false;
}

}  // namespace

std::expected<LockGuard, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait) {
  auto folder = os::PrivateDir::open(dir, true);
  if (!folder) return std::unexpected(LockError{LockError::Kind::Io, folder.error().message});
  std::string pid_line = std::to_string(os::current_pid()) + "\n";
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto file = folder->create_exclusive(kLockFileName);
    if (file) {
      // The lock is the file's existence; its content is only a hint for people.
      (void)file->write_all(pid_line);
      auto identity = file->stamp();
      if (!identity) {
        (void)folder->remove(kLockFileName);
        return std::unexpected(LockError{LockError::Kind::Io, identity.error().message});
      }
      auto state = std::make_unique<HeldLock>(std::move(*folder), std::move(*file), *identity,
                                              std::move(pid_line));
      state->start_keeper();
      return LockGuard(dir / kLockFileName, std::move(state));
    }
    if (!file.error().already_exists())
      return std::unexpected(LockError{LockError::Kind::Io, file.error().message});
    // A folder in its place is nothing a holder made: it is left alone and the wait runs out.
    auto judged = folder->stamp(kLockFileName);
    if (judged && !judged->is_directory && lock_is_stale(os::now_ticks(), judged->modified_ticks) &&
        take_over_stale(*folder, *judged))
      continue;
    if (std::chrono::steady_clock::now() - start >= wait)
      return std::unexpected(LockError{LockError::Kind::TimedOut, {}});
    std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
  }
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto folder = os::PrivateDir::open(dir, false);
  if (!folder) return 0;
  return read_marker(*folder);
}

std::int64_t next_marker_value(std::int64_t previous, std::int64_t now) {
  std::int64_t above =
      previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
  return now > above ? now : above;
}

void write_signed_out_marker(const std::filesystem::path& dir) {
  auto folder = os::PrivateDir::open(dir, true);
  if (!folder) return;
  std::int64_t ts = next_marker_value(read_marker(*folder), now_millis());
  (void)folder->write_regular(kMarkerFileName, std::to_string(ts) + "\n");
}

}  // namespace vq::signin
