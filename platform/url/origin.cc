// A URL's origin, in its ASCII serialization.

#include <optional>

#include "platform/url/scheme.h"
#include "platform/url/url.h"

namespace vq::url {

std::string Url::origin() const {
  const std::string_view s = scheme();
  const detail::Scheme type = detail::classify(s);
  // Every special scheme but "file" has a tuple origin: scheme, host and port.
  if (type != detail::Scheme::kOther && type != detail::Scheme::kFile) {
    std::string out;
    out.reserve(port_end_);
    out.append(s);
    out.append("://");
    out.append(slice(host_begin_, port_end_));
    return out;
  }
  if (s == "blob") {
    // A blob URL is same-origin with the http(s) URL it was made from.
    const std::optional<Url> inner = parse(pathname());
    if (inner) {
      const detail::Scheme inner_type = detail::classify(inner->scheme());
      if (inner_type == detail::Scheme::kHttp || inner_type == detail::Scheme::kHttps) {
        return inner->origin();
      }
    }
  }
  return "null";
}

}  // namespace vq::url
