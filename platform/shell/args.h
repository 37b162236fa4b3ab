// Reading a command's arguments by key. Failures are the shell's argument errors: they name the
// command and the key, and for a wrong type add the JSON reader's reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/invocation.h"

namespace vq::shell {

// How deeply a page's arguments may nest arrays and objects. Commands copy and print their
// arguments recursively, so a deeper value could run the thread out of stack.
inline constexpr int kMaxArgsDepth = 256;

// A call's arguments from the JSON text the page sent. Text nested deeper than kMaxArgsDepth is
// refused with an argument error before anything is built from it; text that is not JSON is
// refused with one that gives the parser's reason ("malformed JSON: parse error at ...").
Result<Json> parse_call_args(std::string_view command, std::string_view text);

// A raw byte body as it crosses the engine's message channel: text of one character per byte
// (code points 0 to 255), here in UTF-8. Anything else gives nullopt.
std::optional<std::vector<std::uint8_t>> bytes_from_byte_text(std::string_view utf8);

// The argument's JSON value; nullptr when the key is missing (a non-object has no keys).
// Fails only for a raw byte body.
Result<const Json*> arg_value(const Invocation& inv, std::string_view key);

std::string arg_error(const Invocation& inv, std::string_view key, std::string_view reason);
// The error for a required key that the arguments lack.
std::string missing_key_error(const Invocation& inv, std::string_view key);
std::string type_error(const Invocation& inv, std::string_view key, const Json& found,
                       std::string_view expected);

// A string; missing or null is an error.
Result<std::string> arg_text(const Invocation& inv, std::string_view key);
// A string; missing or null is absent.
Result<std::optional<std::string>> arg_optional_text(const Invocation& inv, std::string_view key);
// Any number, as a 64-bit float; missing or null is absent.
Result<std::optional<double>> arg_optional_number(const Invocation& inv, std::string_view key);
// A non-negative integer; missing or null is absent.
Result<std::optional<std::uint64_t>> arg_optional_count(const Invocation& inv,
                                                        std::string_view key);

}  // namespace vq::shell
