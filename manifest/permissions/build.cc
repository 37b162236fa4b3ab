#include <string>
#include <utility>
#include <vector>

#include "manifest/permissions/permissions.h"
#include "manifest/permissions/tables.h"
#include "platform/os/fatal.h"

namespace vq::manifest {

namespace {

using tables::kTables;
using tables::Range;

template <typename T>
std::span<const T> slice(std::span<const T> pool, Range range) {
  return pool.subspan(range.first, range.count);
}

std::vector<std::string> names(Range range) {
  std::vector<std::string> out;
  for (std::string_view name : slice(kTables.names, range)) out.emplace_back(name);
  return out;
}

std::vector<shell::LabelPattern> labels(const std::vector<shell::LabelPattern>& compiled,
                                        Range range) {
  std::vector<shell::LabelPattern> out;
  for (std::uint16_t i : slice(kTables.label_lists, range)) out.push_back(compiled[i]);
  return out;
}

void add_grants(shell::CommandGrants& grants, std::span<const tables::KeyRow> rows,
                const std::vector<shell::AccessEntry>& entries) {
  for (const tables::KeyRow& row : rows) {
    std::vector<shell::AccessEntry>& list = grants[std::string(row.key)];
    for (std::uint16_t i : slice(kTables.entry_lists, row.entries)) list.push_back(entries[i]);
  }
}

}  // namespace

vq::shell::Permissions build_permissions() {
  shell::Permissions out;
  for (std::string_view name : kTables.manifests) out.manifests.try_emplace(std::string(name));
  for (const tables::PermissionRow& row : kTables.permissions) {
    shell::Permission permission{std::string(row.identifier), names(row.allowed),
                                 names(row.denied)};
    shell::PermissionManifest& manifest =
        out.manifests[std::string(kTables.manifests[row.manifest])];
    manifest.permissions.emplace(permission.identifier, std::move(permission));
  }
  for (const tables::SetRow& row : kTables.sets) {
    shell::PermissionSet set{std::string(row.identifier), std::string(row.description),
                             names(row.permissions)};
    shell::PermissionManifest& manifest =
        out.manifests[std::string(kTables.manifests[row.manifest])];
    if (row.is_default) {
      manifest.default_set = std::move(set);
    } else {
      manifest.sets.emplace(set.identifier, std::move(set));
    }
  }

  // Each distinct pattern is compiled once; the entries that hold it share the compiled form.
  std::vector<shell::LabelPattern> label_patterns;
  for (std::string_view text : kTables.label_patterns) label_patterns.emplace_back(text);
  std::vector<shell::UrlPattern> url_patterns;
  for (std::string_view text : kTables.url_patterns) {
    auto compiled = shell::UrlPattern::compile(text);
    if (!compiled) vq::os::fatal(compiled.error());
    url_patterns.push_back(std::move(*compiled));
  }
  std::vector<shell::AccessEntry> entries;
  for (const tables::EntryRow& row : kTables.entries) {
    shell::AccessEntry entry;
    if (row.remote >= 0) entry.remote = url_patterns[static_cast<std::size_t>(row.remote)];
    entry.windows = labels(label_patterns, row.windows);
    entry.webviews = labels(label_patterns, row.webviews);
    entries.push_back(std::move(entry));
  }
  add_grants(out.allow.allowed, kTables.allowed, entries);
  add_grants(out.allow.denied, kTables.denied, entries);
  return out;
}

std::string_view own_manifest_name() { return kTables.own_manifest; }

std::span<const std::string_view> own_command_names() { return kTables.own_commands; }

std::span<const std::string_view> platform_command_keys() { return kTables.platform_keys; }

}  // namespace vq::manifest
