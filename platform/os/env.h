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

}  // namespace vq::os
