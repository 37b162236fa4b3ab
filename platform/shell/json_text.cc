#include "platform/shell/json_text.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace vq::shell {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Nonzero when one of eight string bytes needs a closer look: a quote, a backslash, a control
// character or a byte of a multi-byte sequence. A borrow only starts at such a byte, so the
// test has no false alarm in a word without one.
inline std::uint64_t special_bytes(std::uint64_t x) {
  return ((x - kOnes * 0x20) | ((x ^ (kOnes * '"')) - kOnes) | ((x ^ (kOnes * '\\')) - kOnes) | x) &
         kHighBits;
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Numbers are read in the C locale whatever the program's locale says about the decimal point.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  std::optional<Json> read();

 private:
  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool take(unsigned char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool read_word(std::string_view word);
  bool read_string(std::string& out);
  bool read_escape(std::string& out);
  int read_hex4();
  bool read_number(Json& out);
  Json* member_slot(Json& object);

  const unsigned char* p_;
  const unsigned char* const end_;
  std::string number_;
};

bool Reader::read_word(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0)
    return false;
  p_ += word.size();
  return true;
}

// After the opening quote; runs of plain bytes are copied as they stand.
bool Reader::read_string(std::string& out) {
  const unsigned char* run = p_;
  for (;;) {
    while (end_ - p_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p_, sizeof word);
      if (special_bytes(word) != 0) break;
      p_ += 8;
    }
    if (p_ == end_) return false;
    const unsigned char c = *p_;
    if (c == '"') {
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      return true;
    }
    if (c == '\\') {
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      if (!read_escape(out)) return false;
      run = p_;
    } else if (c < 0x20) {
      return false;
    } else if (c < 0x80) {
      ++p_;
    } else {
      std::size_t i = 0;
      const std::string_view rest(reinterpret_cast<const char*>(p_),
                                  static_cast<std::size_t>(end_ - p_));
      if (text::read_utf8(rest, i) < 0) return false;
      p_ += i;
    }
  }
}

int Reader::read_hex4() {
  if (end_ - p_ < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p_[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  p_ += 4;
  return v;
}

// After the backslash.
bool Reader::read_escape(std::string& out) {
  if (p_ == end_) return false;
  switch (*p_++) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  int cp = read_hex4();
  if (cp < 0) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate is only half a character: the low half must follow as an escape.
    if (!take('\\') || !take('u')) return false;
    const int low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  text::append_utf8(out, static_cast<char32_t>(cp));
  return true;
}

bool Reader::read_number(Json& out) {
  const unsigned char* start = p_;
  const bool negative = take('-');
  if (take('0')) {
    // A leading zero stands alone.
  } else if (p_ != end_ && is_digit(*p_)) {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  } else {
    return false;
  }
  bool integral = true;
  if (take('.')) {
    integral = false;
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (take('e') || take('E')) {
    integral = false;
    if (!take('+')) (void)take('-');
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  const char* first = reinterpret_cast<const char*>(start);
  const char* last = reinterpret_cast<const char*>(p_);
  // Integers that fit keep their exact value; the others become doubles.
  if (integral && negative) {
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && ptr == last) {
      out = v;
      return true;
    }
  } else if (integral) {
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && ptr == last) {
      out = v;
      return true;
    }
  }
  number_.assign(first, last);
  const double d = strtod_l(number_.c_str(), nullptr, c_locale());
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

// Reads `"key" :` and answers the member's place, emptied: of repeated keys the last one wins.
Json* Reader::member_slot(Json& object) {
  skip_blanks();
  if (!take('"')) return nullptr;
  std::string key;
  if (!read_string(key)) return nullptr;
  skip_blanks();
  if (!take(':')) return nullptr;
  Json& slot = object.get_ref<Json::object_t&>()[std::move(key)];
  slot = Json();
  return &slot;
}

// Containers are kept on a stack of our own, so nesting is limited by memory, not by the call
// stack.
std::optional<Json> Reader::read() {
  if (p_ != end_ && *p_ == 0xEF && !read_word("\xEF\xBB\xBF")) return std::nullopt;
  Json root;
  std::vector<Json*> open;
  Json* target = &root;
  for (;;) {
    skip_blanks();
    if (p_ == end_) return std::nullopt;
    switch (*p_) {
      case '{':
        ++p_;
        *target = Json::object();
        skip_blanks();
        if (take('}')) break;
        open.push_back(target);
        target = member_slot(*target);
        if (target == nullptr) return std::nullopt;
        continue;
      case '[':
        ++p_;
        *target = Json::array();
        skip_blanks();
        if (take(']')) break;
        open.push_back(target);
        target = &target->get_ref<Json::array_t&>().emplace_back();
        continue;
      case '"': {
        ++p_;
        std::string s;
        if (!read_string(s)) return std::nullopt;
        *target = std::move(s);
        break;
      }
      case 't':
        if (!read_word("true")) return std::nullopt;
        *target = true;
        break;
      case 'f':
        if (!read_word("false")) return std::nullopt;
        *target = false;
        break;
      case 'n':
        if (!read_word("null")) return std::nullopt;
        *target = nullptr;
        break;
      default:
        if (!read_number(*target)) return std::nullopt;
        break;
    }
    // A value is complete: close containers until one takes a further value.
    for (;;) {
      skip_blanks();
      if (open.empty()) {
        // A NUL byte ends the text where a token could begin, as it does for nlohmann's lexer.
        if (p_ != end_ && *p_ != '\0') return std::nullopt;
        return std::optional<Json>(std::move(root));
      }
      if (p_ == end_) return std::nullopt;
      Json& container = *open.back();
      const unsigned char c = *p_++;
      if (c == ',') {
        target = container.is_array() ? &container.get_ref<Json::array_t&>().emplace_back()
                                      : member_slot(container);
        if (target == nullptr) return std::nullopt;
        break;
      }
      if (c != (container.is_array() ? ']' : '}')) return std::nullopt;
      open.pop_back();
    }
  }
}

}  // namespace

std::optional<Json> read_page_json(std::string_view text) { return Reader(text).read(); }

}  // namespace vq::shell
