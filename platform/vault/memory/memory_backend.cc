#include "platform/vault/memory/memory_backend.h"

namespace vq::vault {

std::expected<std::optional<Blob>, std::string> MemoryBackend::read(const EntryName& name) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return std::unexpected("memory store: read refused");
  auto it = entries_.find(name.target_name);
  if (it == entries_.end()) return std::optional<Blob>();
  return std::optional<Blob>(it->second);
}

std::expected<void, std::string> MemoryBackend::write(const EntryName& name,
                                                      std::span<const std::uint8_t> blob) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return std::unexpected("memory store: write refused");
  entries_[name.target_name] = Blob(blob.begin(), blob.end());
  return {};
}

std::expected<void, std::string> MemoryBackend::remove(const EntryName& name) {
  std::lock_guard lock(mutex_);
  if (fail_removes_) return std::unexpected("memory store: delete refused");
  entries_.erase(name.target_name);
  return {};
}

void MemoryBackend::put(const std::string& target_name, Blob blob) {
  std::lock_guard lock(mutex_);
  entries_[target_name] = std::move(blob);
}

std::optional<Blob> MemoryBackend::get(const std::string& target_name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(target_name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryBackend::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void MemoryBackend::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  fail_reads_ = fail_writes_ = fail_removes_ = false;
}

void MemoryBackend::fail_reads(bool on) {
  std::lock_guard lock(mutex_);
  fail_reads_ = on;
}
void MemoryBackend::fail_writes(bool on) {
  std::lock_guard lock(mutex_);
  fail_writes_ = on;
}
void MemoryBackend::fail_removes(bool on) {
  std::lock_guard lock(mutex_);
  fail_removes_ = on;
}

}  // namespace vq::vault
