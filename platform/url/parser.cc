// The basic URL parser: the state machine, and parse(), which runs it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/encoding.h"
#include "platform/url/host.h"
#include "platform/url/path.h"
#include "platform/url/scan_tables.h"
#include "platform/url/scheme.h"
#include "platform/url/serializer.h"
#include "platform/url/url.h"

namespace vq::url {
namespace detail {
namespace {

constexpr int kEnd = -1;
constexpr std::size_t kNpos = std::string_view::npos;

}  // namespace

// The basic URL parser, one function per state, each headed by the state's name. It writes the
// serialization straight into the result's href as it goes (see Serializer): the states produce
// the components in serialization order.
//
// Each input byte is read once where the states allow it. Every place where the code merges or
// reorders the Standard's steps has a line starting "Merged:" or "Reordered:" that says which
// and why. Two departures hold for all states:
// - tab and newline removal and the UTF-8 decoding of the input happen inside the states (see
//   is_stripped()); an input that holds either problem is parsed again from a clean copy;
// - a component is written once its value is known, never set first and replaced later.
class Parser {
 public:
  enum class Result : std::uint8_t { kUrl, kFailure, kRestart };

  Parser(std::string_view input, const Url* base)
      : in_(input),
        base_(base),
        w_(input.size() + (base != nullptr ? base->href_.size() : 0) + 8) {}

  Result run() {
    State s = State::kSchemeStart;
    while (true) {
      // clang-format off
      switch (s) {
        case State::kSchemeStart:                     s = scheme_start(); break;
        case State::kNoScheme:                        s = no_scheme(); break;
        case State::kSpecialRelativeOrAuthority:    s = special_relative_or_authority(); break;
        case State::kPathOrAuthority:                s = path_or_authority(); break;
        case State::kRelative:                         s = relative(); break;
        case State::kRelativeSlash:                   s = relative_slash(); break;
        case State::kSpecialAuthoritySlashes:        s = special_authority_slashes(); break;
        case State::kSpecialAuthorityIgnoreSlashes: s = special_authority_ignore_slashes(); break;
        case State::kAuthority:                        s = authority(); break;
        case State::kFile:                             s = file(); break;
        case State::kFileSlash:                       s = file_slash(); break;
        case State::kFileHost:                        s = file_host(); break;
        case State::kPathStart:                       s = path_start(); break;
        case State::kPath:                             s = path(); break;
        case State::kOpaquePath:                      s = opaque_path(); break;
        case State::kQuery:                            s = query(); break;
        case State::kFragment:                         s = fragment(); break;
        case State::kDone:
          if (dirty_) return Result::kRestart;
          w_.finish();
          return Result::kUrl;
        case State::kFailure: return dirty_ ? Result::kRestart : Result::kFailure;
      }
      // clang-format on
    }
  }

  Url take() { return w_.take(); }

 private:
  // The host and port states have no entry of their own: authority() runs them.
  enum class State : std::uint8_t {
    kSchemeStart,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
    kDone,
    kFailure,
  };

  // The byte at `i` (everything the states compare is ASCII), or kEnd.
  int at(std::size_t i) {
    if (i >= in_.size()) return kEnd;
    const auto ch = static_cast<unsigned char>(in_[i]);
    if (is_stripped(ch)) dirty_ = true;
    return ch;
  }
  int c() { return at(p_); }
  int next() { return at(p_ + 1); }
  std::uint32_t pos() const { return w_.pos(); }
  std::string& out() { return w_.out(); }
  bool is_slash(int ch) const { return ch == '/' || (special_ && ch == '\\'); }

  // The remaining input starts with a Windows drive letter.
  bool rest_starts_with_drive_letter() {
    if (!is_windows_drive_letter(std::string_view(in_).substr(p_, 2))) return false;
    const int after = at(p_ + 2);
    return after == kEnd || after == '/' || after == '\\' || after == '?' || after == '#';
  }

  // Percent-encodes the input byte at `i`, which is in the encode set of the caller, and
  // returns where reading goes on. A byte of a UTF-8 sequence takes the whole sequence along.
  std::size_t encode_at(std::size_t i) {
    const auto ch = static_cast<unsigned char>(in_[i]);
    std::size_t length = 1;
    if (ch >= 0x80) {
      length = utf8_sequence_length(in_, i);
    } else if (is_stripped(ch)) {
      length = 0;
    }
    if (length == 0) {  // the clean copy is parsed instead
      dirty_ = true;
      return in_.size();
    }
    for (std::size_t k = i; k < i + length; ++k) {
      append_percent_encoded(out(), static_cast<unsigned char>(in_[k]));
    }
    return i + length;
  }

  // Appends input bytes [from, to), percent-encoding those in `set`.
  void append_encoded_input(std::size_t from, std::size_t to, EncodeSet set) {
    append_encoded(out(), in_, from, to, set, [this](std::size_t i) { return encode_at(i); });
  }

  void set_scheme_type(Scheme type) {
    type_ = type;
    special_ = type != Scheme::kOther;
  }

  // Relative resolution takes the scheme from the base.
  void scheme_from_base() {
    if (!out().empty()) return;
    w_.copy_scheme(*base_);
    set_scheme_type(classify(base_->scheme()));
  }

  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  void shorten_path() { w_.shorten_path(type_ == Scheme::kFile); }

  State start_query() {
    w_.start_query();
    return State::kQuery;
  }

  State start_fragment() {
    w_.start_fragment();
    return State::kFragment;
  }

  // `ch`, the current byte, is '?' or '#': the query or the fragment starts after it.
  State start_query_or_fragment(int ch) {
    ++p_;
    return ch == '?' ? start_query() : start_fragment();
  }

  // --- states -------------------------------------------------------------------------------

  // Scheme start state and scheme state.
  // Merged: the scheme is copied lower-cased while it is scanned for the ':' that makes it one,
  // instead of being buffered first.
  State scheme_start() {
    const std::size_t n = in_.size();
    if (n != 0 && is_ascii_alpha(static_cast<unsigned char>(in_[0]))) {
      std::size_t i = 0;
      out().resize_and_overwrite(n, [&](char* d, std::size_t) {
        for (; i < n; ++i) {
          const auto ch = static_cast<unsigned char>(in_[i]);
          if (!kSchemeChar[ch]) break;
          d[i] = kLower[ch];
        }
        if (i == n || in_[i] != ':') return std::size_t{0};
        d[i] = ':';
        return i + 1;
      });
      if (!out().empty()) {
        w_.end_scheme();
        set_scheme_type(classify(std::string_view(out()).substr(0, i)));
        p_ = i + 1;
        if (type_ == Scheme::kFile) return State::kFile;
        if (special_) {
          if (base_ != nullptr && base_->scheme() == std::string_view(out()).substr(0, i)) {
            return State::kSpecialRelativeOrAuthority;
          }
          return State::kSpecialAuthoritySlashes;
        }
        if (c() == '/') {
          ++p_;
          return State::kPathOrAuthority;
        }
        w_.set_opaque_path();
        w_.start_path();
        return State::kOpaquePath;
      }
      // The scheme may go on after a tab or newline.
      if (i < n && is_stripped(static_cast<unsigned char>(in_[i]))) dirty_ = true;
    }
    p_ = 0;
    return State::kNoScheme;
  }

  // No scheme state.
  State no_scheme() {
    if (base_ == nullptr || (base_->opaque_path_ && c() != '#')) return State::kFailure;
    if (base_->opaque_path_) {
      // Only a fragment can be added to a URL with an opaque path.
      scheme_from_base();
      w_.set_opaque_path();
      w_.copy_path(*base_);
      w_.copy_query(*base_);
      ++p_;
      return start_fragment();
    }
    if (!base_is_file()) return State::kRelative;
    scheme_from_base();  // "file", which the file state would set
    return State::kFile;
  }

  // Special relative or authority state.
  State special_relative_or_authority() {
    if (c() == '/' && next() == '/') {
      p_ += 2;
      return State::kSpecialAuthorityIgnoreSlashes;
    }
    return State::kRelative;
  }

  // Path or authority state.
  State path_or_authority() {
    if (c() == '/') {
      ++p_;
      return State::kAuthority;
    }
    return State::kPath;
  }

  // The steps the relative and file states share once the base's path is copied; `shorten`
  // trims that path for a path relative to it, by the calling state's rule.
  // Reordered: the base's query is copied only where it stays, after the path, since the href
  // is written in order; the Standard copies it with the path, then replaces or nulls it.
  template <typename Shorten>
  State after_base_path(int ch, Shorten&& shorten) {
    if (ch == '?') {
      ++p_;
      return start_query();
    }
    if (ch == '#') {
      w_.copy_query(*base_);
      ++p_;
      return start_fragment();
    }
    if (ch != kEnd) {
      shorten();
      return State::kPath;
    }
    w_.copy_query(*base_);
    return State::kDone;
  }

  // Relative state.
  State relative() {
    scheme_from_base();
    const int ch = c();
    if (is_slash(ch)) {
      ++p_;
      return State::kRelativeSlash;
    }
    w_.copy_authority(*base_);
    w_.copy_path(*base_);
    return after_base_path(ch, [this] { shorten_path(); });
  }

  // Relative slash state.
  State relative_slash() {
    if (is_slash(c())) {
      ++p_;
      return special_ ? State::kSpecialAuthorityIgnoreSlashes : State::kAuthority;
    }
    w_.copy_authority(*base_);
    return State::kPath;
  }

  // Special authority slashes state.
  State special_authority_slashes() {
    if (c() == '/' && next() == '/') p_ += 2;
    return State::kSpecialAuthorityIgnoreSlashes;
  }

  // Special authority ignore slashes state.
  State special_authority_ignore_slashes() {
    while (c() == '/' || c() == '\\') ++p_;
    return State::kAuthority;
  }

  // Authority state, with the host and port states run inside it.
  // Merged: the Standard buffers the authority up to its end, takes everything before the last
  // '@' as credentials and then rereads the rest in the host and port states. Here the bytes
  // after each '@' (or the start) are read once as a host and a port, the host copied to the
  // href as it is read; an '@' turns what was read since the previous one into credentials
  // instead, which rereads those bytes only. The result is the same: every '@' but the last is
  // part of the credentials, whose first ':' starts the password.
  State authority() {
    w_.start_authority();
    const std::size_t n = in_.size();
    std::size_t segment = p_;  // input after the last '@'
    bool at_sign_seen = false;
    bool password_token_seen = false;
    std::size_t credentials_end = pos();  // href: end of the credentials written so far
    HostScan h;
    PortScan port;
    bool has_port;
    while (true) {
      h = host(segment);
      std::size_t i = h.end;
      has_port = i < n && in_[i] == ':' && !dirty_;
      if (has_port) {
        port = port_digits(i + 1);
        i = port.end;
      }
      if (dirty_) return State::kFailure;
      if (i == n || in_[i] != '@') {
        p_ = i;
        break;
      }
      // Credentials: a later '@' is part of them, as "%40".
      out().resize(credentials_end);
      if (at_sign_seen) out().append("%40");
      at_sign_seen = true;
      std::size_t from = segment;
      if (!password_token_seen) {
        const std::size_t colon = in_.find(':', segment);
        if (colon < i) {
          append_encoded_input(segment, colon, kUserinfoSet);
          w_.end_username();
          password_token_seen = true;
          from = colon + 1;
        }
      }
      append_encoded_input(from, i, kUserinfoSet);
      if (dirty_) return State::kFailure;
      credentials_end = pos();
      out().push_back('@');
      segment = i + 1;
    }

    if (at_sign_seen) {
      if (p_ == segment) return State::kFailure;  // credentials without a host
      credentials_end = w_.end_credentials(credentials_end, password_token_seen);
    }

    const std::string_view buffer = in_.substr(segment, h.end - segment);
    if (buffer.empty() && (has_port || special_)) return State::kFailure;
    w_.start_host(credentials_end);
    if (h.slow) {
      out().resize(credentials_end);
      // Not UTF-8: U+FFFD must stand in before the host is decoded ("\xC3%80" is no "À").
      if (find_invalid_utf8(buffer) != kNpos) {
        dirty_ = true;
        return State::kFailure;
      }
      if (!parse_host(buffer, !special_, out())) return State::kFailure;
    } else if (h.forbidden) {
      return State::kFailure;
    } else if (special_) {
      // The host is in the href as read, lower-cased; what is left of the domain steps is the
      // number test of its last label, which the scan has located.
      std::size_t label_end = h.end, dot = h.last_dot;
      if (dot != kNpos && dot + 1 == label_end) {
        label_end = dot;
        dot = h.previous_dot;
      }
      const std::size_t label_begin = dot == kNpos ? segment : dot + 1;
      if (!finish_domain(out(), credentials_end, credentials_end + (label_begin - segment),
                         credentials_end + (label_end - segment))) {
        return State::kFailure;
      }
    }
    w_.end_host();

    if (has_port && port.digits) {
      if (port.bad || port.value > 65535) return State::kFailure;
      if (static_cast<int>(port.value) != default_port(type_)) w_.write_port(port.value);
    } else if (has_port && port.bad) {
      return State::kFailure;
    }
    return State::kPathStart;
  }

  struct HostScan {
    std::size_t end = 0;  // the byte that ended the host: ':', '@', the authority's end
    std::size_t last_dot = kNpos;
    std::size_t previous_dot = kNpos;
    bool slow = false;       // needs the full host parser: IPv6, '%', non-ASCII, Punycode
    bool forbidden = false;  // holds a forbidden code point (unless an '@' follows)
  };

  // Host state, from `from` up to a ':' outside brackets, an '@' or the authority's end.
  // Merged: the host parser's steps for a plain ASCII domain run inside this scan: the bytes are
  // copied to the href as they are read, lower-cased in special URLs (all that domain to ASCII
  // does to such a name), and tested for forbidden code points. That copy is the host unless
  // the scan asks for the full host parser (IPv6, '%', non-ASCII, a Punycode label).
  HostScan host(std::size_t from) {
    HostScan h;
    const std::size_t n = in_.size();
    const std::size_t start = out().size();
    const std::array<char, 256>& map = special_ ? kLower : kSame;
    std::size_t length = 0;  // of the host read, from `from`
    out().resize_and_overwrite(start + (n - from), [&](char* buffer, std::size_t) {
      // Locals, since a store through a char pointer could change any member.
      const char* src = in_.data() + from;
      const std::size_t m = n - from;
      const char* lower = map.data();
      char* d = buffer + start;
      bool in_brackets = false;
      std::size_t label = 0;
      std::size_t j = 0;
      for (; j < m; ++j) {
        const auto ch = static_cast<unsigned char>(src[j]);
        const std::uint8_t k = kHostClass[ch];
        d[j] = lower[ch];
        if (k == 0) continue;
        if (k & (kHostEnd | kHostAt)) break;
        if (k & kHostBackslash) {
          if (special_) break;
          h.forbidden = true;
        } else if (k & kHostColon) {
          if (!in_brackets) break;
        } else if (k & kHostDot) {
          h.previous_dot = h.last_dot;
          h.last_dot = from + j;
          label = j + 1;
        } else if (k & kHostStripped) {
          dirty_ = true;
          break;
        } else if ((ch | 0x20) == 'x') {
          if (special_ && j == label && starts_with_punycode_prefix({src + j, m - j})) {
            h.slow = true;
          }
        } else if (ch == '[' || ch == ']') {
          in_brackets = ch == '[';
          h.slow = true;
        } else if (ch >= 0x80) {
          h.slow = true;
        } else if (special_) {
          // Every other byte looked at is a forbidden domain code point but '%', which the
          // domain is decoded from first.
          if (ch == '%') {
            h.slow = true;
          } else {
            h.forbidden = true;
          }
        } else if (is_forbidden_host(ch)) {
          h.forbidden = true;
        } else if (ch != '%') {
          h.slow = true;  // a control an opaque host percent-encodes
        }
      }
      length = j;
      return start + j;
    });
    h.end = from + length;
    return h;
  }

  struct PortScan {
    std::size_t end = 0;
    std::uint32_t value = 0;  // saturates above the largest port
    bool digits = false;
    bool bad = false;  // a byte other than a digit (unless an '@' follows)
  };

  // Port state, reading the digits after the host's ':' up to an '@' or the authority's end.
  // A default port is left out by the authority state, which writes the port.
  PortScan port_digits(std::size_t from) {
    PortScan r;
    const std::size_t n = in_.size();
    std::size_t i = from;
    for (; i < n; ++i) {
      const auto ch = static_cast<unsigned char>(in_[i]);
      if (is_ascii_digit(ch)) {
        r.value = std::min<std::uint32_t>(r.value * 10 + (ch - '0'), 100000);
        r.digits = true;
        continue;
      }
      const std::uint8_t k = kHostClass[ch];
      if (k & (kHostEnd | kHostAt)) break;
      if ((k & kHostBackslash) && special_) break;
      if (k & kHostStripped) {
        dirty_ = true;
        break;
      }
      r.bad = true;
    }
    r.end = i;
    return r;
  }

  // File state. File URLs always have a host, possibly empty.
  // Reordered: the first step, setting the scheme to "file", has run before this state: the
  // scheme state wrote it, or the no scheme state copied the base's, which is "file".
  State file() {
    w_.start_authority();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      ++p_;
      return State::kFileSlash;
    }
    if (!base_is_file()) return State::kPath;
    w_.copy_host(*base_);
    w_.copy_path(*base_);
    return after_base_path(ch, [this] {
      if (rest_starts_with_drive_letter()) {
        out().resize(w_.path_begin());
      } else {
        shorten_path();
      }
    });
  }

  // File slash state.
  State file_slash() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      ++p_;
      return State::kFileHost;
    }
    if (base_is_file()) {
      w_.copy_host(*base_);
      w_.start_path();
      const std::string_view base_path = base_->pathname();
      if (!rest_starts_with_drive_letter() && base_path.size() >= 3 &&
          is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        out().append(base_path.substr(0, 3));
      }
    }
    return State::kPath;
  }

  // File host state.
  State file_host() {
    const std::size_t start = p_;
    bool non_ascii = false;
    while (p_ < in_.size()) {
      const auto ch = static_cast<unsigned char>(in_[p_]);
      if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
      if (is_stripped(ch)) {
        dirty_ = true;
        return State::kFailure;
      }
      non_ascii = non_ascii || ch >= 0x80;
      ++p_;
    }
    const std::string_view buffer = in_.substr(start, p_ - start);
    if (non_ascii && find_invalid_utf8(buffer) != kNpos) {  // as in the host state
      dirty_ = true;
      return State::kFailure;
    }
    if (is_windows_drive_letter(buffer)) {
      // "file://C:/" names a drive, not a host.
      // Reordered: the path state does not take the letter over in its buffer but reads it
      // again from the input.
      p_ = start;
      return State::kPath;
    }
    if (!buffer.empty()) {
      if (!parse_host(buffer, false, out())) return State::kFailure;
      if (std::string_view(out()).substr(w_.host_begin()) == "localhost") {
        out().resize(w_.host_begin());
      }
      w_.end_host();
    }
    return State::kPathStart;
  }

  // Path start state.
  State path_start() {
    w_.start_path();
    const int ch = c();
    if (special_) {
      if (ch == '/' || ch == '\\') ++p_;
      return State::kPath;
    }
    if (ch == '?' || ch == '#') return start_query_or_fragment(ch);
    if (ch != kEnd) {
      if (ch == '/') ++p_;
      return State::kPath;
    }
    return State::kDone;
  }

  // Path state, a segment per turn of the loop.
  // Reordered: a segment is written to the href, percent-encoded, as it is read, and taken back
  // when it turns out to be a dot segment; the Standard buffers it and appends it at its end.
  State path() {
    w_.start_path();
    const std::size_t n = in_.size();
    while (true) {
      const std::size_t slash = out().size();
      out().push_back('/');
      const std::size_t segment_begin = out().size();
      std::size_t run = p_;
      std::size_t i = p_;
      while (i < n) {
        const auto ch = static_cast<unsigned char>(in_[i]);
        if (!kPathLook[ch]) {
          ++i;
          continue;
        }
        if (ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\')) break;
        if (ch == '\\') {
          ++i;
          continue;
        }
        out().append(in_.data() + run, i - run);
        i = run = encode_at(i);
      }
      out().append(in_.data() + run, i - run);
      p_ = i;
      const int ch = c();
      const bool more = is_slash(ch);
      const std::string_view segment = std::string_view(out()).substr(segment_begin);
      if (const DotSegment dots = dot_segment(segment); dots != DotSegment::kNone) {
        take_back_dot_segment(out(), slash, dots, !more, [this] { shorten_path(); });
      } else if (type_ == Scheme::kFile && slash == w_.path_begin() &&
                 is_windows_drive_letter(segment)) {
        out()[segment_begin + 1] = ':';
      }
      if (more) {
        ++p_;
        continue;
      }
      if (ch == '?' || ch == '#') return start_query_or_fragment(ch);
      return State::kDone;
    }
  }

  // Opaque path state.
  State opaque_path() {
    const std::size_t n = in_.size();
    std::size_t run = p_;
    while (p_ < n) {
      const auto ch = static_cast<unsigned char>(in_[p_]);
      if (ch == '?' || ch == '#') {
        out().append(in_.data() + run, p_ - run);
        return start_query_or_fragment(ch);
      }
      if (ch == ' ') {
        // A space right before the query or fragment would be lost when the href is
        // trimmed and parsed again.
        const int after = next();
        if (after == '?' || after == '#') {
          out().append(in_.data() + run, p_ - run);
          out().append("%20");
          run = p_ + 1;
        }
        ++p_;
      } else if (in_encode_set(ch, kC0ControlSet)) {
        out().append(in_.data() + run, p_ - run);
        p_ = run = encode_at(p_);
      } else {
        ++p_;
      }
    }
    out().append(in_.data() + run, p_ - run);
    return State::kDone;
  }

  // Query state. The '#' that ends the query is in both query encode sets, so the loop looks
  // for it only among the bytes it would encode.
  // Merged: each byte is percent-encoded as it is read, not the buffer once the query ends;
  // with UTF-8 as the only encoding the two give the same.
  State query() {
    const std::size_t n = in_.size();
    std::size_t hash = kNpos;
    append_encoded(out(), in_, p_, n, special_ ? kSpecialQuerySet : kQuerySet,
                   [this, &hash, n](std::size_t i) {
                     if (in_[i] != '#') return encode_at(i);
                     hash = i;
                     return n;
                   });
    if (hash != kNpos) {
      p_ = hash + 1;
      return start_fragment();
    }
    p_ = n;
    return State::kDone;
  }

  // Fragment state.
  State fragment() {
    append_encoded_input(p_, in_.size(), kFragmentSet);
    p_ = in_.size();
    return State::kDone;
  }

  std::string_view in_;
  std::size_t p_ = 0;
  const Url* base_;
  Serializer w_;
  Scheme type_ = Scheme::kOther;
  bool special_ = false;
  bool dirty_ = false;  // met a tab, a newline or a byte that is not UTF-8: parse a clean copy
};

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) noexcept {
  // Leading and trailing C0 controls and spaces are not part of the URL.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  input = input.substr(b, e - b);

  // A default-constructed Url holds no URL and cannot serve as a base.
  if (base != nullptr && base->href().empty()) return std::nullopt;

  // Offsets are 32-bit; percent-encoding at most triples the input.
  const std::uint64_t worst =
      std::uint64_t{input.size()} * 3 + (base != nullptr ? base->href().size() : 0) + 16;
  if (worst >= UINT32_MAX) return std::nullopt;

  {
    detail::Parser parser(input, base);
    const detail::Parser::Result result = parser.run();
    if (result == detail::Parser::Result::kUrl) return parser.take();
    if (result == detail::Parser::Result::kFailure) return std::nullopt;
  }
  // The input holds a tab or newline, which the Standard removes before parsing, or bytes
  // that are not UTF-8, which read as U+FFFD: parse a copy that has neither.
  std::string cleaned;
  cleaned.reserve(input.size() + 8);
  detail::append_cleaned_utf8(cleaned, input);
  detail::Parser parser(cleaned, base);
  if (parser.run() != detail::Parser::Result::kUrl) return std::nullopt;
  return parser.take();
}

}  // namespace vq::url
