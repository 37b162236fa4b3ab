// The hand-off address that signs a window in with a one-time ticket and then leads it to a path
// on the same host.
#pragma once

#include <string>
#include <string_view>

namespace vq::signin {

// Every UTF-8 byte other than A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string percent_encode_component(std::string_view text);

// Reduces an address to a same-site path: always non-empty, starting with "/" and never with
// "//", so that it cannot name another host, scheme or a protocol-relative address; also not
// once a server has resolved its "." and ".." segments.
std::string normalize_next_path(std::string_view address);

// api_base (the store's) + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded
// next. next is encoded, not reduced: pass the result of normalize_next_path.
std::string session_url(std::string_view api_base, std::string_view ticket, std::string_view next);

}  // namespace vq::signin
