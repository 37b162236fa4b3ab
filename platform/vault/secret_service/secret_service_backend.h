// Secret Service (freedesktop.org) backend through libsecret: one item per target name in the
// default collection, with the target name, service and user name as attributes and the blob as
// a binary secret. A locked collection is never unlocked from here (that would need a prompt): it
// is reported as a failure, like an unreachable service. So is a service that does not answer
// within the call limit: each operation gives up after it, whatever D-Bus would wait.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/vault/vault.h"

namespace vq::vault {

class SecretServiceBackend final : public Backend {
 public:
  static constexpr std::chrono::milliseconds kDefaultCallLimit{4'000};

  explicit SecretServiceBackend(std::chrono::milliseconds call_limit = kDefaultCallLimit)
      : call_limit_(call_limit) {}

  std::expected<std::optional<Blob>, std::string> read(const EntryName& name) override;
  std::expected<void, std::string> write(const EntryName& name,
                                         std::span<const std::uint8_t> blob) override;
  std::expected<void, std::string> remove(const EntryName& name) override;

 private:
  // libsecret's synchronous calls share one service proxy; one call at a time keeps them simple.
  std::mutex mutex_;
  std::chrono::milliseconds call_limit_;
};

}  // namespace vq::vault
