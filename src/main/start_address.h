// Choosing the start address from the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::app {

// args[0] is the program path. The first argument after it replaces PANEL_URL, character for
// character, only when it parses as an https address whose host, as the URL parser writes it,
// is the panel's host. Anything else (invalid UTF-8 included) is dropped silently.
std::string choose_start_address(const std::vector<std::string>& args);

}  // namespace vq::app
