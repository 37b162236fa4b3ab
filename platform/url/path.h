#pragma once

// Path segments as the URL rules read them: the "." and ".." segments, which a path loses when
// it is parsed, and the Windows drive letters that file URLs keep at their start.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/url/encoding.h"

namespace vq::url {

// Resolves the "." and ".." segments of `path` as the parser does in an http(s) URL, where '\'
// separates segments as '/' does, and leaves every other byte as it stands: nothing is
// percent-encoded, and each segment that stays keeps its own separator. Segments are read as
// the parser reads them, so "%2e" is a "." and tabs and newlines do not count. "/a/.." gives
// "/", "/a/." gives "/a/" and the empty path "/". `path` is empty or starts with a separator.
std::string remove_dot_segments(std::string_view path);

namespace detail {

constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// A drive letter as a parsed path holds it: "C:", never "C|".
constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

enum class DotSegment : std::uint8_t { kNone, kSingle, kDouble };

constexpr bool is_percent_dot(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

// Whether `segment` is ".", "..", or one of them with a dot written "%2e" or "%2E". The
// segment is the parser's: tabs and newlines are already gone.
constexpr DotSegment dot_segment(std::string_view s) {
  // Dot segments, plain or percent-encoded, start with '.' or '%'.
  if (s.empty() || (s[0] != '.' && s[0] != '%')) return DotSegment::kNone;
  if (s == ".." ||
      (s.size() == 4 && ((s[0] == '.' && is_percent_dot(s.substr(1))) ||
                         (is_percent_dot(s.substr(0, 3)) && s[3] == '.'))) ||
      (s.size() == 6 && is_percent_dot(s.substr(0, 3)) && is_percent_dot(s.substr(3)))) {
    return DotSegment::kDouble;
  }
  if (s == "." || is_percent_dot(s)) return DotSegment::kSingle;
  return DotSegment::kNone;
}

// Takes back the dot segment that ends `path`, after the separator at `slash`: a ".." takes
// the segment before it along (`shorten` drops that one), and where either ends the path an
// empty segment stays in its place, so that "/a/.." is "/" and "/a/." is "/a/".
template <typename Shorten>
void take_back_dot_segment(std::string& path, std::size_t slash, DotSegment dots, bool last,
                           Shorten&& shorten) {
  path.resize(slash);
  if (dots == DotSegment::kDouble) shorten();
  if (last) path.push_back('/');
}

}  // namespace detail
}  // namespace vq::url
