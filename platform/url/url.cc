#include "platform/url/url.h"

#include <algorithm>
#include <array>

#include "platform/url/encoding.h"
#include "platform/url/host.h"

namespace vq::url {
namespace detail {
namespace {

enum class Scheme : std::uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

Scheme classify(std::string_view s) {
  if (s == "http") return Scheme::kHttp;
  if (s == "https") return Scheme::kHttps;
  if (s == "ws") return Scheme::kWs;
  if (s == "wss") return Scheme::kWss;
  if (s == "ftp") return Scheme::kFtp;
  if (s == "file") return Scheme::kFile;
  return Scheme::kOther;
}

int default_port(Scheme s) {
  switch (s) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    default:
      return -1;
  }
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_percent_dot(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool is_single_dot(std::string_view s) { return s == "." || is_percent_dot(s); }

bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4) {
    return (s[0] == '.' && is_percent_dot(s.substr(1))) ||
           (is_percent_dot(s.substr(0, 3)) && s[3] == '.');
  }
  return s.size() == 6 && is_percent_dot(s.substr(0, 3)) && is_percent_dot(s.substr(3));
}

constexpr int kEnd = -1;

// --- byte tables: each scanning loop decides with one look-up whether a byte needs a look ----

// ASCII tab and newlines are removed from the whole input before the states run. They are rare,
// so the states meet them instead: whichever state reads one marks the parse for a restart on a
// copy without them. Bytes that are not UTF-8 do the same where they would reach the output.
bool is_stripped(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

consteval std::array<bool, 256> make_scheme_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    t[u] = is_ascii_alpha(u) || is_ascii_digit(u) || c == '+' || c == '-' || c == '.';
  }
  return t;
}

consteval std::array<char, 256> make_case_table(bool lower) {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        static_cast<char>(lower && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return t;
}

// What the host loop looks at. kHostLook covers the bytes a host may still hold but that need a
// closer look: forbidden code points, '%', brackets, non-ASCII, and 'x' (a Punycode label).
enum : std::uint8_t {
  kHostEnd = 1,  // '/', '?', '#'
  kHostBackslash = 2,
  kHostAt = 4,
  kHostColon = 8,
  kHostDot = 16,
  kHostStripped = 32,
  kHostLook = 64,
};

consteval std::array<std::uint8_t, 256> make_host_class_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = kHostLook;
  for (int c = 0x7F; c < 256; ++c) t[static_cast<std::size_t>(c)] = kHostLook;
  for (unsigned char c : std::string_view(" %<>[]^|xX")) t[c] = kHostLook;
  t['\t'] = t['\n'] = t['\r'] = kHostStripped;
  t['/'] = t['?'] = t['#'] = kHostEnd;
  t['\\'] = kHostBackslash;
  t['@'] = kHostAt;
  t[':'] = kHostColon;
  t['.'] = kHostDot;
  return t;
}

// What the path loop looks at: the bytes that end a segment and the path percent-encode set.
consteval std::array<bool, 256> make_path_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = in_encode_set(static_cast<unsigned char>(c), kPathSet);
  }
  t['/'] = t['\\'] = t['?'] = t['#'] = true;
  return t;
}

constexpr std::array<bool, 256> kSchemeChar = make_scheme_table();
constexpr std::array<char, 256> kLower = make_case_table(true);
constexpr std::array<char, 256> kSame = make_case_table(false);
constexpr std::array<std::uint8_t, 256> kHostClass = make_host_class_table();
constexpr std::array<bool, 256> kPathLook = make_path_table();

constexpr std::size_t kNpos = std::string_view::npos;

}  // namespace

// The basic URL parser, one function per state, each headed by the state's name. It writes the
// serialization straight into the result's href as it goes: the states produce the components
// in serialization order, so the only rewrite needed is the "/." that keeps a host-less path
// starting with "//" from reading as an authority.
//
// Each input byte is read once where the states allow it; the departures from the Standard's
// order of steps are marked where they happen:
// - tab and newline removal and the UTF-8 decoding of the input happen inside the states (see
//   is_stripped()); an input that holds either problem is parsed again from a clean copy;
// - the authority, host and port states run as one scan of the authority (see authority()).
class Parser {
 public:
  enum class Result : std::uint8_t { kUrl, kFailure, kRestart };

  Parser(std::string_view input, const Url* base) : in_(input), base_(base), out_(url_.href_) {
    out_.reserve(input.size() + (base != nullptr ? base->href_.size() : 0) + 8);
    url_.path_begin_ = Url::kNone;
  }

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
          finish();
          return Result::kUrl;
        case State::kFailure: return dirty_ ? Result::kRestart : Result::kFailure;
      }
      // clang-format on
    }
  }

  Url take() { return std::move(url_); }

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
  std::uint32_t pos() const { return static_cast<std::uint32_t>(out_.size()); }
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
      const auto b = static_cast<unsigned char>(in_[k]);
      const char escaped[3] = {'%', kUpperHex[b >> 4], kUpperHex[b & 0xF]};
      out_.append(escaped, 3);
    }
    return i + length;
  }

  // Appends input bytes [from, to), percent-encoding those in `set`.
  void append_encoded_input(std::size_t from, std::size_t to, EncodeSet set) {
    std::size_t run = from;  // copy runs of unencoded bytes in one go
    std::size_t i = from;
    while (i < to) {
      if (!in_encode_set(static_cast<unsigned char>(in_[i]), set)) {
        ++i;
        continue;
      }
      out_.append(in_.data() + run, i - run);
      i = run = encode_at(i);
    }
    if (run < to) out_.append(in_.data() + run, to - run);
  }

  // --- writing components -----------------------------------------------------------------

  void set_scheme(Scheme type) {
    type_ = type;
    special_ = type != Scheme::kOther;
    url_.scheme_end_ = pos() - 1;
    const std::uint32_t p = pos();
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = p;
    url_.host_begin_ = url_.host_end_ = url_.port_begin_ = url_.port_end_ = p;
  }

  // Relative resolution takes the scheme from the base.
  void scheme_from_base() {
    if (!out_.empty()) return;
    out_.append(base_->href_, 0, base_->scheme_end_ + 1);
    set_scheme(classify(base_->scheme()));
  }

  void start_authority() {
    out_.append("//");
    url_.has_host_ = true;
    const std::uint32_t p = pos();
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = p;
    url_.host_begin_ = url_.host_end_ = url_.port_begin_ = url_.port_end_ = p;
  }

  void end_host() { url_.host_end_ = url_.port_begin_ = url_.port_end_ = pos(); }

  // Username, password, host and port of the base; the schemes match, so do the offsets.
  void copy_base_authority() {
    if (!base_->has_host_) return;
    out_.append(base_->href_, base_->scheme_end_ + 1, base_->port_end_ - base_->scheme_end_ - 1);
    url_.has_host_ = true;
    url_.username_begin_ = base_->username_begin_;
    url_.username_end_ = base_->username_end_;
    url_.password_begin_ = base_->password_begin_;
    url_.password_end_ = base_->password_end_;
    url_.host_begin_ = base_->host_begin_;
    url_.host_end_ = base_->host_end_;
    url_.port_begin_ = base_->port_begin_;
    url_.port_end_ = base_->port_end_;
  }

  void copy_base_host() {
    out_.append(base_->hostname());
    end_host();
  }

  void copy_base_path() {
    mark_path();
    out_.append(base_->pathname());
  }

  void copy_base_query() {
    if (base_->query_begin_ == Url::kNone) return;
    end_path();
    out_.push_back('?');
    url_.query_begin_ = pos();
    const std::uint32_t end = base_->fragment_begin_ == Url::kNone
                                  ? static_cast<std::uint32_t>(base_->href_.size())
                                  : base_->fragment_begin_ - 1;
    out_.append(base_->href_, base_->query_begin_, end - base_->query_begin_);
  }

  void mark_path() {
    if (url_.path_begin_ == Url::kNone) url_.path_begin_ = pos();
  }

  void end_path() {
    mark_path();
    if (!path_ended_) {
      url_.path_end_ = pos();
      path_ended_ = true;
    }
  }

  State start_query() {
    end_path();
    out_.push_back('?');
    url_.query_begin_ = pos();
    return State::kQuery;
  }

  State start_fragment() {
    end_path();
    out_.push_back('#');
    url_.fragment_begin_ = pos();
    return State::kFragment;
  }

  // Drops the last path segment, except a file URL's lone drive letter.
  void shorten_path() {
    const std::string_view path = std::string_view(out_).substr(url_.path_begin_);
    if (path.empty()) return;
    const std::size_t last = path.rfind('/');
    if (type_ == Scheme::kFile && last == 0 && path.size() == 3 &&
        is_windows_drive_letter(path.substr(1)) && path[2] == ':') {
      return;
    }
    out_.resize(url_.path_begin_ + last);
  }

  void finish() {
    end_path();
    const std::string_view path = std::string_view(out_).substr(url_.path_begin_);
    if (!url_.has_host_ && !url_.opaque_path_ && path.size() >= 2 && path[0] == '/' &&
        path[1] == '/') {
      out_.insert(url_.path_begin_, "/.");
      url_.path_begin_ += 2;
      url_.path_end_ += 2;
      if (url_.query_begin_ != Url::kNone) url_.query_begin_ += 2;
      if (url_.fragment_begin_ != Url::kNone) url_.fragment_begin_ += 2;
    }
  }

  // --- states -------------------------------------------------------------------------------

  // Scheme start state and scheme state. Merged: the scheme is copied lower-cased while it is
  // scanned for the ':' that makes it one, instead of being buffered first.
  State scheme_start() {
    const std::size_t n = in_.size();
    if (n != 0 && is_ascii_alpha(static_cast<unsigned char>(in_[0]))) {
      std::size_t i = 0;
      out_.resize_and_overwrite(n, [&](char* d, std::size_t) {
        for (; i < n; ++i) {
          const auto ch = static_cast<unsigned char>(in_[i]);
          if (!kSchemeChar[ch]) break;
          d[i] = kLower[ch];
        }
        if (i == n || in_[i] != ':') return std::size_t{0};
        d[i] = ':';
        return i + 1;
      });
      if (!out_.empty()) {
        set_scheme(classify(std::string_view(out_).substr(0, i)));
        p_ = i + 1;
        if (type_ == Scheme::kFile) return State::kFile;
        if (special_) {
          if (base_ != nullptr && base_->scheme() == url_.slice(0, url_.scheme_end_)) {
            return State::kSpecialRelativeOrAuthority;
          }
          return State::kSpecialAuthoritySlashes;
        }
        if (c() == '/') {
          ++p_;
          return State::kPathOrAuthority;
        }
        url_.opaque_path_ = true;
        mark_path();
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
      url_.opaque_path_ = true;
      copy_base_path();
      copy_base_query();
      ++p_;
      return start_fragment();
    }
    if (base_->scheme() != "file") return State::kRelative;
    scheme_from_base();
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

  // Relative state.
  State relative() {
    scheme_from_base();
    const int ch = c();
    if (is_slash(ch)) {
      ++p_;
      return State::kRelativeSlash;
    }
    copy_base_authority();
    copy_base_path();
    if (ch == '?') {
      ++p_;
      return start_query();
    }
    if (ch == '#') {
      copy_base_query();
      ++p_;
      return start_fragment();
    }
    if (ch != kEnd) {
      shorten_path();
      return State::kPath;
    }
    copy_base_query();
    return State::kDone;
  }

  // Relative slash state.
  State relative_slash() {
    if (is_slash(c())) {
      ++p_;
      return special_ ? State::kSpecialAuthorityIgnoreSlashes : State::kAuthority;
    }
    copy_base_authority();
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

  // Authority state, with the host and port states run inside it. Merged: the Standard buffers
  // the authority up to its end, takes everything before the last '@' as credentials and then
  // rereads the rest in the host and port states. Here the bytes after each '@' (or the start)
  // are read once as a host and a port, the host copied to the href as it is read; an '@'
  // turns what was read since the previous one into credentials instead, which rereads those
  // bytes only. The result is the same: every '@' but the last is part of the credentials,
  // whose first ':' starts the password.
  State authority() {
    start_authority();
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
      out_.resize(credentials_end);
      if (at_sign_seen) out_.append("%40");
      at_sign_seen = true;
      std::size_t from = segment;
      if (!password_token_seen) {
        const std::size_t colon = in_.find(':', segment);
        if (colon < i) {
          append_encoded_input(segment, colon, kUserinfoSet);
          url_.username_end_ = pos();
          out_.push_back(':');
          password_token_seen = true;
          from = colon + 1;
        }
      }
      append_encoded_input(from, i, kUserinfoSet);
      if (dirty_) return State::kFailure;
      credentials_end = pos();
      out_.push_back('@');
      segment = i + 1;
    }

    if (at_sign_seen) {
      if (p_ == segment) return State::kFailure;  // credentials without a host
      // The href holds username [":" password] "@" and the host read so far; the ':' goes
      // when the password is empty, the '@' when both are.
      if (!password_token_seen) {
        url_.username_end_ = static_cast<std::uint32_t>(credentials_end);
      } else if (credentials_end == url_.username_end_ + 1) {
        out_.erase(url_.username_end_, 1);
        --credentials_end;
      }
      url_.password_begin_ = url_.password_end_ = static_cast<std::uint32_t>(credentials_end);
      if (password_token_seen && credentials_end != url_.username_end_) {
        url_.password_begin_ = url_.username_end_ + 1;
      }
      if (credentials_end == url_.username_begin_) {
        out_.erase(credentials_end, 1);
      } else {
        ++credentials_end;
      }
    }

    const std::string_view buffer = in_.substr(segment, h.end - segment);
    if (buffer.empty() && (has_port || special_)) return State::kFailure;
    url_.host_begin_ = static_cast<std::uint32_t>(credentials_end);
    if (h.slow) {
      out_.resize(credentials_end);
      // Not UTF-8: U+FFFD must stand in before the host is decoded ("\xC3%80" is no "À").
      if (find_invalid_utf8(buffer) != kNpos) {
        dirty_ = true;
        return State::kFailure;
      }
      if (!parse_host(buffer, !special_, out_)) return State::kFailure;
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
      if (!finish_domain(out_, credentials_end, credentials_end + (label_begin - segment),
                         credentials_end + (label_end - segment))) {
        return State::kFailure;
      }
    }
    end_host();

    if (has_port && port.digits) {
      if (port.bad || port.value > 65535) return State::kFailure;
      if (static_cast<int>(port.value) != default_port(type_)) {
        out_.push_back(':');
        url_.port_begin_ = pos();
        char digits[5];
        std::size_t k = sizeof digits;
        std::uint32_t v = port.value;
        do {
          digits[--k] = static_cast<char>('0' + v % 10);
          v /= 10;
        } while (v != 0);
        out_.append(digits + k, sizeof digits - k);
        url_.port_end_ = pos();
      }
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

  // Host state, from `from` up to a ':' outside brackets, an '@' or the authority's end. The
  // bytes are copied to the href as they are read, lower-cased in special URLs; that copy is
  // the host unless the scan asks for the full host parser.
  HostScan host(std::size_t from) {
    HostScan h;
    const std::size_t n = in_.size();
    const std::size_t start = out_.size();
    const std::array<char, 256>& map = special_ ? kLower : kSame;
    std::size_t length = 0;  // of the host read, from `from`
    out_.resize_and_overwrite(start + (n - from), [&](char* buffer, std::size_t) {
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
          if (special_ && j == label && j + 3 < m && (src[j + 1] | 0x20) == 'n' &&
              src[j + 2] == '-' && src[j + 3] == '-') {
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
        } else if (ch == 0 || ch == ' ' || ch == '<' || ch == '>' || ch == '^' || ch == '|') {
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

  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  // File state. File URLs always have a host, possibly empty.
  State file() {
    start_authority();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      ++p_;
      return State::kFileSlash;
    }
    if (!base_is_file()) return State::kPath;
    copy_base_host();
    copy_base_path();
    if (ch == '?') {
      ++p_;
      return start_query();
    }
    if (ch == '#') {
      copy_base_query();
      ++p_;
      return start_fragment();
    }
    if (ch != kEnd) {
      if (!rest_starts_with_drive_letter()) {
        shorten_path();
      } else {
        out_.resize(url_.path_begin_);
      }
      return State::kPath;
    }
    copy_base_query();
    return State::kDone;
  }

  // File slash state.
  State file_slash() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      ++p_;
      return State::kFileHost;
    }
    if (base_is_file()) {
      copy_base_host();
      mark_path();
      const std::string_view base_path = base_->pathname();
      if (!rest_starts_with_drive_letter() && base_path.size() >= 3 && base_path[2] == ':' &&
          is_windows_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        out_.append(base_path.substr(0, 3));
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
      // "file://C:/" names a drive, not a host: the path state rereads the letter.
      p_ = start;
      return State::kPath;
    }
    if (!buffer.empty()) {
      if (!parse_host(buffer, false, out_)) return State::kFailure;
      if (std::string_view(out_).substr(url_.host_begin_) == "localhost") {
        out_.resize(url_.host_begin_);
      }
      end_host();
    }
    return State::kPathStart;
  }

  // Path start state.
  State path_start() {
    mark_path();
    const int ch = c();
    if (special_) {
      if (ch == '/' || ch == '\\') ++p_;
      return State::kPath;
    }
    if (ch == '?') {
      ++p_;
      return start_query();
    }
    if (ch == '#') {
      ++p_;
      return start_fragment();
    }
    if (ch != kEnd) {
      if (ch == '/') ++p_;
      return State::kPath;
    }
    return State::kDone;
  }

  // Path state, a segment per turn of the loop.
  State path() {
    mark_path();
    const std::size_t n = in_.size();
    while (true) {
      const std::size_t slash = out_.size();
      out_.push_back('/');
      const std::size_t segment_begin = out_.size();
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
        out_.append(in_.data() + run, i - run);
        i = run = encode_at(i);
      }
      out_.append(in_.data() + run, i - run);
      p_ = i;
      const int ch = c();
      const bool more = is_slash(ch);
      const std::string_view segment = std::string_view(out_).substr(segment_begin);
      // Dot segments, plain or percent-encoded, start with '.' or '%'.
      const bool maybe_dots = !segment.empty() && (segment[0] == '.' || segment[0] == '%');
      if (maybe_dots && is_double_dot(segment)) {
        out_.resize(slash);
        shorten_path();
        if (!more) out_.push_back('/');
      } else if (maybe_dots && is_single_dot(segment)) {
        out_.resize(slash);
        if (!more) out_.push_back('/');
      } else if (type_ == Scheme::kFile && slash == url_.path_begin_ &&
                 is_windows_drive_letter(segment)) {
        out_[segment_begin + 1] = ':';
      }
      if (more) {
        ++p_;
        continue;
      }
      if (ch == '?') {
        ++p_;
        return start_query();
      }
      if (ch == '#') {
        ++p_;
        return start_fragment();
      }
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
        out_.append(in_.data() + run, p_ - run);
        ++p_;
        return ch == '?' ? start_query() : start_fragment();
      }
      if (ch == ' ') {
        // A space right before the query or fragment would be lost when the href is
        // trimmed and parsed again.
        const int after = next();
        if (after == '?' || after == '#') {
          out_.append(in_.data() + run, p_ - run);
          out_.append("%20");
          run = p_ + 1;
        }
        ++p_;
      } else if (in_encode_set(ch, kC0ControlSet)) {
        out_.append(in_.data() + run, p_ - run);
        p_ = run = encode_at(p_);
      } else {
        ++p_;
      }
    }
    out_.append(in_.data() + run, p_ - run);
    return State::kDone;
  }

  // Query state. The '#' that ends the query is in both query encode sets, so the loop looks
  // for it only among the bytes it would encode.
  State query() {
    const EncodeSet set = special_ ? kSpecialQuerySet : kQuerySet;
    const std::size_t n = in_.size();
    std::size_t run = p_;
    std::size_t i = p_;
    while (i < n) {
      const auto ch = static_cast<unsigned char>(in_[i]);
      if (!in_encode_set(ch, set)) {
        ++i;
        continue;
      }
      out_.append(in_.data() + run, i - run);
      if (ch == '#') {
        p_ = i + 1;
        return start_fragment();
      }
      i = run = encode_at(i);
    }
    out_.append(in_.data() + run, i - run);
    p_ = i;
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
  Url url_;
  std::string& out_;
  Scheme type_ = Scheme::kOther;
  bool special_ = false;
  bool path_ended_ = false;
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

// --- getters --------------------------------------------------------------------------------

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }
std::string_view Url::scheme() const { return slice(0, scheme_end_); }
std::string_view Url::username() const { return slice(username_begin_, username_end_); }
std::string_view Url::password() const { return slice(password_begin_, password_end_); }
std::string_view Url::hostname() const { return slice(host_begin_, host_end_); }
std::string_view Url::port() const { return slice(port_begin_, port_end_); }
std::string_view Url::pathname() const { return slice(path_begin_, path_end_); }

std::string Url::host() const {
  // With a port, the ':' between them is already in the href.
  return std::string(slice(host_begin_, port_end_));
}

std::string_view Url::search() const {
  if (query_begin_ == kNone) return {};
  const std::uint32_t end =
      fragment_begin_ == kNone ? static_cast<std::uint32_t>(href_.size()) : fragment_begin_ - 1;
  if (end == query_begin_) return {};
  return slice(query_begin_ - 1, end);
}

std::string_view Url::hash() const {
  if (fragment_begin_ == kNone || fragment_begin_ == href_.size()) return {};
  return slice(fragment_begin_ - 1, static_cast<std::uint32_t>(href_.size()));
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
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
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
  }
  return "null";
}

}  // namespace vq::url
