#include "src/tovrin/installer_name.h"

namespace vq::tovrin {
namespace {

constexpr std::size_t kMaxName = 128;

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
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
  const std::string lower = ascii_lower(out);
  for (std::string_view suffix : {".exe", ".msi", ".appimage", ".deb"})
    if (lower.ends_with(suffix)) return out;
  return std::unexpected(std::string("unsupported installer kind"));
}

}  // namespace vq::tovrin
