// Starting one of the platform family's installed programs for the catalogue page.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vq::tovrin {

// Starts the program at path through "explorer.exe", without waiting for it. path may be the
// program itself or its folder, whose first program (by name, uninstallers left out) is chosen.
// Fails, in this order, with "not a Varqo program" (no family name in the path), "not
// installed" (nothing there), "no program in this folder", or the operating system's text.
std::expected<void, std::string> launch_program(std::string_view path);

// Full Unicode lower-casing (the root locale's rules, not the user's).
std::string lower_case(std::string_view text);

}  // namespace vq::tovrin
