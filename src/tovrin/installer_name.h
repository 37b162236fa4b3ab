// The file name a download is stored under.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vq::tovrin {

// The last path component with only A-Z, a-z, 0-9, '-', '.' and '_' kept and the dots at both
// ends stripped; its case is kept. Fails with "bad installer name" when nothing is left or more
// than 128 bytes are, and with "unsupported installer kind" unless it ends (in any case) with
// ".exe", ".msi", ".appimage" or ".deb".
std::expected<std::string, std::string> sanitize_installer_name(std::string_view name);

// ASCII-only lower-casing (A to Z), which the suffix tests of the installs use.
std::string ascii_lower(std::string_view text);

}  // namespace vq::tovrin
