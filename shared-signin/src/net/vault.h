// The shared record's credential: its fixed identity, which the makers' other desktop programs
// share, and the UTF-16 little-endian encoding of its secret. Encoding rules and limits live here
// so that every backend of platform/vault shares them.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vault/vault.h"

namespace vq::signin {

inline constexpr std::string_view VAULT_SERVICE = "ir.varqo.desktop.signin";
inline constexpr std::string_view kVaultUser = "shared";
// The secret holds at most this many UTF-16 code units (2560 bytes).
inline constexpr std::size_t kVaultMaxUnits = 1280;

struct VaultTarget {
  std::string service;
  std::string user;
};

VaultTarget vault_target();

// The credential's names as the store sees them. The target name is the user, a full stop and
// the service.
struct VaultEntry {
  std::string target_name;
  std::string user_name;
  std::string service;
  std::string alias;
  std::string comment;
};

// Forms the names and checks the store's name limits; it does not touch the store.
std::expected<VaultEntry, std::string> open_vault_entry(const VaultTarget& target);

// The stored text in store; nothing when there is no entry. An odd-sized secret or one that is
// not valid UTF-16 (an unpaired surrogate) is a failure, not a missing entry.
std::expected<std::optional<std::string>, std::string> vault_read(vault::Backend& store,
                                                                  const VaultEntry& entry);

// Stores text (UTF-8) as the entry's secret, replacing any earlier one. A text of more than
// kVaultMaxUnits UTF-16 units is refused before the store is called.
std::expected<void, std::string> vault_write(vault::Backend& store, const VaultTarget& target,
                                             std::string_view text);

// Removes the entry; a missing entry is success.
std::expected<void, std::string> vault_delete(vault::Backend& store, const VaultTarget& target);

}  // namespace vq::signin
