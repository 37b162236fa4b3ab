// Sign-in diagnostics: single lines on the standard error stream. Never pass a token.
#pragma once

#include <string_view>

namespace vq::signin {

// Writes "[varqo-signin] " + message + a line feed.
void signin_log(std::string_view message);

}  // namespace vq::signin
