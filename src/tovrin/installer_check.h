// The installer check both install commands apply before anything is started.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vq::tovrin {

// A valid Authenticode signature by the build's installer signer, chaining to the system's roots
// or the build's own installer root; every failure is one text beginning "installer signature
// not accepted".
std::expected<void, std::string> check_installer(const std::filesystem::path& file);

}  // namespace vq::tovrin
