#include "shared-signin/src/url/handoff.h"

#include "platform/text/utf8.h"
#include "platform/url/path.h"

namespace vq::signin {

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                b == '-' || b == '.' || b == '_' || b == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::string normalize_next_path(std::string_view address) {
  std::string_view text = vq::text::trim_white_space(address);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos)
    text.remove_prefix(scheme_end + 3);
  // Whatever stands before the first "/", "?" or "#" is a host, with or without a scheme.
  auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  text.remove_prefix(start);
  if (text.front() != '/') return "/" + std::string(text);
  // Dot segments first: "/..//host" is "//host" to whoever resolves them. They go as a browser
  // resolves them, "%2e" and a backslash as separator included; the rest stays as it was given.
  std::size_t path_end = text.find_first_of("?#");
  std::string path = url::remove_dot_segments(text.substr(0, path_end));
  if (path_end != std::string_view::npos) path.append(text.substr(path_end));
  // One leading slash only. Browsers also read a backslash as a slash and drop tabs and line
  // breaks, so "/\\host" or "/<tab>/host" would name another host just like "//host".
  std::size_t rest = path.find_first_not_of("/\\\t\n\r");
  return rest == std::string::npos ? "/" : "/" + path.substr(rest);
}

std::string session_url(std::string_view api_base, std::string_view ticket, std::string_view next) {
  return std::string(api_base) + "/api/sso/session?ticket=" + percent_encode_component(ticket) +
         "&next=" + percent_encode_component(next);
}

}  // namespace vq::signin
