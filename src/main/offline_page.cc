#include "src/main/offline_page.h"

#include "src/main/script_quote.h"

namespace vq::app {
namespace {

constexpr std::string_view kHead =
    "<!doctype html>\n"
    "<html lang=\"fa\" dir=\"rtl\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";

constexpr std::string_view kStyle =
    "<style>\n"
    "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
    "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
    "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
    "h1{font-size:22px;margin:0}\n"
    "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}\n"
    ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
    "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
    "color:#fff;font-size:15px;cursor:pointer}\n"
    "small{color:#56657d;direction:ltr}\n"
    "</style>\n"
    "</head>\n";

// The last verb is written with a zero width non-joiner between its two parts.
constexpr std::string_view kPersianSentence =
    "به کارسازِ وارقو دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
    "می\u200cکوشیم.";
constexpr std::string_view kEnglishSentence =
    "The Varqo server cannot be reached. Check the internet connection \u2014 we retry every 10 "
    "seconds.";
constexpr std::string_view kRetryLabel = "دوباره بکوش \u00b7 Retry";
constexpr std::string_view kErrorTextPrefix = "کدِ خطا \u00b7 error ";

// The retry address as a script string. Beside the script-quoted form, every "<" is written by
// number, so that neither "</script>" nor "<!--" in the address can reach the HTML parser.
std::string retry_address_literal(std::string_view start_address) {
  const std::string quoted = script_quote(start_address);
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
  std::string page;
  page.reserve(2048 + 2 * name.size() + 2 * start_address.size());
  page += kHead;
  page += "<title>";
  page += name;
  page += "</title>\n";
  page += kStyle;
  page += "<body>\n<main>\n";
  page += "<div style=\"font-size:44px\">\U0001F4E1</div>\n";
  page += "<h1>";
  page += name;
  page += "</h1>\n";
  page += "<p>";
  page += kPersianSentence;
  page += "</p>\n";
  page += "<p class=\"en\">";
  page += kEnglishSentence;
  page += "</p>\n";
  page += "<button id=\"r\">";
  page += kRetryLabel;
  page += "</button>\n";
  page += "<small>";
  page += escape_html(offline_error_text(status));
  page += "</small>\n";
  // location.replace, so that the offline page is never left behind in the history.
  page += "<script>\nvar U=";
  page += retry_address_literal(start_address);
  page +=
      ";\nfunction go(){location.replace(U)}\n"
      "document.getElementById(\"r\").onclick=go;\n"
      "setInterval(go,10000);\n"
      "</script>\n";
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace vq::app
