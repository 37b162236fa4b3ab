#include "platform/url/url.h"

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

bool is_scheme_char(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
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

}  // namespace

// The basic URL parser, one function per state. It writes the serialization straight into the
// result's href as it goes: the states produce the components in serialization order, so the
// only rewrite needed is the "/." that keeps a host-less path starting with "//" from reading
// as an authority.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base), out_(url_.href_) {
    out_.reserve(input.size() + (base != nullptr ? base->href_.size() : 0) + 8);
    url_.path_begin_ = Url::kNone;
  }

  bool run() {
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
        case State::kHost:                             s = host(); break;
        case State::kPort:                             s = port(); break;
        case State::kFile:                             s = file(); break;
        case State::kFileSlash:                       s = file_slash(); break;
        case State::kFileHost:                        s = file_host(); break;
        case State::kPathStart:                       s = path_start(); break;
        case State::kPath:                             s = path(); break;
        case State::kOpaquePath:                      s = opaque_path(); break;
        case State::kQuery:                            s = query(); break;
        case State::kFragment:                         s = fragment(); break;
        case State::kDone: finish(); return true;
        case State::kFailure: return false;
      }
      // clang-format on
    }
  }

  Url take() { return std::move(url_); }

 private:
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
    kHost,
    kPort,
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

  // The code point at the pointer (a byte: everything the states look at is ASCII).
  int c() const { return p_ < in_.size() ? static_cast<unsigned char>(in_[p_]) : kEnd; }
  int next() const { return p_ + 1 < in_.size() ? static_cast<unsigned char>(in_[p_ + 1]) : kEnd; }
  std::uint32_t pos() const { return static_cast<std::uint32_t>(out_.size()); }
  bool is_slash(int ch) const { return ch == '/' || (special_ && ch == '\\'); }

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

  State scheme_start() {
    if (!in_.empty() && is_ascii_alpha(static_cast<unsigned char>(in_[0]))) {
      std::size_t i = 1;
      while (i < in_.size() && is_scheme_char(static_cast<unsigned char>(in_[i]))) ++i;
      if (i < in_.size() && in_[i] == ':') {
        for (std::size_t k = 0; k < i; ++k) out_.push_back(ascii_lower(in_[k]));
        out_.push_back(':');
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
    }
    p_ = 0;
    return State::kNoScheme;
  }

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

  State special_relative_or_authority() {
    if (c() == '/' && next() == '/') {
      p_ += 2;
      return State::kSpecialAuthorityIgnoreSlashes;
    }
    return State::kRelative;
  }

  State path_or_authority() {
    if (c() == '/') {
      ++p_;
      return State::kAuthority;
    }
    return State::kPath;
  }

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

  State relative_slash() {
    if (is_slash(c())) {
      ++p_;
      return special_ ? State::kSpecialAuthorityIgnoreSlashes : State::kAuthority;
    }
    copy_base_authority();
    return State::kPath;
  }

  State special_authority_slashes() {
    if (c() == '/' && next() == '/') p_ += 2;
    return State::kSpecialAuthorityIgnoreSlashes;
  }

  State special_authority_ignore_slashes() {
    while (c() == '/' || c() == '\\') ++p_;
    return State::kAuthority;
  }

  // Credentials run up to the last '@' before the end of the authority; every earlier '@' is
  // part of them, and the first ':' separates the password.
  State authority() {
    start_authority();
    std::size_t end = p_;
    while (end < in_.size()) {
      const char ch = in_[end];
      if (ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\')) break;
      ++end;
    }
    const std::size_t at = std::string_view(in_).substr(p_, end - p_).rfind('@');
    if (at == std::string_view::npos) return State::kHost;
    const std::string_view userinfo = in_.substr(p_, at);
    const std::size_t colon = userinfo.find(':');
    append_encoded(out_, userinfo.substr(0, colon), kUserinfoSet);
    url_.username_end_ = pos();
    url_.password_begin_ = url_.password_end_ = pos();
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      out_.push_back(':');
      url_.password_begin_ = pos();
      append_encoded(out_, userinfo.substr(colon + 1), kUserinfoSet);
      url_.password_end_ = pos();
    }
    if (pos() != url_.username_begin_) out_.push_back('@');
    p_ += at + 1;
    if (p_ == end) return State::kFailure;  // credentials without a host
    url_.host_begin_ = pos();
    return State::kHost;
  }

  State host() {
    const std::size_t start = p_;
    bool in_brackets = false;
    while (p_ < in_.size()) {
      const char ch = in_[p_];
      if (ch == ':' && !in_brackets) break;
      if (ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\')) break;
      if (ch == '[') in_brackets = true;
      if (ch == ']') in_brackets = false;
      ++p_;
    }
    const std::string_view buffer = in_.substr(start, p_ - start);
    const bool has_port = c() == ':';
    if (buffer.empty() && (has_port || special_)) return State::kFailure;
    url_.host_begin_ = pos();
    if (!parse_host(buffer, !special_, out_)) return State::kFailure;
    end_host();
    if (has_port) {
      ++p_;
      return State::kPort;
    }
    return State::kPathStart;
  }

  State port() {
    const std::size_t start = p_;
    while (c() != kEnd && is_ascii_digit(static_cast<unsigned char>(c()))) ++p_;
    const int ch = c();
    if (ch != kEnd && !is_slash(ch) && ch != '?' && ch != '#') return State::kFailure;
    std::string_view digits = in_.substr(start, p_ - start);
    if (digits.empty()) return State::kPathStart;
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (digits.size() > 5) return State::kFailure;
    unsigned value = 0;
    for (char d : digits) value = value * 10 + static_cast<unsigned>(d - '0');
    if (value > 65535) return State::kFailure;
    if (static_cast<int>(value) != default_port(type_)) {
      out_.push_back(':');
      url_.port_begin_ = pos();
      out_.append(digits);
      url_.port_end_ = pos();
    }
    return State::kPathStart;
  }

  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  // File URLs always have a host, possibly empty.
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
      if (!starts_with_windows_drive_letter(in_.substr(p_))) {
        shorten_path();
      } else {
        out_.resize(url_.path_begin_);
      }
      return State::kPath;
    }
    copy_base_query();
    return State::kDone;
  }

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
      if (!starts_with_windows_drive_letter(in_.substr(p_)) && base_path.size() >= 3 &&
          base_path[2] == ':' && is_windows_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        out_.append(base_path.substr(0, 3));
      }
    }
    return State::kPath;
  }

  State file_host() {
    const std::size_t start = p_;
    while (p_ < in_.size()) {
      const char ch = in_[p_];
      if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
      ++p_;
    }
    const std::string_view buffer = in_.substr(start, p_ - start);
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

  State path() {
    mark_path();
    while (true) {
      const std::size_t slash = out_.size();
      out_.push_back('/');
      const std::size_t segment_begin = out_.size();
      std::size_t run = p_;
      while (p_ < in_.size()) {
        const auto ch = static_cast<unsigned char>(in_[p_]);
        if (ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\')) break;
        if (in_encode_set(ch, kPathSet)) {
          out_.append(in_.data() + run, p_ - run);
          append_encoded(out_, ch, kPathSet);
          run = p_ + 1;
        }
        ++p_;
      }
      out_.append(in_.data() + run, p_ - run);
      const int ch = c();
      const bool more = is_slash(ch);
      const std::string_view segment = std::string_view(out_).substr(segment_begin);
      if (is_double_dot(segment)) {
        out_.resize(slash);
        shorten_path();
        if (!more) out_.push_back('/');
      } else if (is_single_dot(segment)) {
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

  State opaque_path() {
    while (p_ < in_.size()) {
      const auto ch = static_cast<unsigned char>(in_[p_]);
      if (ch == '?') {
        ++p_;
        return start_query();
      }
      if (ch == '#') {
        ++p_;
        return start_fragment();
      }
      if (ch == ' ') {
        // A space right before the query or fragment would be lost when the href is
        // trimmed and parsed again.
        const int after = next();
        out_.append(after == '?' || after == '#' ? "%20" : " ");
      } else {
        append_encoded(out_, ch, kC0ControlSet);
      }
      ++p_;
    }
    return State::kDone;
  }

  State query() {
    const EncodeSet set = special_ ? kSpecialQuerySet : kQuerySet;
    const std::size_t hash = in_.find('#', p_);
    const std::size_t end = hash == std::string_view::npos ? in_.size() : hash;
    append_encoded(out_, in_.substr(p_, end - p_), set);
    p_ = end;
    if (hash == std::string_view::npos) return State::kDone;
    ++p_;
    return start_fragment();
  }

  State fragment() {
    append_encoded(out_, in_.substr(p_), kFragmentSet);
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
};

}  // namespace detail

namespace {

// Whether the input holds a tab or newline to drop or bytes that are not UTF-8.
bool needs_cleaning(std::string_view in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '\t' || c == '\n' || c == '\r') return true;
    if (static_cast<unsigned char>(c) >= 0x80) {
      return detail::find_invalid_utf8(in.substr(i)) != std::string_view::npos ||
             in.substr(i).find_first_of("\t\n\r") != std::string_view::npos;
    }
  }
  return false;
}

}  // namespace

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

  std::string cleaned;
  if (needs_cleaning(input)) {
    cleaned.reserve(input.size() + 8);
    detail::append_cleaned_utf8(cleaned, input);
    input = cleaned;
  }

  detail::Parser parser(input, base);
  if (!parser.run()) return std::nullopt;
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
