/*
 * Wraps the C environment calls, copying each string_view into a std::string because those calls
 * need NUL-terminated text.
 */
#include "platform/os/env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vq::os {

std::optional<std::string> get_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::expected<void, std::string> set_env(std::string_view name, std::string_view value) {
  // The last argument, 1, makes setenv overwrite an existing value.
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::expected<void, std::string> unset_env(std::string_view name) {
  // Removing a variable that is not set counts as success.
  if (::unsetenv(std::string(name).c_str()) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::string xdg_dir(XdgDir dir, std::string_view home) {
  const char* variable = "XDG_CONFIG_HOME";
  const char* fallback = "/.config";
  if (dir == XdgDir::kData) variable = "XDG_DATA_HOME", fallback = "/.local/share";
  if (dir == XdgDir::kCache) variable = "XDG_CACHE_HOME", fallback = "/.cache";
  // A variable set to an empty string counts as unset: with home "/home/u", kData then gives
  // "/home/u/.local/share".
  if (auto value = get_env(variable); value && !value->empty()) return *value;
  return std::string(home) + fallback;
}

}  // namespace vq::os
