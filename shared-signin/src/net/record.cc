#include "shared-signin/src/net/record.h"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "shared-signin/src/net/store.h"
#include "shared-signin/src/net/vault.h"

namespace vq::signin {

namespace {

using json = nlohmann::json;

bool is_id_text(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_fields(std::string_view user_id, std::string_view refresh_token) {
  return !user_id.empty() && user_id.size() <= 64 && is_id_text(user_id) &&
         refresh_token.size() >= 16 && refresh_token.size() <= 4096 && is_token_text(refresh_token);
}

std::string json_string(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads the stored text event by event, so that the rules a tree would lose (repeated keys,
// integer versus fraction, the exact shape of the array form) can be enforced.
class RecordReader final : public nlohmann::json_sax<json> {
 public:
  // kExtra: an array element past the fourth, which no rule accepts.
  enum Field { kV = 0, kUserId = 1, kRefreshToken = 2, kUpdatedAt = 3, kExtra = 4, kSkip = -1 };

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool number_integer(number_integer_t value) override {
    if (depth_ != 1) return depth_ > 1;
    Field f = take_slot();
    if (f == kSkip) return true;
    // Only numbers written with a minus sign come here; "-0" is the integer 0.
    if (f != kUpdatedAt) return false;
    updated_at_ = value;
    return true;
  }

  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ != 1) return depth_ > 1;
    Field f = take_slot();
    if (f == kSkip) return true;
    if (f == kV && value <= 255) {
      v_ = static_cast<std::uint8_t>(value);
      return true;
    }
    if (f == kUpdatedAt &&
        value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      updated_at_ = static_cast<std::int64_t>(value);
      return true;
    }
    return false;
  }

  bool number_float(number_float_t, const string_t&) override { return scalar(); }

  bool string(string_t& value) override {
    if (depth_ != 1) return depth_ > 1;
    Field f = take_slot();
    if (f == kSkip) return true;
    if (f == kUserId) {
      user_id_ = value;
      return true;
    }
    if (f == kRefreshToken) {
      refresh_token_ = value;
      return true;
    }
    return false;
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    Field f = k == "v"               ? kV
              : k == "user_id"       ? kUserId
              : k == "refresh_token" ? kRefreshToken
              : k == "updated_at"    ? kUpdatedAt
                                     : kSkip;
    if (f != kSkip) {
      if (seen_[f]) return false;
      seen_[f] = true;
    }
    slot_ = f;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<SharedRecord> result() const {
    if (!complete_) return std::nullopt;
    SharedRecord r;
    r.v = v_;
    r.user_id = user_id_;
    r.refresh_token = refresh_token_;
    r.updated_at = updated_at_;
    return r;
  }

 private:
  // A value that is no record field: fine only inside a skipped member.
  bool scalar() {
    if (depth_ != 1) return depth_ > 1;
    return take_slot() == kSkip;
  }

  Field take_slot() {
    if (!is_array_) return slot_;
    ++elements_;
    return elements_ > 4 ? kExtra : static_cast<Field>(elements_ - 1);
  }

  bool open(bool object) {
    if (depth_ == 0) {
      is_array_ = !object;
      depth_ = 1;
      return true;
    }
    // A nested value may stand only where an object member is skipped.
    if (depth_ == 1 && take_slot() != kSkip) return false;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ > 0) return true;
    if (is_array_) {
      complete_ = elements_ == 3 || elements_ == 4;
    } else {
      complete_ = seen_[kV] && seen_[kUserId] && seen_[kRefreshToken];
    }
    return complete_;
  }

  int depth_ = 0;
  bool is_array_ = false;
  int elements_ = 0;
  Field slot_ = kSkip;
  bool seen_[4] = {false, false, false, false};
  bool complete_ = false;
  std::uint8_t v_ = 0;
  std::string user_id_;
  std::string refresh_token_;
  std::int64_t updated_at_ = 0;
};

}  // namespace

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id,
                                                 std::string_view refresh_token) {
  if (!valid_fields(user_id, refresh_token)) return std::nullopt;
  SharedRecord r;
  r.v = 1;
  r.user_id = std::string(user_id);
  r.refresh_token = std::string(refresh_token);
  r.updated_at = now_millis();
  return r;
}

std::string SharedRecord::to_json() const {
  return "{\"v\":" + std::to_string(v) + ",\"user_id\":" + json_string(user_id) +
         ",\"refresh_token\":" + json_string(refresh_token) +
         ",\"updated_at\":" + std::to_string(updated_at) + "}";
}

bool is_token_text(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

std::int64_t millis_since_epoch(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  // Whole 100 ns ticks first, as the system's file time would hold them.
  return seconds * 1000 + (nanoseconds / 100) / 10'000;
}

std::int64_t now_millis() {
  using namespace std::chrono;
  auto since = system_clock::now().time_since_epoch();
  auto secs = floor<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs);
  return millis_since_epoch(secs.count(), nanos.count());
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  // nlohmann would skip a byte-order mark (not JSON white space), and it reads a NUL byte as the
  // end of the input, so that anything after one would go unseen. A raw NUL is never JSON.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  RecordReader reader;
  if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false)) return std::nullopt;
  auto record = reader.result();
  if (!record || record->v != 1 || !valid_fields(record->user_id, record->refresh_token))
    return std::nullopt;
  return record;
}

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(
    const SigninStore& store) {
  auto entry = open_vault_entry(store.target);
  if (!entry) return std::unexpected(entry.error());
  auto text = vault_read(*store.vault, *entry);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<SharedRecord>();
  return parse_shared_record(**text);
}

}  // namespace vq::signin
