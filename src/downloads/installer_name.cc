#include "src/downloads/installer_name.h"

namespace vq::downloads {
namespace {

constexpr std::size_t kMaxName = 128;

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ends_with_ascii_lower(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view file_name) {
  if (ends_with_ascii_lower(file_name, ".exe")) return InstallerKind::kExe;
  if (ends_with_ascii_lower(file_name, ".msi")) return InstallerKind::kMsi;
  if (ends_with_ascii_lower(file_name, ".appimage")) return InstallerKind::kAppImage;
  if (ends_with_ascii_lower(file_name, ".deb")) return InstallerKind::kDeb;
  return std::nullopt;
}

std::expected<std::string, std::string> sanitize_installer_name(std::string_view name) {
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  // Every byte of a non-ASCII character is outside the kept set, so such characters go whole.
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (kept(c)) out.push_back(c);
  std::size_t first = out.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string("bad installer name"));
  out = out.substr(first, out.find_last_not_of('.') - first + 1);
  if (out.size() > kMaxName) return std::unexpected(std::string("bad installer name"));
  if (!installer_kind(out)) return std::unexpected(std::string("unsupported installer kind"));
  return out;
}

}  // namespace vq::downloads
