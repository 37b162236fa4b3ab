// The resolved permission data as the generator writes it: flat constant tables that
// build_permissions() turns into the shell's types. Lists are ranges into shared pools, so that
// every distinct pattern is stored, and later compiled, once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vq::manifest::tables {

struct Range {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
};

struct PermissionRow {
  std::uint16_t manifest = 0;  // index into Tables::manifests
  std::string_view identifier;
  Range allowed;  // into Tables::names
  Range denied;   // into Tables::names
};

struct SetRow {
  std::uint16_t manifest = 0;
  std::string_view identifier;
  std::string_view description;
  Range permissions;  // into Tables::names
  bool is_default = false;
};

struct EntryRow {
  std::int16_t remote = -1;  // index into Tables::url_patterns; -1: local pages
  Range windows;             // into Tables::label_lists
  Range webviews;            // into Tables::label_lists
};

struct KeyRow {
  std::string_view key;
  Range entries;  // into Tables::entry_lists
};

struct Tables {
  std::string_view own_manifest;
  std::span<const std::string_view> manifests;
  std::span<const std::string_view> names;
  std::span<const PermissionRow> permissions;
  std::span<const SetRow> sets;
  std::span<const std::string_view> label_patterns;
  std::span<const std::string_view> url_patterns;
  std::span<const std::uint16_t> label_lists;  // indexes into label_patterns
  std::span<const EntryRow> entries;
  std::span<const std::uint16_t> entry_lists;       // indexes into entries
  std::span<const KeyRow> allowed;                  // sorted by key
  std::span<const KeyRow> denied;                   // sorted by key
  std::span<const std::string_view> own_commands;   // sorted
  std::span<const std::string_view> platform_keys;  // sorted
};

extern const Tables kTables;

}  // namespace vq::manifest::tables
