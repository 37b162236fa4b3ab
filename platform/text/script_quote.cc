#include "platform/text/script_quote.h"

#include <unicode/uchar.h>

#include <cstdint>

#include "platform/text/utf8.h"

namespace vq::text {
namespace {

// Characters that a reader of the script could not see, or that would end or change the
// literal, are written by number.
bool needs_code_point_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  auto v = static_cast<uint32_t>(c);
  do {
    digits[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out += "\\u{";
  while (n > 0) out.push_back(digits[--n]);
  out.push_back('}');
}

}  // namespace

std::string script_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    std::int32_t c = read_utf8(text, i);
    if (c < 0) c = 0xFFFD;
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case 0:
        // "\0" directly before a digit would read as a legacy octal escape (a syntax error in
        // strict code), so there the numbered form keeps the value exact.
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        break;
      default:
        if (needs_code_point_escape(c)) {
          append_code_point_escape(out, c);
        } else {
          append_utf8(out, static_cast<char32_t>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace vq::text
