// The two download slots: a page announces a file, sends its bytes as base64 chunks, and an
// install command takes it from there.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace vq::tovrin {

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

// Managed state of the shell, one of each, registered by the setup step.
struct UpdateSlot {
  GuardedSlot slot;
};
struct TovrinSlot {
  GuardedSlot slot;
};
void register_download_slots(shell::App& app);

inline constexpr std::string_view kUpdateFolder = "varqo-update";
inline constexpr std::string_view kTovrinFolder = "varqo-tovrin";
inline constexpr std::string_view kProgressEvent = "varqo://update-progress";

// The begin of either slot: a new empty file in the slot's folder; answers its path as text.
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

// Whether a download is whole, by the rule both installs apply: a file that cannot be read, is
// empty or differs in size from `received` is incomplete; a `received` that is not the announced
// `total` is a size mismatch. Each install answers these in its own words.
enum class Completeness { kComplete, kIncomplete, kSizeMismatch };
Completeness completeness(const std::filesystem::path& file, std::uint64_t total,
                          std::uint64_t received);

// Empties the slot and deletes its file, if any.
shell::Result<void> cancel_download(GuardedSlot& slot);

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = 0;
};
// -1 when nothing was announced; else the rounded percentage (halves away from zero), at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
// {"received":R,"total":T,"percent":P}, in that order, without blanks.
std::string progress_payload(const UpdateProgress& progress);
shell::Result<void> emit_update_progress(shell::App& app, const UpdateProgress& progress);

// The five page commands: read their arguments from the call and answer it.
void varqo_update_begin(shell::Invocation& inv);
void varqo_update_chunk(shell::Invocation& inv);
void varqo_tovrin_begin(shell::Invocation& inv);
void varqo_tovrin_chunk(shell::Invocation& inv);
void varqo_tovrin_cancel(shell::Invocation& inv);

// The slot a command takes, from the shell's managed state.
template <class S>
shell::Result<S*> slot_of(const shell::Invocation& inv) {
  S* s = inv.app != nullptr ? inv.app->state<S>() : nullptr;
  if (s == nullptr) return std::unexpected(std::string("download slot not registered"));
  return s;
}

}  // namespace vq::tovrin
