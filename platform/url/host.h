#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::url::detail {

// Parses a host (valid UTF-8, tab and newline already removed) and appends its serialization
// to `out`. `opaque` is set for schemes that are not special: their hosts are kept as they are,
// percent-encoded, instead of going through IDNA and the IPv4 rules. On failure returns false;
// `out` may then hold a partial write.
bool parse_host(std::string_view input, bool opaque, std::string& out);

// The last step of parsing a domain already written to `out` from `start` (ASCII, lower case,
// no forbidden code point, not empty): a domain whose last label reads as a number can only be
// an IPv4 address, so "1.2.3.4.5" or "foo.09" fail instead of falling back to a domain name.
// [label_begin, label_end) is that last label in `out`, a trailing dot left out.
bool finish_domain(std::string& out, std::size_t start, std::size_t label_begin,
                   std::size_t label_end);

// UTS #46 ToASCII as the URL rules call it: non-transitional, CheckBidi and CheckJoiners on,
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off. `domain` is valid UTF-8.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vq::url::detail
