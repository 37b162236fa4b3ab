// A page's call as the shell hands it to a command: its name and arguments, the calling window
// and document, and the reply that answers it exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/acl.h"
#include "platform/shell/result.h"
#include "platform/shell/window.h"

namespace vq::shell {

// Answers one command call exactly once. An unanswered reply answers with an error when it is
// destroyed, so a caller is never left waiting.
class Reply {
 public:
  using Sink = std::function<void(Result<Json>)>;
  Reply() = default;
  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(Json value);
  void fail(std::string text);
  void send(Result<Json> r);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// A call's arguments: the JSON value the page passed, or a raw byte body.
struct Payload {
  std::optional<Json> json;
  std::vector<std::uint8_t> bytes;
  bool is_bytes() const { return !json.has_value(); }
  static Payload from_json(Json j) { return Payload{std::move(j), {}}; }
  static Payload from_bytes(std::vector<std::uint8_t> b) {
    return Payload{std::nullopt, std::move(b)};
  }
};

// A top-level document of a web view, as it announced itself when it began. Its credential is
// a token only the shell's script world of that one document knows; its origin is judged once,
// from the document's own address, and every call the document makes is checked against it.
struct PageDocument {
  std::string token;
  std::string address;
  PageOrigin origin;
};

// What the engine says about the frame a call came from.
struct CallFrom {
  bool top_frame = false;
  std::string_view token;  // the credential the call carries
};

struct Invocation {
  std::string name;
  Payload args;
  WindowHandle window;  // the calling web view and its window
  App* app = nullptr;
  Reply reply;
  std::shared_ptr<const PageDocument> page;  // the calling document
};

// The one handler of every admitted page command. It takes the call over (moves out of it) when
// it knows the name; it returns false, leaving the call untouched, when it does not, and the
// shell then answers "Command <name> not found".
using CommandHandler = std::function<bool(Invocation&)>;
}  // namespace vq::shell
