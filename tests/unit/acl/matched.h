// Test helper: which of a key's entries an access check matched, by position.
#pragma once

#include <optional>
#include <vector>

#include "platform/shell/acl.h"

namespace vq::shell::testing {

// Positions of `matched` within `entries`; nothing when the call was refused.
inline std::optional<std::vector<int>> positions(
    const std::expected<std::vector<const AccessEntry*>, std::string>& matched,
    const std::vector<AccessEntry>& entries) {
  if (!matched) return std::nullopt;
  std::vector<int> out;
  for (const AccessEntry* entry : *matched) out.push_back(static_cast<int>(entry - entries.data()));
  return out;
}

}  // namespace vq::shell::testing
