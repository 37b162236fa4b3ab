/*
 * Turns the text of a host into its normalized form, appended to the caller's string. parse_host()
 * picks the route: a bracketed host is read into eight IPv6 pieces and written back, an opaque
 * host is checked and percent-encoded, and the rest goes through the domain steps. A domain ends
 * in finish_domain(), which may replace what was just written with a dotted IPv4 address. `out`
 * can already hold earlier text, so the domain steps keep `start`, where the host begins, and cut
 * back no further than that.
 */
#include "platform/url/host.h"

#include <array>

#include "platform/text/ascii.h"
#include "platform/url/encoding.h"

namespace vq::url::detail {
namespace {

// --- IPv6 ---------------------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Fills the pieces from left to right and keeps in `compress` the index just after a "::". The
// pieces read after it move to the end once the input is used up; without a "::" there must be
// exactly eight.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = in.size();
  // Reading past the end gives -1, so the lookahead below needs no bounds checks.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      // The "::" uses up a piece itself, so it stands for at least one zero: in "1:2:3:4:5:6:7::8"
      // it brings `piece` to 8 and the last "8" fails.
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits before the '.' were read as hex, so go back and read them again as decimal.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;  // leading zero
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x0102.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' may not end the address: "1:" fails here, while "1::" goes on to the
      // compression branch.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // For "1::2" the pieces start as 1, 0, 2 with `compress` 2 and `piece` 3, so one swap moves
    // the 2 from index 2 to index 7. Going from the last piece backwards keeps their order.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(const Ipv6& a, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written one ':', so a second completes the "::"; at
      // index 0 there is none yet.
      out.append(i == 0 ? "::" : ":");
      i += best_len - 1;
      continue;
    }
    const unsigned v = a[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written, so a zero piece reads
      // "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

// --- IPv4 ---------------------------------------------------------------------------------

// Values above 2^32 only ever lead to failure, so they saturate there.
constexpr std::uint64_t kIpv4Cap = std::uint64_t{1} << 33;

// Reads one part as decimal, as hex after "0x", or as octal after "0". A bare "0x" leaves no
// digits and counts as 0, while an empty part is no number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
      if (digit >= radix) return std::nullopt;
    }
    value = value * radix + digit;
    // Capping after each digit keeps the next multiplication by at most 16 well inside 64 bits,
    // however long the input is.
    if (value > kIpv4Cap) value = kIpv4Cap;
  }
  return value;
}

void serialize_ipv4(std::uint32_t v, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    append_decimal(out, (v >> (i * 8)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
}

// Accepts one to four parts, the last of which fills all the bytes the others leave: "1.2.3"
// becomes (1 << 24) + (2 << 16) + 3, which is 1.2.0.3.
std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = in.find('.', begin);
    const std::string_view part =
        in.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    if (count == 4) return std::nullopt;
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part has 5 - count bytes to fill: below 2^24 with two parts, below 2^32 with one,
  // hence the 64-bit shift.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// --- opaque and domain hosts --------------------------------------------------------------

bool parse_opaque_host(std::string_view in, std::string& out) {
  for (char c : in) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) return false;
  }
  append_encoded(out, in, kC0ControlSet);
  return true;
}

bool parse_domain_host(std::string_view in, std::string& out) {
  // Owns the bytes that `domain` views after decoding, so it has to outlive the view.
  std::string decoded;
  std::string_view domain = in;
  if (in.find('%') != std::string_view::npos) {
    // Decoding comes before the checks, so "%2F" is rejected as the '/' it stands for.
    decoded = percent_decode(in);
    domain = decoded;
  }
  const std::size_t start = out.size();
  // Plain ASCII lower-casing is what IDNA does to an ASCII domain without a Punycode label
  // ("xn--", which IDNA has to decode and check): one loop tests for that, for forbidden code
  // points, and lower-cases.
  bool ascii = true;
  out.resize(start + domain.size());
  char* lowered = out.data() + start;
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80 || (label_start && starts_with_punycode_prefix(domain.substr(i)))) {
      ascii = false;
      break;
    }
    if (is_forbidden_domain(c)) return false;
    lowered[i] = text::ascii_lower(static_cast<char>(c));
    label_start = c == '.';
  }
  if (!ascii) {
    // Drops the partly lower-cased copy; IDNA starts over from the whole domain.
    out.resize(start);
    // Bytes that are not UTF-8 decode to U+FFFD, which IDNA never allows.
    if (find_invalid_utf8(domain) != std::string_view::npos) return false;
    std::optional<std::string> result = domain_to_ascii(domain);
    if (!result) return false;
    for (char c : *result) {
      // The IDNA mapping can produce forbidden ASCII from other characters, such as '%' from
      // U+FF05, so its result is tested as well.
      if (is_forbidden_domain(static_cast<unsigned char>(c))) return false;
    }
    out.append(*result);
  }
  if (out.size() == start) return false;
  std::string_view name = std::string_view(out).substr(start);
  // With the trailing dot left out, the last label of "1.2.3.4." is "4" and not empty.
  if (name.back() == '.') name.remove_suffix(1);
  const std::size_t dot = name.rfind('.');
  const std::size_t label = start + (dot == std::string_view::npos ? 0 : dot + 1);
  return finish_domain(out, start, label, start + name.size());
}

}  // namespace

bool finish_domain(std::string& out, std::size_t start, std::size_t label_begin,
                   std::size_t label_end) {
  // Both forms of a number, decimal and "0x" or "0" prefixed, start with a digit.
  const std::string_view label(out.data() + label_begin, label_end - label_begin);
  if (label.empty() || !is_ascii_digit(static_cast<unsigned char>(label[0]))) return true;
  bool digits = true;
  for (char c : label) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
  // "09" is all digits and counts as a number though it is not valid octal, so it fails below.
  // "0x1f" counts because it parses; "3com" does neither and stays a domain.
  if (!digits && !parse_ipv4_number(label)) return true;
  const std::optional<std::uint32_t> v = parse_ipv4(std::string_view(out).substr(start));
  if (!v) return false;
  // The address is held by value in `v`, so the text it was read from can now be cut off and
  // replaced.
  out.resize(start);
  serialize_ipv4(*v, out);
  return true;
}

bool parse_host(std::string_view in, bool opaque, std::string& out) {
  // Tested before `opaque`, so IPv6 addresses are parsed the same way for both kinds of host.
  if (!in.empty() && in.front() == '[') {
    if (in.size() < 2 || in.back() != ']') return false;
    const std::optional<Ipv6> address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return false;
    out.push_back('[');
    serialize_ipv6(*address, out);
    out.push_back(']');
    return true;
  }
  if (opaque) return parse_opaque_host(in, out);
  return parse_domain_host(in, out);
}

}  // namespace vq::url::detail
