#include "src/tovrin/slots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/os/fs.h"
#include "platform/os/private_dir.h"
#include "platform/shell/args.h"
#include "src/tovrin/base64.h"
#include "src/tovrin/installer_name.h"
#include "src/tovrin/path_text.h"

namespace vq::tovrin {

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

void register_download_slots(shell::App& app) {
  app.manage(UpdateSlot{});
  app.manage(TovrinSlot{});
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
  return path_text(file);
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

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return p >= 100.0 ? 100 : static_cast<std::int32_t>(p);
}

std::string progress_payload(const UpdateProgress& progress) {
  std::string out;
  out.reserve(128);
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "{\"received\":%llu,\"total\":%llu,\"percent\":%d}",
                        static_cast<unsigned long long>(progress.received),
                        static_cast<unsigned long long>(progress.total), progress.percent);
  out.append(buf, static_cast<std::size_t>(n));
  return out;
}

shell::Result<void> emit_update_progress(shell::App& app, const UpdateProgress& progress) {
  app.emit_json_text(kProgressEvent, progress_payload(progress));
  return {};
}

namespace {

void answer(shell::Invocation& inv, shell::Result<shell::Json> r) { inv.reply.send(std::move(r)); }

template <class S>
void begin_command(shell::Invocation& inv, std::string_view folder) {
  auto slot = slot_of<S>(inv);
  if (!slot) return answer(inv, std::unexpected(slot.error()));
  auto filename = shell::arg_text(inv, "filename");
  if (!filename) return answer(inv, std::unexpected(filename.error()));
  auto total = shell::arg_optional_count(inv, "total");
  if (!total) return answer(inv, std::unexpected(total.error()));
  auto r = begin_download((*slot)->slot, folder, *filename, *total);
  if (!r) return answer(inv, std::unexpected(r.error()));
  answer(inv, shell::Json(std::move(*r)));
}

template <class S>
shell::Result<ChunkResult> chunk_command(shell::Invocation& inv) {
  auto slot = slot_of<S>(inv);
  if (!slot) return std::unexpected(slot.error());
  // Read in place: the text is megabytes of base64.
  auto data = shell::arg_value(inv, "data");
  if (!data) return std::unexpected(data.error());
  if (*data != nullptr && (*data)->is_string())
    return append_chunk((*slot)->slot, (*data)->get_ref<const std::string&>());
  auto text = shell::arg_text(inv, "data");  // not a string: the argument error
  if (!text) return std::unexpected(text.error());
  return append_chunk((*slot)->slot, *text);
}

}  // namespace

void varqo_update_begin(shell::Invocation& inv) { begin_command<UpdateSlot>(inv, kUpdateFolder); }
void varqo_tovrin_begin(shell::Invocation& inv) { begin_command<TovrinSlot>(inv, kTovrinFolder); }

void varqo_update_chunk(shell::Invocation& inv) {
  auto r = chunk_command<UpdateSlot>(inv);
  if (!r) return answer(inv, std::unexpected(r.error()));
  // Sent with the slot's lock released; a failure to send changes nothing.
  (void)emit_update_progress(*inv.app,
                             {r->received, r->total, update_percent(r->received, r->total)});
  answer(inv, shell::Json(r->received));
}

void varqo_tovrin_chunk(shell::Invocation& inv) {
  auto r = chunk_command<TovrinSlot>(inv);
  if (!r) return answer(inv, std::unexpected(r.error()));
  answer(inv, shell::Json(r->received));
}

void varqo_tovrin_cancel(shell::Invocation& inv) {
  auto slot = slot_of<TovrinSlot>(inv);
  if (!slot) return answer(inv, std::unexpected(slot.error()));
  auto r = cancel_download((*slot)->slot);
  if (!r) return answer(inv, std::unexpected(r.error()));
  answer(inv, shell::Json(nullptr));
}

}  // namespace vq::tovrin
