// Process environment.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vq::os {

// The variable's value, or nothing when it is absent (an empty value is present).
std::optional<std::string> get_env(std::string_view name);
// Sets the variable, replacing any value; the error is the operating system's text.
std::expected<void, std::string> set_env(std::string_view name, std::string_view value);
std::expected<void, std::string> unset_env(std::string_view name);

// The user's base folders of the XDG layout.
enum class XdgDir { kConfig, kData, kCache };
// $XDG_CONFIG_HOME, $XDG_DATA_HOME or $XDG_CACHE_HOME when set and not empty; otherwise home
// followed by "/.config", "/.local/share" or "/.cache".
std::string xdg_dir(XdgDir dir, std::string_view home);

}  // namespace vq::os
