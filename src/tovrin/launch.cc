#include "src/tovrin/launch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/os/process.h"
#include "src/downloads/installer_name.h"

namespace vq::tovrin {

namespace {

// The product family's name in Latin and in Persian letters, lower case.
constexpr std::string_view kFamilyNames[] = {"varqo", "\xD9\x88\xD8\xA7\xD8\xB1\xD9\x82\xD9\x88"};

bool names_family(std::string_view path) {
  const std::string lower = lower_case(path);
  return std::any_of(std::begin(kFamilyNames), std::end(kFamilyNames),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

// A folder's program: the first by name of the ".exe" entries that are not uninstallers.
// Whether an entry is a file is not asked: an installer may well leave a link or a folder so
// named, and explorer.exe copes with either.
std::expected<std::string, std::string> program_in_folder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (downloads::installer_kind(name) == downloads::InstallerKind::kExe &&
        !lower_case(name).starts_with("unins"))
      names.emplace_back(name);
  }
  ::closedir(dir);
  if (names.empty()) return std::unexpected(std::string("no program in this folder"));
  // All share the folder, so ordering the full paths is ordering the names byte by byte.
  std::sort(names.begin(), names.end());
  std::string path = folder;
  if (!path.ends_with('/')) path += '/';
  return path + names.front();
}

}  // namespace

std::string lower_case(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::expected<void, std::string> launch_program(std::string_view path) {
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  if (!names_family(path)) return std::unexpected(std::string("not a Varqo program"));
  const std::string target(path);
  // The system reads a path only up to its first NUL, so such a text names another file than
  // the one whose name was tested; no installed program has one.
  struct stat st {};
  if (target.find('\0') != std::string::npos || ::stat(target.c_str(), &st) != 0)
    return std::unexpected(std::string("not installed"));
  std::string program = target;
  if (S_ISDIR(st.st_mode)) {
    auto found = program_in_folder(target);
    if (!found) return std::unexpected(found.error());
    program = std::move(*found);
  }
  return os::spawn_detached("explorer.exe", {program});
}

}  // namespace vq::tovrin
