#include "platform/url/path.h"

#include <algorithm>

namespace vq::url {
namespace {

constexpr std::string_view kSeparators = "/\\";

// A segment of input as the parser reads it: from the clean copy of its input when it holds a
// tab or a newline.
detail::DotSegment input_dot_segment(std::string_view segment) {
  if (std::ranges::none_of(
          segment, [](char c) { return detail::is_stripped(static_cast<unsigned char>(c)); })) {
    return detail::dot_segment(segment);
  }
  std::string clean;
  detail::append_cleaned_utf8(clean, segment);
  return detail::dot_segment(clean);
}

}  // namespace

std::string remove_dot_segments(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 1);
  const auto shorten = [&out] {
    const std::size_t last = out.find_last_of(kSeparators);
    out.resize(last == std::string::npos ? 0 : last);
  };
  while (!path.empty()) {
    const std::string_view separated = path.substr(0, path.find_first_of(kSeparators, 1));
    path.remove_prefix(separated.size());
    const std::size_t slash = out.size();
    out.append(separated);
    const detail::DotSegment dots = input_dot_segment(separated.substr(1));
    if (dots != detail::DotSegment::kNone) {
      detail::take_back_dot_segment(out, slash, dots, path.empty(), shorten);
    }
  }
  if (out.empty()) out.push_back('/');
  return out;
}

}  // namespace vq::url
