// The file names of downloads: the name a download is stored under, and the kind of installer a
// name stands for.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vq::downloads {

enum class InstallerKind { kExe, kMsi, kAppImage, kDeb };

// The kind a file name ends in: ".exe", ".msi", ".appimage" or ".deb", tested in that order,
// letters A to Z in any case; nullopt for any other name.
std::optional<InstallerKind> installer_kind(std::string_view file_name);

// The last path component with only A-Z, a-z, 0-9, '-', '.' and '_' kept and the dots at both
// ends stripped; its case is kept. Fails with "bad installer name" when nothing is left or more
// than 128 bytes are, and with "unsupported installer kind" when it names no installer kind.
std::expected<std::string, std::string> sanitize_installer_name(std::string_view name);

}  // namespace vq::downloads
