// A download slot: a page announces a file, sends its bytes as base64 chunks, and an install
// command takes it from there. The self-update and the app catalogue each have one; this is what
// they share.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace vq::downloads {

// The state of one download.
struct DownloadSlot {
  std::optional<std::filesystem::path> path;  // absent: no download in progress
  std::uint64_t total = 0;                    // the announced size; 0: not announced
  std::uint64_t received = 0;                 // bytes fully appended since the begin
};

// One slot's record behind its own mutex. A holder that leaves by an exception while it holds
// the lock may have changed the record half-way, so it poisons the slot: every later lock of
// that slot fails with "state poisoned". An error the holder returns (a failed write) does not:
// the record is only changed after the work it describes has succeeded.
class GuardedSlot {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock();
    DownloadSlot& operator*() const { return owner_->data_; }
    DownloadSlot* operator->() const { return &owner_->data_; }

   private:
    friend class GuardedSlot;
    explicit Lock(GuardedSlot& owner);
    GuardedSlot* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  GuardedSlot() = default;
  // Managed state is registered by value before any command runs; nothing is moved after.
  GuardedSlot(GuardedSlot&&) noexcept {}
  GuardedSlot& operator=(GuardedSlot&&) = delete;

  std::expected<Lock, std::string> lock();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  DownloadSlot data_;
};

// A new empty file for the slot in its folder of the temporary folder; answers its path as text.
shell::Result<std::string> begin_download(GuardedSlot& slot, std::string_view folder,
                                          std::string_view filename,
                                          std::optional<std::uint64_t> total);

struct ChunkResult {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};
// Decodes data and appends it to the slot's file; answers the new `received` (and `total`).
// Bad base64 is answered before the slot is looked at; a chunk whose write fails leaves the
// file as it was.
shell::Result<ChunkResult> append_chunk(GuardedSlot& slot, std::string_view data);

// Empties the slot and deletes its file, if any.
shell::Result<void> cancel_download(GuardedSlot& slot);

// Whether a download is whole, by the rule both installs apply: a file that cannot be read, is
// empty or differs in size from `received` is incomplete; a `received` that is not the announced
// `total` is a size mismatch. Each install answers these in its own words.
enum class Completeness { kComplete, kIncomplete, kSizeMismatch };
Completeness completeness(const std::filesystem::path& file, std::uint64_t total,
                          std::uint64_t received);

// The begin and chunk commands of a slot: read their arguments from the call ("filename" and
// "total"; "data") and run begin_download / append_chunk.
shell::Result<std::string> begin_from_call(const shell::Invocation& inv, GuardedSlot& slot,
                                           std::string_view folder);
shell::Result<ChunkResult> chunk_from_call(const shell::Invocation& inv, GuardedSlot& slot);

// The slot a command takes, from the shell's managed state: S holds a GuardedSlot `slot`.
template <class S>
shell::Result<S*> slot_of(const shell::Invocation& inv) {
  S* s = inv.app != nullptr ? inv.app->state<S>() : nullptr;
  if (s == nullptr) return std::unexpected(std::string("download slot not registered"));
  return s;
}

}  // namespace vq::downloads
