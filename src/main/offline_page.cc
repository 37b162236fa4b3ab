#include "src/main/offline_page.h"

#include "platform/os/fatal.h"
#include "platform/text/script_quote.h"

namespace vq::app {

// The page itself, src/main/pages/offline.html, embedded at build time. Its retry script uses
// location.replace, so that the offline page is never left behind in the history.
std::string_view offline_page_template();

namespace {

constexpr std::string_view kErrorTextPrefix = "کدِ خطا \u00b7 error ";

// The retry address as a script string. Beside the script-quoted form, every "<" is written by
// number, so that neither "</script>" nor "<!--" in the address can reach the HTML parser.
std::string retry_address_literal(std::string_view start_address) {
  const std::string quoted = text::script_quote(start_address);
  std::string out;
  out.reserve(quoted.size());
  for (char ch : quoted) {
    if (ch == '<') {
      out += "\\u{3c}";
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

std::string offline_error_text(std::int32_t status) {
  std::string text(kErrorTextPrefix);
  text += std::to_string(status);
  return text;
}

std::string build_offline_page(std::string_view display_name, std::int32_t status,
                               std::string_view start_address) {
  const std::string name = escape_html(display_name);
  const std::string error_text = escape_html(offline_error_text(status));
  const std::string retry_address = retry_address_literal(start_address);
  const std::string_view page = offline_page_template();

  // One pass over the template: a value is never read again, so text in it that looks like a
  // placeholder stays as it is.
  std::string out;
  out.reserve(page.size() + 2 * name.size() + retry_address.size() + error_text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = page.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = page.find("}}", open + 2);
    if (close == std::string_view::npos) vq::os::fatal("offline page: unclosed placeholder");
    out.append(page.substr(at, open - at));
    const std::string_view key = page.substr(open + 2, close - open - 2);
    if (key == "display_name") {
      out += name;
    } else if (key == "error_text") {
      out += error_text;
    } else if (key == "retry_address") {
      out += retry_address;
    } else {
      vq::os::fatal("offline page: unknown placeholder");
    }
    at = close + 2;
  }
  out.append(page.substr(at));
  return out;
}

}  // namespace vq::app
