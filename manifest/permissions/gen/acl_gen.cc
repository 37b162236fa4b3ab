// Build-time tool: reads the permission data files (the program's own command list, the
// web-view shell's command groups, the capabilities), resolves the capabilities command by
// command and writes the result as constant C++ tables (see ../tables.h).
//
//   vq_acl_gen --own commands.json --group groups/app.json ... --capability capabilities/x.json
//              --var platform_host=... --var second_host=... --var platform_domain=...
//              --out permissions_x.cc
//
// Any fault in the data stops the build with a message naming the file.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw Failure{where + ": " + what};
}

json read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  try {
    return json::parse(text.str());
  } catch (const json::exception& e) {
    fail(path, e.what());
  }
}

const json& member(const json& object, const std::string& key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) fail(where, "missing \"" + key + "\"");
  return object.at(key);
}

std::string text_of(const json& value, const std::string& where) {
  if (!value.is_string()) fail(where, "expected a string");
  return value.get<std::string>();
}

std::vector<std::string> texts_of(const json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "expected an array of strings");
  std::vector<std::string> out;
  for (const json& item : value) out.push_back(text_of(item, where));
  return out;
}

bool is_name(const std::string& name, bool allow_dash) {
  if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  return std::all_of(name.begin(), name.end(), [allow_dash](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (allow_dash && c == '-');
  });
}

std::string dashed(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

struct PermissionData {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

struct SetData {
  std::string description;
  std::vector<std::string> permissions;
};

struct ManifestData {
  std::string name;
  std::string key_prefix;  // command key = prefix + command name
  std::vector<std::string> commands;
  std::map<std::string, PermissionData> permissions;
  std::optional<SetData> default_set;
  std::map<std::string, SetData> sets;
};

// Every command of a manifest gets "allow-<d>" and "deny-<d>", d being the name with "-" for "_".
void add_command_permissions(ManifestData& manifest, const std::string& where) {
  std::set<std::string> seen;
  for (const std::string& command : manifest.commands) {
    if (!is_name(command, false)) fail(where, "bad command name \"" + command + "\"");
    if (!seen.insert(command).second) fail(where, "command \"" + command + "\" listed twice");
    manifest.permissions["allow-" + dashed(command)] = PermissionData{{command}, {}};
    manifest.permissions["deny-" + dashed(command)] = PermissionData{{}, {command}};
  }
}

SetData read_set(const json& value, const ManifestData& manifest, const std::string& where) {
  SetData set;
  if (value.contains("description")) set.description = text_of(value.at("description"), where);
  set.permissions = texts_of(member(value, "permissions", where), where);
  for (const std::string& id : set.permissions) {
    if (!manifest.permissions.contains(id) && !manifest.sets.contains(id)) {
      fail(where, "set names unknown permission \"" + id + "\"");
    }
  }
  return set;
}

ManifestData read_own(const std::string& path) {
  const json doc = read_json(path);
  ManifestData manifest;
  manifest.name = text_of(member(doc, "manifest", path), path);
  if (!is_name(manifest.name, true)) fail(path, "bad manifest name");
  manifest.commands = texts_of(member(doc, "commands", path), path);
  add_command_permissions(manifest, path);
  return manifest;
}

ManifestData read_group(const std::string& path) {
  const json doc = read_json(path);
  const std::string group = text_of(member(doc, "group", path), path);
  if (!is_name(group, true)) fail(path, "bad group name");
  ManifestData manifest;
  manifest.name = "shell:" + group;
  manifest.key_prefix = "shell:" + group + "|";
  manifest.commands = texts_of(member(doc, "commands", path), path);
  add_command_permissions(manifest, path);
  if (doc.contains("sets")) {
    for (const auto& [id, value] : doc.at("sets").items()) {
      if (!is_name(id, true) || id == "default") fail(path, "bad set name \"" + id + "\"");
      manifest.sets[id] = read_set(value, manifest, path);
    }
  }
  if (doc.contains("default")) manifest.default_set = read_set(doc.at("default"), manifest, path);
  return manifest;
}

std::string substitute(const std::string& pattern, const std::map<std::string, std::string>& vars,
                       const std::string& where) {
  std::string out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    if (open == std::string::npos) {
      out += pattern.substr(at);
      break;
    }
    const std::size_t close = pattern.find('}', open);
    if (close == std::string::npos) fail(where, "unclosed \"{\" in \"" + pattern + "\"");
    const std::string name = pattern.substr(open + 1, close - open - 1);
    const auto found = vars.find(name);
    if (found == vars.end()) fail(where, "no value given for {" + name + "}");
    out += pattern.substr(at, open - at) + found->second;
    at = close + 1;
  }
  return out;
}

// Host values come from the build settings; keep them to what a host name can be, so that a
// stray value cannot widen a pattern.
bool is_host_value(const std::string& value) {
  if (value.empty() || value.front() == '.' || value.back() == '.') return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

struct Entry {
  int remote = -1;  // index into the URL pattern pool; -1: local
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const Entry&) const = default;
};

struct Resolved {
  std::map<std::string, std::vector<Entry>> allowed;
  std::map<std::string, std::vector<Entry>> denied;
  std::vector<std::string> url_patterns;
};

int url_pattern_index(Resolved& resolved, const std::string& pattern) {
  const auto found = std::find(resolved.url_patterns.begin(), resolved.url_patterns.end(), pattern);
  if (found != resolved.url_patterns.end()) {
    return static_cast<int>(found - resolved.url_patterns.begin());
  }
  resolved.url_patterns.push_back(pattern);
  return static_cast<int>(resolved.url_patterns.size() - 1);
}

// A set stands for its members (which may themselves be sets of the same manifest).
void expand(const ManifestData& manifest, const std::string& id, std::vector<std::string>& out,
            std::set<std::string>& open, const std::string& where) {
  const SetData* set = nullptr;
  if (id == "default" && manifest.default_set) set = &*manifest.default_set;
  if (const auto found = manifest.sets.find(id); found != manifest.sets.end()) set = &found->second;
  if (set == nullptr) {
    if (!manifest.permissions.contains(id)) {
      fail(where, "unknown permission \"" + id + "\" of manifest \"" + manifest.name + "\"");
    }
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return;
  }
  if (!open.insert(id).second) fail(where, "permission set \"" + id + "\" contains itself");
  for (const std::string& member_id : set->permissions)
    expand(manifest, member_id, out, open, where);
  open.erase(id);
}

void resolve_capability(const std::string& path, const std::vector<ManifestData>& manifests,
                        const std::map<std::string, std::string>& vars, Resolved& resolved) {
  const json doc = read_json(path);
  const json& local_value = member(doc, "local", path);
  if (!local_value.is_boolean()) fail(path, "\"local\" must be true or false");
  const bool local = local_value.get<bool>();
  std::vector<int> remotes;
  for (const std::string& pattern : texts_of(member(doc, "remote", path), path)) {
    const std::string expanded = substitute(pattern, vars, path);
    if (expanded.find("://") == std::string::npos) fail(path, "bad remote pattern " + expanded);
    remotes.push_back(url_pattern_index(resolved, expanded));
  }
  const std::vector<std::string> windows = texts_of(member(doc, "windows", path), path);
  const std::vector<std::string> webviews = texts_of(member(doc, "webviews", path), path);
  if (windows.empty() && webviews.empty()) fail(path, "grants no window and no web view");

  std::vector<Entry> grants;
  if (local) grants.push_back(Entry{-1, windows, webviews});
  for (int remote : remotes) grants.push_back(Entry{remote, windows, webviews});

  // Permissions named twice (directly or through sets) count once.
  std::vector<std::pair<const ManifestData*, std::string>> granted;
  for (const std::string& reference : texts_of(member(doc, "permissions", path), path)) {
    const std::size_t colon = reference.rfind(':');
    const std::string manifest_name =
        colon == std::string::npos ? manifests.front().name : reference.substr(0, colon);
    const std::string id = colon == std::string::npos ? reference : reference.substr(colon + 1);
    const auto manifest =
        std::find_if(manifests.begin(), manifests.end(),
                     [&](const ManifestData& m) { return m.name == manifest_name; });
    if (manifest == manifests.end()) fail(path, "unknown manifest in \"" + reference + "\"");
    std::vector<std::string> ids;
    std::set<std::string> open;
    expand(*manifest, id, ids, open, path);
    for (const std::string& permission_id : ids) {
      std::pair<const ManifestData*, std::string> item{&*manifest, permission_id};
      if (std::find(granted.begin(), granted.end(), item) == granted.end()) granted.push_back(item);
    }
  }
  for (const auto& [manifest, id] : granted) {
    const PermissionData& permission = manifest->permissions.at(id);
    for (const std::string& command : permission.allowed) {
      auto& list = resolved.allowed[manifest->key_prefix + command];
      list.insert(list.end(), grants.begin(), grants.end());
    }
    for (const std::string& command : permission.denied) {
      auto& list = resolved.denied[manifest->key_prefix + command];
      list.insert(list.end(), grants.begin(), grants.end());
    }
  }
}

// ---- output -------------------------------------------------------------------------------

std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + "\"";
}

std::string range(std::size_t first, std::size_t count) {
  if (first + count > 0xffff) throw Failure{"tables too large for 16-bit ranges"};
  return "{" + std::to_string(first) + ", " + std::to_string(count) + "}";
}

// Appends `list` to `pool` unless the same run is already there; gives the run's range.
template <typename T>
std::string pooled(std::vector<T>& pool, const std::vector<T>& list) {
  if (list.empty()) return range(0, 0);
  for (std::size_t i = 0; i + list.size() <= pool.size(); ++i) {
    if (std::equal(list.begin(), list.end(), pool.begin() + static_cast<std::ptrdiff_t>(i))) {
      return range(i, list.size());
    }
  }
  const std::size_t first = pool.size();
  pool.insert(pool.end(), list.begin(), list.end());
  return range(first, list.size());
}

std::size_t index_in(std::vector<std::string>& pool, const std::string& item) {
  const auto found = std::find(pool.begin(), pool.end(), item);
  if (found != pool.end()) return static_cast<std::size_t>(found - pool.begin());
  pool.push_back(item);
  return pool.size() - 1;
}

template <typename T>
void write_array(std::ostream& out, const std::string& type, const std::string& name,
                 const std::vector<T>& items) {
  out << "constexpr std::array<" << type << ", " << items.size() << "> " << name << "{{\n";
  for (const T& item : items) out << "    " << item << ",\n";
  out << "}};\n\n";
}

std::vector<std::string> literals(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) out.push_back(literal(text) + "sv");
  return out;
}

std::string generate(const std::vector<ManifestData>& manifests, Resolved& resolved) {
  std::vector<std::string> manifest_names;
  for (const ManifestData& m : manifests) manifest_names.push_back(m.name);

  std::vector<std::string> names;
  std::vector<std::string> permission_rows;
  std::vector<std::string> set_rows;
  for (std::size_t m = 0; m < manifests.size(); ++m) {
    for (const auto& [id, permission] : manifests[m].permissions) {
      permission_rows.push_back("{" + std::to_string(m) + ", " + literal(id) + "sv, " +
                                pooled(names, permission.allowed) + ", " +
                                pooled(names, permission.denied) + "}");
    }
    const auto set_row = [&](const std::string& id, const SetData& set, bool is_default) {
      set_rows.push_back("{" + std::to_string(m) + ", " + literal(id) + "sv, " +
                         literal(set.description) + "sv, " + pooled(names, set.permissions) + ", " +
                         (is_default ? "true" : "false") + "}");
    };
    if (manifests[m].default_set) set_row("default", *manifests[m].default_set, true);
    for (const auto& [id, set] : manifests[m].sets) set_row(id, set, false);
  }

  std::vector<std::string> label_patterns;
  std::vector<std::size_t> label_lists;
  std::vector<std::string> entry_rows;
  std::vector<std::size_t> entry_lists;
  std::vector<Entry> distinct_entries;
  const auto key_rows = [&](const std::map<std::string, std::vector<Entry>>& grants) {
    std::vector<std::string> rows;
    for (const auto& [key, entries] : grants) {
      std::vector<std::size_t> indexes;
      for (const Entry& entry : entries) {
        auto found = std::find(distinct_entries.begin(), distinct_entries.end(), entry);
        if (found == distinct_entries.end()) {
          const auto label_range = [&](const std::vector<std::string>& labels) {
            std::vector<std::size_t> list;
            for (const std::string& label : labels) list.push_back(index_in(label_patterns, label));
            return pooled(label_lists, list);
          };
          entry_rows.push_back("{" + std::to_string(entry.remote) + ", " +
                               label_range(entry.windows) + ", " + label_range(entry.webviews) +
                               "}");
          distinct_entries.push_back(entry);
          found = distinct_entries.end() - 1;
        }
        indexes.push_back(static_cast<std::size_t>(found - distinct_entries.begin()));
      }
      rows.push_back("{" + literal(key) + "sv, " + pooled(entry_lists, indexes) + "}");
    }
    return rows;
  };
  const std::vector<std::string> allowed_rows = key_rows(resolved.allowed);
  const std::vector<std::string> denied_rows = key_rows(resolved.denied);

  std::vector<std::string> own_commands = manifests.front().commands;
  std::sort(own_commands.begin(), own_commands.end());
  std::vector<std::string> platform_keys;
  for (std::size_t m = 1; m < manifests.size(); ++m) {
    for (const std::string& command : manifests[m].commands) {
      platform_keys.push_back(manifests[m].key_prefix + command);
    }
  }
  std::sort(platform_keys.begin(), platform_keys.end());

  const auto numbers = [](const std::vector<std::size_t>& values) {
    std::vector<std::string> out;
    for (std::size_t v : values) out.push_back(std::to_string(v));
    return out;
  };

  std::ostringstream out;
  out << "// Generated by vq_acl_gen from manifest/permissions/. Do not edit.\n\n"
         "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
         "#include \"manifest/permissions/tables.h\"\n\n"
         "namespace vq::manifest::tables {\n\nnamespace {\n\n"
         "using namespace std::string_view_literals;\n\n";
  write_array(out, "std::string_view", "kManifests", literals(manifest_names));
  write_array(out, "std::string_view", "kNames", literals(names));
  write_array(out, "PermissionRow", "kPermissions", permission_rows);
  write_array(out, "SetRow", "kSets", set_rows);
  write_array(out, "std::string_view", "kLabelPatterns", literals(label_patterns));
  write_array(out, "std::string_view", "kUrlPatterns", literals(resolved.url_patterns));
  write_array(out, "std::uint16_t", "kLabelLists", numbers(label_lists));
  write_array(out, "EntryRow", "kEntries", entry_rows);
  write_array(out, "std::uint16_t", "kEntryLists", numbers(entry_lists));
  write_array(out, "KeyRow", "kAllowed", allowed_rows);
  write_array(out, "KeyRow", "kDenied", denied_rows);
  write_array(out, "std::string_view", "kOwnCommands", literals(own_commands));
  write_array(out, "std::string_view", "kPlatformKeys", literals(platform_keys));
  out << "}  // namespace\n\n"
         "constinit const Tables kTables{\n"
         "    "
      << literal(manifests.front().name)
      << "sv, kManifests, kNames, kPermissions, kSets, kLabelPatterns, kUrlPatterns,\n"
         "    kLabelLists, kEntries, kEntryLists, kAllowed, kDenied, kOwnCommands, "
         "kPlatformKeys};\n\n"
         "}  // namespace vq::manifest::tables\n";
  return out.str();
}

int run(int argc, char** argv) {
  std::string own_path, out_path;
  std::vector<std::string> group_paths, capability_paths;
  std::map<std::string, std::string> vars;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) throw Failure{"missing value after " + flag};
    const std::string value = argv[++i];
    if (flag == "--own") {
      own_path = value;
    } else if (flag == "--group") {
      group_paths.push_back(value);
    } else if (flag == "--capability") {
      capability_paths.push_back(value);
    } else if (flag == "--out") {
      out_path = value;
    } else if (flag == "--var") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos) throw Failure{"--var needs name=value"};
      const std::string host = value.substr(eq + 1);
      if (!is_host_value(host)) throw Failure{"not a host name: " + value};
      vars[value.substr(0, eq)] = host;
    } else {
      throw Failure{"unknown option " + flag};
    }
  }
  if (own_path.empty() || out_path.empty()) throw Failure{"--own and --out are required"};

  std::vector<ManifestData> manifests{read_own(own_path)};  // the program's own comes first
  for (const std::string& path : group_paths) {
    manifests.push_back(read_group(path));
    for (std::size_t i = 0; i + 1 < manifests.size(); ++i) {
      if (manifests[i].name == manifests.back().name) fail(path, "group defined twice");
    }
  }
  std::sort(manifests.begin() + 1, manifests.end(),
            [](const ManifestData& a, const ManifestData& b) { return a.name < b.name; });
  Resolved resolved;
  for (const std::string& path : capability_paths)
    resolve_capability(path, manifests, vars, resolved);

  const std::string text = generate(manifests, resolved);
  std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw Failure{out_path + ": cannot be written"};
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << "vq_acl_gen: " << failure.message << "\n";
  } catch (const std::exception& e) {
    std::cerr << "vq_acl_gen: " << e.what() << "\n";
  }
  return 1;
}
