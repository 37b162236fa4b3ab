// The URL record's components that are more than a view into the href: each keeps its delimiter
// only while it holds something.

#include "platform/url/url.h"

namespace vq::url {

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string Url::host() const {
  // With a port, the ':' between them is already in the href.
  return std::string(slice(host_begin_, port_end_));
}

std::string_view Url::search() const {
  if (query_begin_ == kNone) return {};
  const std::uint32_t end = query_end();
  if (end == query_begin_) return {};
  return slice(query_begin_ - 1, end);
}

std::string_view Url::hash() const {
  if (fragment_begin_ == kNone || fragment_begin_ == href_.size()) return {};
  return slice(fragment_begin_ - 1, static_cast<std::uint32_t>(href_.size()));
}

}  // namespace vq::url
