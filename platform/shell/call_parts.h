// A large call crosses the engine's channel as several messages: its body's leading parts go
// ahead, each on its own, and the call itself carries the last part. The engine copies every
// message several times on its way into this process; with parts, those copies stay small.
//
// One document's world sends a call's parts and the call in one go, so they arrive together and
// in order; a window gathers for one document at a time, keyed by the document's credential.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/result.h"

namespace vq::shell {

struct CallPart {
  std::string_view token;
  std::size_t total = 0;  // length of the whole body in the page's UTF-16 units: at most its bytes
  std::string_view text;
};

// A part's message: "p" <token of token_length characters> <total> ":" <text>.
std::optional<CallPart> read_call_part(std::string_view message, std::size_t token_length);

class CallParts {
 public:
  // No page call comes near this: a download chunk is under 3 MB of text.
  static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

  // A part of the next call of the document holding `token`, whose whole body is `total` UTF-16
  // units long (so at least that many bytes). What was gathered for another document, or for a
  // call of another length, is dropped: that call never came.
  void add(std::string_view token, std::size_t total, std::string_view part);

  // The whole body of the call from `token` whose own message brought `last`: the parts joined
  // with it, or nothing when no parts came ahead of it (`last` is the whole body). The parts
  // gathered so far are gone afterwards, whoever they were for. Fails when the body is more
  // than kMaxBytes.
  Result<std::optional<std::string>> take(std::string_view token, std::string_view last);

 private:
  void drop();

  std::string token_;
  std::size_t total_ = 0;
  std::string text_;
  bool too_large_ = false;
};

}  // namespace vq::shell
