// Secret Service (freedesktop.org) backend through libsecret: one item per target name in the
// default collection, with the target name, service and user name as attributes and the blob as
// a binary secret. A locked collection is never unlocked from here (that would need a prompt): it
// is reported as a failure, like an unreachable service.
#pragma once

#include <mutex>

#include "platform/vault/vault.h"

namespace vq::vault {

class SecretServiceBackend final : public Backend {
 public:
  std::expected<std::optional<Blob>, std::string> read(const EntryName& name) override;
  std::expected<void, std::string> write(const EntryName& name,
                                         std::span<const std::uint8_t> blob) override;
  std::expected<void, std::string> remove(const EntryName& name) override;

 private:
  // libsecret's synchronous calls share one service proxy; one call at a time keeps them simple.
  std::mutex mutex_;
};

}  // namespace vq::vault
