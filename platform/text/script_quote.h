// Turning a text into a page-script string literal.
#pragma once

#include <string>
#include <string_view>

namespace vq::text {

// A double-quoted script string literal whose value is text (UTF-8; invalid sequences are read
// as U+FFFD). Quotes, backslashes, tab/CR/LF and NUL get short escapes; combining marks and
// control, format, private-use, unassigned, line/paragraph-separator and non-space blank
// characters are written as \u{hex}; everything else stays as it is.
std::string script_quote(std::string_view text);

}  // namespace vq::text
