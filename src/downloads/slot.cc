#include "src/downloads/slot.h"

#include <vector>

#include "platform/os/fs.h"
#include "platform/os/private_dir.h"
#include "platform/shell/args.h"
#include "platform/text/utf8.h"
#include "src/downloads/base64.h"
#include "src/downloads/installer_name.h"

namespace vq::downloads {

GuardedSlot::Lock::Lock(GuardedSlot& owner)
    : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

GuardedSlot::Lock::Lock(Lock&& other) noexcept
    : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}

GuardedSlot::Lock::~Lock() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
}

std::expected<GuardedSlot::Lock, std::string> GuardedSlot::lock() {
  Lock held(*this);
  if (poisoned_) return std::unexpected(std::string("state poisoned"));
  return held;
}

shell::Result<std::string> begin_download(GuardedSlot& slot, std::string_view folder,
                                          std::string_view filename,
                                          std::optional<std::uint64_t> total) {
  auto name = sanitize_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  auto dir = os::PrivateDir::open(os::temp_folder() / std::string(folder), true);
  if (!dir) return std::unexpected(dir.error().message);
  std::filesystem::path file = dir->path() / *name;
  // The file is made under the lock, so that it is never the one an install is just taking
  // out of the slot under the same name.
  auto held = slot.lock();
  if (!held) return std::unexpected(held.error());
  if (auto made = os::write_file(file, ""); !made) return std::unexpected(made.error().message);
  (*held)->path = file;
  (*held)->total = total.value_or(0);
  (*held)->received = 0;
  // A path is bytes; the page gets text.
  return text::lossy_utf8(file.native());
}

shell::Result<ChunkResult> append_chunk(GuardedSlot& slot, std::string_view data) {
  // Decoded whole before the slot is looked at, so bad text is answered first. The buffer is
  // reused by the thread that handles chunks: a chunk then costs no allocation.
  thread_local std::vector<std::uint8_t> decoded;
  if (!decode_base64(data, decoded)) return std::unexpected(std::string("bad base64"));
  auto held = slot.lock();
  if (!held) return std::unexpected(held.error());
  DownloadSlot& d = **held;
  if (!d.path) return std::unexpected(std::string("no download in progress"));
  // Opened and closed per chunk, under the lock, so `received` counts exactly the bytes that
  // were written in full.
  auto file = os::open_append(*d.path);
  if (!file) return std::unexpected(file.error().message);
  auto before = file->size();
  if (!before) return std::unexpected(before.error().message);
  const std::string_view bytes(reinterpret_cast<const char*>(decoded.data()), decoded.size());
  if (auto w = file->write_all(bytes); !w) {
    // Bytes of a write that failed half-way are taken back.
    (void)file->truncate(*before);
    return std::unexpected(w.error().message);
  }
  file->write_behind(*before, *before + bytes.size());
  file->close();
  d.received += bytes.size();
  return ChunkResult{d.received, d.total};
}

Completeness completeness(const std::filesystem::path& file, std::uint64_t total,
                          std::uint64_t received) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size != received) return Completeness::kIncomplete;
  if (total != 0 && total != received) return Completeness::kSizeMismatch;
  return Completeness::kComplete;
}

shell::Result<void> cancel_download(GuardedSlot& slot) {
  auto held = slot.lock();
  if (!held) return std::unexpected(held.error());
  DownloadSlot& d = **held;
  if (d.path) (void)os::remove_file(*d.path);
  d.path.reset();
  d.total = 0;
  d.received = 0;
  return {};
}

shell::Result<std::string> begin_from_call(const shell::Invocation& inv, GuardedSlot& slot,
                                           std::string_view folder) {
  auto filename = shell::arg_text(inv, "filename");
  if (!filename) return std::unexpected(filename.error());
  auto total = shell::arg_optional_count(inv, "total");
  if (!total) return std::unexpected(total.error());
  return begin_download(slot, folder, *filename, *total);
}

shell::Result<ChunkResult> chunk_from_call(const shell::Invocation& inv, GuardedSlot& slot) {
  // Read in place: the text is megabytes of base64.
  auto data = shell::arg_value(inv, "data");
  if (!data) return std::unexpected(data.error());
  if (*data != nullptr && (*data)->is_string())
    return append_chunk(slot, (*data)->get_ref<const std::string&>());
  auto text = shell::arg_text(inv, "data");  // not a string: the argument error
  if (!text) return std::unexpected(text.error());
  return append_chunk(slot, *text);
}

}  // namespace vq::downloads
