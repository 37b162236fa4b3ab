#include "src/downloads/installer_name.h"

#include "platform/text/ascii.h"

namespace vq::downloads {
namespace {

constexpr std::size_t kMaxName = 128;

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view file_name) {
  const std::string name = text::ascii_lower(file_name);
  if (name.ends_with(".exe")) return InstallerKind::kExe;
  if (name.ends_with(".msi")) return InstallerKind::kMsi;
  if (name.ends_with(".appimage")) return InstallerKind::kAppImage;
  if (name.ends_with(".deb")) return InstallerKind::kDeb;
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
