// The installer check both install commands apply before anything is started.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vq::downloads {

// Only Windows executables (".exe") and installer packages (".msi") carry a code signature that
// can be checked; each must carry a valid Authenticode signature by the build's installer
// signer, chaining to the system's roots or the build's own installer root. Every failure is one
// text beginning "installer signature not accepted: ".
std::expected<void, std::string> check_installer(const std::filesystem::path& file);

}  // namespace vq::downloads
