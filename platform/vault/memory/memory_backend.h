// In-memory credential store for unit tests, with switches that make an operation fail the way an
// unusable system store would.
#pragma once

#include <map>
#include <mutex>

#include "platform/vault/vault.h"

namespace vq::vault {

class MemoryBackend final : public Backend {
 public:
  std::expected<std::optional<Blob>, std::string> read(const EntryName& name) override;
  std::expected<void, std::string> write(const EntryName& name,
                                         std::span<const std::uint8_t> blob) override;
  std::expected<void, std::string> remove(const EntryName& name) override;

  // Direct access that bypasses the failure switches, for arranging and checking a test.
  void put(const std::string& target_name, Blob blob);
  std::optional<Blob> get(const std::string& target_name) const;
  std::size_t size() const;
  void clear();

  void fail_reads(bool on);
  void fail_writes(bool on);
  void fail_removes(bool on);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Blob> entries_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  bool fail_removes_ = false;
};

}  // namespace vq::vault
