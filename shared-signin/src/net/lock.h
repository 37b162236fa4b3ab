// The sign-in directory where all of the makers' desktop programs of one user meet, the
// cross-process device lock in it and the signed-out marker.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace vq::signin {

// The wait every caller passes.
inline constexpr std::chrono::milliseconds LOCK_WAIT{3'000};
inline constexpr std::chrono::milliseconds LOCK_POLL_INTERVAL{40};
inline constexpr std::chrono::seconds LOCK_STALE_AFTER{20};
inline constexpr std::chrono::seconds LOCK_REFRESH_INTERVAL{5};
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

struct HeldLock;

// Holds device.lock from a successful acquire until release() or the end of its scope. While it
// is held, a thread of its own keeps the file's last-write time fresh (every
// LOCK_REFRESH_INTERVAL), so that a holder whose requests take long is not taken for a stale
// one.
class LockGuard {
 public:
  LockGuard(LockGuard&& other) noexcept;
  LockGuard& operator=(LockGuard&& other) noexcept;
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard();

  // Deletes device.lock when still held and the file there is still this guard's own (another
  // holder's file is left alone); a second call does nothing.
  void release();

  // Whether device.lock is still the very file this guard created, holding this process's id.
  // Every write or delete of the shared record checks it first: a holder that was stopped for
  // longer than LOCK_STALE_AFTER may have lost the lock to another process.
  bool still_ours() const;

  const std::filesystem::path& path() const { return path_; }
  bool held() const { return held_; }

 private:
  friend std::expected<LockGuard, LockError> acquire_device_lock(const std::filesystem::path&,
                                                                 std::chrono::milliseconds);
  LockGuard(std::filesystem::path path, std::unique_ptr<HeldLock> state);

  std::filesystem::path path_;
  bool held_ = false;
  std::unique_ptr<HeldLock> state_;
};

// Opens dir (made for this user alone when missing; see os::PrivateDir for when an existing one
// is refused), then creates device.lock in it exclusively, polling every LOCK_POLL_INTERVAL
// until wait has passed. A lock file whose last-write time lies more than LOCK_STALE_AFTER away
// from now, in the past or in the future, is taken over at once: only that very file is removed,
// so of several processes that judge it stale exactly one takes the lock.
std::expected<LockGuard, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                        std::chrono::milliseconds wait);

// Whether a lock file written at modified (100 ns ticks since 1970) is stale at now: more than
// LOCK_STALE_AFTER old, or more than that ahead of the clock (no live holder writes a time so
// far ahead; one dated years ahead must not block every sign-in until then).
bool lock_is_stale(std::int64_t now_ticks, std::int64_t modified_ticks);

// The marker's value; 0 when it is missing, unreadable or malformed, is not a regular file, or
// dir is not a private folder of this user.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The value a sign-out stores: never earlier than now, always above the previous one.
std::int64_t next_marker_value(std::int64_t previous, std::int64_t now);

// Stores next_marker_value(read_signed_out_at(dir), now_millis()) in a regular file (never
// through a link); failures are silent.
void write_signed_out_marker(const std::filesystem::path& dir);

}  // namespace vq::signin
