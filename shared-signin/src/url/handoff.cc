#include "shared-signin/src/url/handoff.h"

#include <vector>

#include "platform/text/utf8.h"

namespace vq::signin {

namespace {

// Browsers drop tabs and line breaks anywhere in an address and read "%2e" as ".".
bool is_dot_segment(std::string_view segment, int dots) {
  std::string plain;
  for (char c : segment)
    if (c != '\t' && c != '\n' && c != '\r') plain.push_back(c == 'E' ? 'e' : c);
  std::string_view rest = plain;
  for (int i = 0; i < dots; ++i) {
    if (rest.starts_with(".")) {
      rest.remove_prefix(1);
    } else if (rest.starts_with("%2e")) {
      rest.remove_prefix(3);
    } else {
      return false;
    }
  }
  return rest.empty();
}

// Resolves the "." and ".." segments of path (which starts with "/" or "\\", the separators
// browsers read alike), as a server or a browser would before using it. Each remaining segment
// keeps its own separator and text.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;  // each with its leading separator
  bool ends_in_dot = false;
  while (!path.empty()) {
    std::size_t next = path.find_first_of("/\\", 1);
    std::string_view piece = path.substr(0, next);
    std::string_view segment = piece.substr(1);
    path.remove_prefix(piece.size());
    ends_in_dot = false;
    if (is_dot_segment(segment, 2)) {
      if (!kept.empty()) kept.pop_back();
      ends_in_dot = true;
    } else if (is_dot_segment(segment, 1)) {
      ends_in_dot = true;
    } else {
      kept.push_back(piece);
    }
  }
  std::string out;
  for (std::string_view piece : kept) out.append(piece);
  // "/a/.." is "/", "/a/." is "/a/".
  if (ends_in_dot || out.empty()) out.push_back('/');
  return out;
}

}  // namespace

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
  // Dot segments first: "/..//host" is "//host" to whoever resolves them.
  std::size_t path_end = text.find_first_of("?#");
  std::string path = remove_dot_segments(text.substr(0, path_end));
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
