// The user's interface language as a Windows language id (primary language in the low 10 bits,
// sublanguage above), so the program decides the same way on every system.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq::os {

// Linux: the first non-empty of LC_ALL, LC_MESSAGES and LANG, mapped to a language id; en-US
// (0x0409) when none is set or the language is not known.
std::uint16_t user_default_ui_language();

// The mapping alone, for a locale name such as "fa_IR.UTF-8", "fa", "en_US" or "C".
std::uint16_t language_id_for_locale(std::string_view locale);

}  // namespace vq::os
