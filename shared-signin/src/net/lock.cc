#include "shared-signin/src/net/lock.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include "platform/os/env.h"
#include "platform/os/fs.h"
#include "platform/os/process.h"
#include "shared-signin/src/net/record.h"
#include "shared-signin/src/net/text.h"

namespace vq::signin {

namespace {

constexpr std::int64_t kStaleTicks =
    std::chrono::duration_cast<std::chrono::nanoseconds>(LOCK_STALE_AFTER).count() / 100;

std::optional<std::string> non_empty_env(const char* name) {
  auto v = os::get_env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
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
  if (auto home = os::get_env("HOME"); home && is_valid_utf8(*home)) {
    for (unsigned char b : *home) {
      h ^= b;
      h *= 0x1B3u;
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "varqo-signin-%08x", static_cast<unsigned>(h));
  return base / name;
}

LockGuard::LockGuard(LockGuard&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void LockGuard::release() {
  if (!held_) return;
  held_ = false;
  (void)os::remove_file(path_);
}

bool lock_is_stale(std::int64_t now_ticks, std::int64_t modified_ticks) {
  return now_ticks >= modified_ticks && now_ticks - modified_ticks > kStaleTicks;
}

std::expected<LockGuard, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait) {
  if (auto made = os::create_directories(dir); !made)
    return std::unexpected(LockError{LockError::Kind::Io, made.error().message});
  std::filesystem::path path = dir / kLockFileName;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto file = os::create_exclusive(path);
    if (file) {
      // The lock is the file's existence; its content is only a hint for people.
      (void)file->write_all(std::to_string(os::current_pid()) + "\n");
      return LockGuard(path);
    }
    if (!file.error().already_exists())
      return std::unexpected(LockError{LockError::Kind::Io, file.error().message});
    auto modified = os::modified_time_ticks(path);
    if (modified && lock_is_stale(os::now_ticks(), *modified)) {
      // Its holder is gone or hung. When the file cannot be removed, the retries fall under the
      // wait below, so they end like any other wait.
      auto removed = os::remove_file(path);
      if (removed || removed.error().not_found()) continue;
    }
    if (std::chrono::steady_clock::now() - start >= wait)
      return std::unexpected(LockError{LockError::Kind::TimedOut, {}});
    std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
  }
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto content = os::read_file(dir / kMarkerFileName);
  if (!content || !is_valid_utf8(*content)) return 0;
  std::string_view text = trim_unicode_space(*content);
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

std::int64_t next_marker_value(std::int64_t previous, std::int64_t now) {
  std::int64_t above =
      previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
  return now > above ? now : above;
}

void write_signed_out_marker(const std::filesystem::path& dir) {
  (void)os::create_directories(dir);
  std::int64_t ts = next_marker_value(read_signed_out_at(dir), now_millis());
  (void)os::write_file(dir / kMarkerFileName, std::to_string(ts) + "\n");
}

}  // namespace vq::signin
