#include "manifest/app/semver.h"

#include <cstdint>
#include <limits>

namespace vq::manifest {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view digits) {
  if (digits.empty()) return std::unexpected("version number missing");
  if (digits.size() > 1 && digits[0] == '0') return std::unexpected("leading zero in version");
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::unexpected("version number is not a number");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::unexpected("version number too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers; `numeric_rule` applies the pre-release rule that an all-digit
// identifier carries no leading zero (build metadata has no such rule).
std::expected<void, std::string> check_identifiers(std::string_view part, bool numeric_rule) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected("empty identifier in version");
    bool all_digits = true;
    for (char c : id) {
      if (!is_identifier_char(c)) return std::unexpected("invalid character in version");
      all_digits = all_digits && is_digit(c);
    }
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') {
      return std::unexpected("leading zero in pre-release identifier");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<vq::shell::SemVer, std::string> parse_semver(std::string_view text) {
  vq::shell::SemVer version;
  std::string_view core = text;
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    const std::string_view build = core.substr(plus + 1);
    if (auto ok = check_identifiers(build, false); !ok) return std::unexpected(ok.error());
    version.build = std::string(build);
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = core.substr(dash + 1);
    if (auto ok = check_identifiers(pre, true); !ok) return std::unexpected(ok.error());
    version.pre = std::string(pre);
    core = core.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) {
      return std::unexpected("version must have three numbers");
    }
    auto number = parse_number(core.substr(0, dot));
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    if (!last) core = core.substr(dot + 1);
  }
  return version;
}

}  // namespace vq::manifest
