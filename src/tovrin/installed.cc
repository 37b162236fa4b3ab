#include "src/tovrin/installed.h"

#include <vector>

#include "platform/os/process.h"
#include "platform/text/utf8.h"

namespace vq::tovrin {

namespace {

// Drops every leading U+FEFF, then Unicode white space at both ends.
std::string_view trim_output(std::string_view output) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (output.starts_with(kBom)) output.remove_prefix(kBom.size());
  return text::trim_white_space(output);
}

bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

// Length of the component at the start of path: up to its first separator.
std::size_t component_length(std::string_view path, bool verbatim) {
  std::size_t i = 0;
  while (i < path.size() && !is_separator(path[i], verbatim)) ++i;
  return i;
}

bool is_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

struct Prefix {
  std::size_t length = 0;
  bool verbatim = false;
  bool disk = false;  // "C:": a root separator may follow, or the path is drive-relative
};

// The Windows path prefix: "\\?\UNC\server\share", "\\?\C:", "\\?\name", "\\.\name",
// "\\server\share" or "C:". "/" stands for "\" in the prefix's markers, except that a
// verbatim prefix must be written with "\" only.
Prefix parse_prefix(std::string_view p) {
  auto sep = [&](std::size_t i) { return i < p.size() && (p[i] == '\\' || p[i] == '/'); };
  if (sep(0) && sep(1)) {
    const std::string_view rest = p.substr(2);
    if (rest.size() >= 2 && rest[0] == '?' && sep(3) && p.substr(0, 4) == "\\\\?\\") {
      const std::string_view v = p.substr(4);
      if (v.starts_with("UNC\\")) {
        const std::string_view after = v.substr(4);
        const std::size_t server = component_length(after, true);
        std::size_t len = 8 + server;
        if (server < after.size()) {
          const std::size_t share = component_length(after.substr(server + 1), true);
          if (share > 0) len += share + 1;
        }
        return {len, true, false};
      }
      if (is_drive(v) && (v.size() == 2 || v[2] == '\\')) return {6, true, false};
      return {4 + component_length(v, true), true, false};
    }
    if (rest.size() >= 2 && rest[0] == '.' && sep(3)) {
      return {4 + component_length(p.substr(4), false), false, false};
    }
    const std::size_t server = component_length(rest, false);
    if (server > 0 && server < rest.size()) {
      const std::size_t share = component_length(rest.substr(server + 1), false);
      if (share > 0) return {2 + server + 1 + share, false, false};
    }
    return {};
  }
  if (is_drive(p)) return {2, false, true};
  return {};
}

}  // namespace

std::optional<std::string_view> windows_parent(std::string_view path) {
  const Prefix prefix = parse_prefix(path);
  std::size_t i = prefix.length;
  const bool rooted = i < path.size() && is_separator(path[i], prefix.verbatim);
  if (rooted) ++i;
  const std::size_t body_start = i;
  // End offsets of the path's components after the prefix and root. "." counts only at the
  // start of a plain relative path, or anywhere in a verbatim one, which keeps its text as is.
  std::vector<std::size_t> ends;
  while (i < path.size()) {
    const std::size_t len = component_length(path.substr(i), prefix.verbatim);
    const std::string_view part = path.substr(i, len);
    const bool leading_dot = prefix.length == 0 && !rooted && i == 0;
    if (!part.empty() && (part != "." || prefix.verbatim || leading_dot)) ends.push_back(i + len);
    i += len;
    while (i < path.size() && is_separator(path[i], prefix.verbatim)) ++i;
  }
  if (ends.empty()) return std::nullopt;
  if (ends.size() == 1) return path.substr(0, body_start);
  return path.substr(0, ends[ends.size() - 2]);
}

Json fill_install_location(Json entry) {
  if (!entry.is_object()) return entry;
  const auto location = entry.find("location");
  if (location != entry.end() && location->is_string() &&
      !location->get_ref<const std::string&>().empty()) {
    return entry;
  }
  const auto icon_it = entry.find("icon");
  if (icon_it == entry.end() || !icon_it->is_string()) return entry;
  std::string_view icon = icon_it->get_ref<const std::string&>();
  while (icon.starts_with('"')) icon.remove_prefix(1);
  while (icon.ends_with('"')) icon.remove_suffix(1);
  // An icon index such as ",0" follows the program's path.
  icon = icon.substr(0, icon.find(','));
  const auto parent = windows_parent(icon);
  if (!parent) return entry;
  // The slice ends at a separator or at the text's end, so it is whole UTF-8.
  entry["location"] = std::string(*parent);
  return entry;
}

Json parse_installed_output(std::string_view out) {
  const std::string valid = text::lossy_utf8(out);
  Json value = Json::parse(trim_output(valid), nullptr, /*allow_exceptions=*/false);
  if (value.is_object()) return Json::array({fill_install_location(std::move(value))});
  if (!value.is_array()) return Json::array();  // also a parse failure, which is "discarded"
  for (auto& element : value) element = fill_install_location(std::move(element));
  return value;
}

Json list_installed_programs() {
  os::SpawnOptions opts;
  opts.no_window = true;
  opts.stdin_mode = os::Stdio::kNull;
  // Its error output is never looked at; it must not reach ours either.
  opts.stderr_mode = os::Stdio::kNull;
  const std::vector<std::string> args = {
      "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
      "Bypass",     "-Command",        std::string(installed_programs_script())};
  auto run = os::run_and_capture("powershell", args, opts);
  if (!run) return Json::array();
  return parse_installed_output(run->out);
}

}  // namespace vq::tovrin
