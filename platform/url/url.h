#pragma once

// URL parsing by the WHATWG rules, the same rules the web engine applies. Security checks
// (which host a page may open, which origin may call commands) compare what this parser
// returns, so any disagreement with the engine about a host is a hole: keep it conformant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::url {

namespace detail {
class Parser;
class Serializer;
}  // namespace detail

// An absolute URL. It holds its serialization and the offsets of each component inside it,
// so every getter is a view into one string. A default-constructed Url is empty: every getter
// returns "", its origin is "null", and parse() refuses it as a base.
class Url {
 public:
  const std::string& href() const { return href_; }
  std::string protocol() const;                                      // "https:"
  std::string_view scheme() const { return slice(0, scheme_end_); }  // "https"
  std::string_view username() const { return slice(username_begin_, username_end_); }
  std::string_view password() const { return slice(password_begin_, password_end_); }
  std::string host() const;  // hostname plus ":port" when a port is present
  // As serialized: ASCII, lower case, [v6] in brackets.
  std::string_view hostname() const { return slice(host_begin_, host_end_); }
  // "" when absent or default.
  std::string_view port() const { return slice(port_begin_, port_end_); }
  std::string_view pathname() const { return slice(path_begin_, path_end_); }
  std::string_view search() const;  // "" or "?..."
  std::string_view hash() const;    // "" or "#..."
  std::string origin() const;       // ASCII serialization; "null" for opaque origins
  bool has_host() const { return has_host_; }

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class detail::Parser;
  friend class detail::Serializer;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  // Where the query ends: at the '#' before the fragment or at the end. The query is not null.
  std::uint32_t query_end() const {
    return fragment_begin_ == kNone ? static_cast<std::uint32_t>(href_.size())
                                    : fragment_begin_ - 1;
  }

  std::string href_;
  std::uint32_t scheme_end_ = 0;  // index of the ':' after the scheme
  std::uint32_t username_begin_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t password_begin_ = 0;
  std::uint32_t password_end_ = 0;
  std::uint32_t host_begin_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t port_begin_ = 0;  // after the ':'; equal to port_end_ when there is no port
  std::uint32_t port_end_ = 0;
  std::uint32_t path_begin_ = 0;
  std::uint32_t path_end_ = 0;
  std::uint32_t query_begin_ = kNone;     // after the '?'; kNone when the query is null
  std::uint32_t fragment_begin_ = kNone;  // after the '#'; kNone when the fragment is null
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Parses `input` (UTF-8; invalid sequences read as U+FFFD) against `base`. Returns nothing
// when the input is not a valid URL. Never throws for any input.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr) noexcept;

}  // namespace vq::url
