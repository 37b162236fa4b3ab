// The language the installer remembered for the program, read from the registry through the
// "reg" program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/context.h"

namespace vq::app {

// The language the installer remembered ("fa", "en", "ar"), read through the "reg" program.
std::optional<std::string> installer_language(const shell::AppConfig& config);
// The registry value's text as "reg" prints it -> the language; exposed for the tests.
enum class RegAnswer { kNoNumber, kNumber };
struct RegLanguage {
  RegAnswer answer = RegAnswer::kNoNumber;
  std::optional<std::string> language;
};
RegLanguage language_from_reg_output(std::string_view output);

}  // namespace vq::app
