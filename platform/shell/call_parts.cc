#include "platform/shell/call_parts.h"

#include <charconv>

namespace vq::shell {

std::optional<CallPart> read_call_part(std::string_view message, std::size_t token_length) {
  if (message.size() < 1 + token_length || message[0] != 'p') return std::nullopt;
  CallPart p;
  p.token = message.substr(1, token_length);
  const std::string_view rest = message.substr(1 + token_length);
  const std::size_t colon = rest.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, p.total);
  if (ec != std::errc() || end != rest.data() + colon) return std::nullopt;
  p.text = rest.substr(colon + 1);
  return p;
}

void CallParts::drop() {
  // Released, not just emptied: the text was megabytes and the next call may well be small.
  std::string().swap(text_);
  token_.clear();
  total_ = 0;
  too_large_ = false;
}

void CallParts::add(std::string_view token, std::size_t total, std::string_view part) {
  if (token != token_ || total != total_) {
    drop();
    token_.assign(token);
    total_ = total;
    // Room for the whole body at once (exact for ASCII text): growing in steps would leave the
    // steps behind.
    if (total <= kMaxBytes) text_.reserve(total);
  }
  if (too_large_) return;
  if (total > kMaxBytes || part.size() > kMaxBytes - text_.size()) {
    std::string().swap(text_);
    too_large_ = true;
    return;
  }
  text_.append(part);
}

Result<std::optional<std::string>> CallParts::take(std::string_view token, std::string_view last) {
  std::optional<std::string> whole;
  if (token_.empty()) return whole;
  const bool mine = token == token_;
  const bool too_large = too_large_ || last.size() > kMaxBytes - text_.size();
  if (mine && !too_large) {
    text_.append(last);
    whole.emplace();
    whole->swap(text_);
  }
  drop();
  if (mine && too_large) return std::unexpected(std::string("call too large"));
  return whole;
}

}  // namespace vq::shell
