// The shared sign-in record that all of the makers' desktop programs of one user share, its
// stored text and its strict reader.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vq::signin {

struct SigninStore;

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;          // 1..64 bytes of A-Z a-z 0-9 _ -
  std::string refresh_token;    // 16..4096 bytes of is_token_text
  std::int64_t updated_at = 0;  // milliseconds since 1970; 0 when a stored record lacks it

  // Nothing when a rule fails; otherwise v = 1 and updated_at = now_millis().
  static std::optional<SharedRecord> create(std::string_view user_id,
                                            std::string_view refresh_token);

  // Compact JSON, members in field order, no white space.
  std::string to_json() const;

  friend bool operator==(const SharedRecord&, const SharedRecord&) = default;
};

// Every byte is A-Z, a-z, 0-9 or one of + - . / = _ ~ (the empty text passes).
bool is_token_text(std::string_view text);

// Wall clock in whole milliseconds since 1970-01-01 UTC; a clock before 1970 gives 0.
std::int64_t now_millis();
// The same rule for a given time in seconds and nanoseconds since 1970.
std::int64_t millis_since_epoch(std::int64_t seconds, std::int64_t nanoseconds);

// Reads a stored text under the record's reading rules; nothing when it breaks any of them.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

// No record (nothing stored, or a stored text that is not a valid record), the record, or a
// failure of the vault itself with its message. Takes no lock.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(
    const SigninStore& store);

}  // namespace vq::signin
