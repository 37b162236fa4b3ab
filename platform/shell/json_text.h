// The reader of the JSON text of a page call's arguments.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shell/result.h"

namespace vq::shell {

// The value of text, or nothing when text is not one JSON value (RFC 8259, strings of valid
// UTF-8, an optional UTF-8 byte order mark before it, blanks around it). For every input it
// gives what Json::parse(text, nullptr, false) gives, a discarded value standing for nothing:
// integers that fit are unsigned, or signed when negative, anything else is a double and must
// be finite; the last of repeated keys wins; nesting has no depth limit; a NUL byte after the
// value ends the text.
//
// It exists for speed: a page sends file contents as base64 strings of megabytes, which this
// reader scans several bytes at a time and copies once.
std::optional<Json> read_page_json(std::string_view text);

}  // namespace vq::shell
