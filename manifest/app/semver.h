// Semantic versions as the configuration writes them: "MAJOR.MINOR.PATCH", then an optional
// pre-release part after "-" and optional build metadata after "+".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/shell/context.h"

namespace vq::manifest {

// Strict: numbers without leading zeros that fit 64 bits, dot-separated identifiers of
// [0-9A-Za-z-] in both optional parts, no empty identifier, numeric pre-release identifiers
// without leading zeros. Anything else is an error, so a typo in the configuration stops the
// build instead of shipping a version nobody can compare.
std::expected<vq::shell::SemVer, std::string> parse_semver(std::string_view text);

}  // namespace vq::manifest
