// The sign-in directory where all of the makers' desktop programs of one user meet, the
// cross-process device lock in it and the signed-out marker.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vq::signin {

// The wait every caller passes.
inline constexpr std::chrono::milliseconds LOCK_WAIT{3'000};
inline constexpr std::chrono::milliseconds LOCK_POLL_INTERVAL{40};
inline constexpr std::chrono::seconds LOCK_STALE_AFTER{20};
inline constexpr const char* kLockFileName = "device.lock";
inline constexpr const char* kMarkerFileName = "signed-out-at";

// VARQO_SIGNIN_DIR when set and not empty; else XDG_RUNTIME_DIR (or the temporary folder)
// joined with "varqo-signin-" and a hash of HOME. Reads the environment each time; creates
// nothing.
std::filesystem::path signin_dir();

struct LockError {
  enum class Kind { Io, TimedOut };
  Kind kind;
  std::string message;  // the file system's text for Io
};

// Holds device.lock from a successful acquire until release() or the end of its scope.
class LockGuard {
 public:
  explicit LockGuard(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
  LockGuard(LockGuard&& other) noexcept;
  LockGuard& operator=(LockGuard&& other) noexcept;
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() { release(); }

  // Deletes the file at the lock's path when still held; a second call does nothing.
  void release();

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  std::filesystem::path path_;
  bool held_ = false;
};

// Creates dir, then device.lock in it exclusively, polling every LOCK_POLL_INTERVAL until wait
// has passed. A lock file last written more than LOCK_STALE_AFTER ago is taken over at once.
std::expected<LockGuard, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait);

// Whether a lock file written at modified (100 ns ticks since 1970) is stale at now.
bool lock_is_stale(std::int64_t now_ticks, std::int64_t modified_ticks);

// The marker's value; 0 when it is missing, unreadable or malformed.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The value a sign-out stores: never earlier than now, always above the previous one.
std::int64_t next_marker_value(std::int64_t previous, std::int64_t now);

// Stores next_marker_value(read_signed_out_at(dir), now_millis()); failures are silent.
void write_signed_out_marker(const std::filesystem::path& dir);

}  // namespace vq::signin
