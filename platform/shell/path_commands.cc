// The path group: pure text operations on "/"-separated paths, plus the base folders.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/shell/app.h"
#include "platform/shell/args.h"
#include "platform/shell/command_groups.h"

namespace vq::shell {

namespace {

// Works on the text alone and never looks at the disk, so a ".." after a symbolic link simply
// removes the link's name. "a/./b//../c" collects a and b, drops b at "..", adds c and gives
// "a/c".
std::string normalize_path(std::string_view path) {
  bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // With <=, an empty path or one ending in "/" gets a last, empty part, which is skipped; i then
  // becomes size + 1 and ends the loop.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // A ".." that was kept can't be cancelled by the next, so "../../a" stays whole. At the root
      // there is nothing above, so "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Only a relative path can end up empty: "a/.." gives ".", while "/a/.." still has its "/".
  return out.empty() ? "." : out;
}

// The outer result carries a lookup error and the inner one tells whether the key is there, hence
// two checks before the value is read. One item that isn't a string fails the whole list; an empty
// array is accepted.
Result<std::vector<std::string>> text_list(Invocation& inv, const char* key) {
  auto v = arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_key_error(inv, key));
  if (!(*v)->is_array()) return std::unexpected(type_error(inv, key, **v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : **v) {
    if (!item.is_string()) return std::unexpected(type_error(inv, key, item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A later piece with a leading "/" doesn't restart the path, unlike in path_resolve: "/a" and "/b"
// give "/a/b". No pieces give ".".
void path_join(Invocation& inv) {
  auto parts = text_list(inv, "paths");
  if (!parts) return inv.reply.fail(parts.error());
  std::string joined;
  for (const auto& p : *parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  inv.reply.ok(normalize_path(joined));
}

// Pieces are applied left to right from the process's working directory, and an absolute one
// discards what came before: "a", "/b", "../c" end as "/b/../c", which is "/c".
void path_resolve(Invocation& inv) {
  auto parts = text_list(inv, "paths");
  if (!parts) return inv.reply.fail(parts.error());
  std::string acc = std::filesystem::current_path().string();
  for (const auto& p : *parts) {
    if (p.starts_with('/'))
      acc = p;
    else if (!p.empty())
      acc += "/" + p;
  }
  inv.reply.ok(normalize_path(acc));
}

void path_normalize(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  inv.reply.ok(normalize_path(*p));
}

// The result is a view into p's text, so the caller must keep that text alive. "a/b//" gives "b";
// "/" keeps its one slash and gives an empty name.
std::string_view base_name(std::string_view p) {
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

void path_basename(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  auto ext = arg_optional_text(inv, "ext");
  if (!ext) return inv.reply.fail(ext.error());
  std::string base(base_name(*p));
  // The ending is compared as plain text, dot included: "a.txt" loses ".txt" to become "a", but
  // with "txt" it becomes "a.". A name equal to ext is kept, so the result isn't emptied.
  if (*ext && !(*ext)->empty() && base.ends_with(**ext) && base != **ext)
    base.resize(base.size() - (*ext)->size());
  inv.reply.ok(base);
}

void path_dirname(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  std::string_view s = *p;
  while (s.size() > 1 && s.ends_with('/')) s.remove_suffix(1);
  // Trailing slashes are gone by now, so "/a/b/" gives "/a". A slash at index 0 is the root itself
  // and must be kept: "/a" gives "/".
  auto slash = s.rfind('/');
  if (slash == std::string_view::npos) return inv.reply.ok(".");
  inv.reply.ok(slash == 0 ? std::string("/") : std::string(s.substr(0, slash)));
}

void path_extname(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  std::string_view base = base_name(*p);
  auto dot = base.rfind('.');
  // The extension comes without its dot: "a.tar.gz" gives "gz". A dot at index 0 marks a hidden
  // file, so ".profile" has none.
  inv.reply.ok(dot == std::string_view::npos || dot == 0 ? std::string()
                                                         : std::string(base.substr(dot + 1)));
}

void path_is_absolute(Invocation& inv) {
  auto p = arg_text(inv, "path");
  if (!p) return inv.reply.fail(p.error());
  inv.reply.ok(p->starts_with('/'));
}

void path_resolve_directory(Invocation& inv) {
  auto dir = arg_text(inv, "directory");
  if (!dir) return inv.reply.fail(dir.error());
  const std::string& id = inv.app->context().config.identifier;
  const std::string home = os::get_env("HOME").value_or("");
  std::string out;
  if (*dir == "home")
    out = home;
  else if (*dir == "temp")
    out = os::get_env("TMPDIR").value_or("/tmp");
  else if (*dir == "config")
    out = os::xdg_dir(os::XdgDir::kConfig, home);
  else if (*dir == "data")
    out = os::xdg_dir(os::XdgDir::kData, home);
  else if (*dir == "cache")
    out = os::xdg_dir(os::XdgDir::kCache, home);
  else if (*dir == "app_config")
    out = os::xdg_dir(os::XdgDir::kConfig, home) + "/" + id;
  else if (*dir == "app_data")
    out = os::xdg_dir(os::XdgDir::kData, home) + "/" + id;
  else if (*dir == "app_cache")
    out = os::xdg_dir(os::XdgDir::kCache, home) + "/" + id;
  else
    return inv.reply.fail("unknown directory: " + *dir);
  // Without a value for HOME, "home" arrives here empty and is answered as an error.
  if (out.empty()) return inv.reply.fail("unknown path");
  inv.reply.ok(out);
}

constexpr PlatformCommand kCommands[] = {
    {"shell:path|basename", &path_basename},
    {"shell:path|dirname", &path_dirname},
    {"shell:path|extname", &path_extname},
    {"shell:path|is_absolute", &path_is_absolute},
    {"shell:path|join", &path_join},
    {"shell:path|normalize", &path_normalize},
    {"shell:path|resolve", &path_resolve},
    {"shell:path|resolve_directory", &path_resolve_directory},
};

}  // namespace

// The table has static storage, so the span stays valid after the return.
std::span<const PlatformCommand> path_commands() { return kCommands; }

}  // namespace vq::shell
