#include "platform/shell/args.h"

#include "platform/text/utf8.h"

#include <cstring>

#include "platform/shell/json_text.h"

namespace vq::shell {

namespace {
// How the JSON reader describes a value it did not expect.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

// Looks at the text only, so that no value is built before the depth is known.
bool nested_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // In a string only a quote or a backslash matters. Strings are most of a call's text
      // (file chunks come as megabytes of base64), so they are crossed with memchr.
      for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
        const char* stop = quote != nullptr ? quote : end;
        const auto* slash = static_cast<const char*>(std::memchr(p, '\\', stop - p));
        if (slash == nullptr) {
          p = quote != nullptr ? quote + 1 : end;
          break;
        }
        p = end - slash >= 2 ? slash + 2 : end;  // the escaped byte is text as well
      }
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace

Result<Json> parse_call_args(std::string_view command, std::string_view text) {
  if (nested_deeper_than(text, kMaxArgsDepth))
    return std::unexpected("invalid args for command `" + std::string(command) +
                           "`: nested deeper than " + std::to_string(kMaxArgsDepth) + " levels");
  if (auto args = read_page_json(text)) return std::move(*args);
  // Refused, not read as arguments without keys: the page would be told that a key it sent is
  // missing. The reason is the JSON library's, whose reader rejects the same texts; only this
  // failing path pays for a second reading.
  std::string reason = "not one JSON value";
  try {
    [[maybe_unused]] const Json accepted = Json::parse(text);
  } catch (const Json::parse_error& e) {
    reason = e.what();
    // Without the library's "[json.exception.parse_error.N] " tag.
    if (auto tag_end = reason.find("] "); reason.starts_with("[json.") && tag_end != reason.npos)
      reason.erase(0, tag_end + 2);
  }
  return std::unexpected("invalid args for command `" + std::string(command) +
                         "`: malformed JSON: " + reason);
}

std::optional<std::vector<std::uint8_t>> bytes_from_byte_text(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::int32_t cp = text::read_utf8(utf8, i);
    if (cp < 0 || cp > 0xFF) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(cp));
  }
  return out;
}

std::string arg_error(const Invocation& inv, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.name +
         "`: " + std::string(reason);
}

std::string missing_key_error(const Invocation& inv, std::string_view key) {
  return arg_error(inv, key, "command " + inv.name + " missing required key " + std::string(key));
}

std::string type_error(const Invocation& inv, std::string_view key, const Json& found,
                       std::string_view expected) {
  return arg_error(inv, key,
                   "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Result<const Json*> arg_value(const Invocation& inv, std::string_view key) {
  if (inv.args.is_bytes())
    return std::unexpected(
        arg_error(inv, key, "the call used a bytes payload, which this command does not take"));
  const Json& obj = *inv.args.json;
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Result<std::string> arg_text(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(missing_key_error(inv, key));
  if (!(*v)->is_string()) return std::unexpected(type_error(inv, key, **v, "a string"));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> arg_optional_text(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return std::unexpected(type_error(inv, key, **v, "a string"));
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::optional<double>> arg_optional_number(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<double>();
  if (!(*v)->is_number()) return std::unexpected(type_error(inv, key, **v, "f64"));
  return std::optional<double>((*v)->get<double>());
}

Result<std::optional<std::uint64_t>> arg_optional_count(const Invocation& inv,
                                                        std::string_view key) {
  auto v = arg_value(inv, key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::optional<std::uint64_t>();
  if ((*v)->is_number_unsigned()) return std::optional<std::uint64_t>((*v)->get<std::uint64_t>());
  if ((*v)->is_number_integer() && (*v)->get<std::int64_t>() >= 0)
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>((*v)->get<std::int64_t>()));
  return std::unexpected(type_error(inv, key, **v, "u64"));
}

}  // namespace vq::shell
