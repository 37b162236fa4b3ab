#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::url::detail {

// The forbidden host and forbidden domain code points, all ASCII.
enum : std::uint8_t { kForbiddenHost = 1, kForbiddenDomain = 2 };

consteval std::array<std::uint8_t, 256> make_forbidden_table() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    t[c] = kForbiddenHost | kForbiddenDomain;
  }
  for (std::size_t c = 0; c <= 0x1F; ++c) t[c] |= kForbiddenDomain;
  t['%'] |= kForbiddenDomain;
  t[0x7F] |= kForbiddenDomain;
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kForbidden = make_forbidden_table();

constexpr bool is_forbidden_host(unsigned char c) { return (kForbidden[c] & kForbiddenHost) != 0; }
constexpr bool is_forbidden_domain(unsigned char c) {
  return (kForbidden[c] & kForbiddenDomain) != 0;
}

// Whether `s` starts with "xn--" in any case, the prefix of a Punycode label: only IDNA can
// check such a label, even when it is ASCII.
constexpr bool starts_with_punycode_prefix(std::string_view s) {
  return s.size() >= 4 && (s[0] | 0x20) == 'x' && (s[1] | 0x20) == 'n' && s[2] == '-' &&
         s[3] == '-';
}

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
