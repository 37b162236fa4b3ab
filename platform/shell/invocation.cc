/*
 * Keeps a Reply's answer to one call of its sink: send() empties the sink before calling it, and
 * destruction or overwriting answers a pending one with the job-lost error.
 */
#include "platform/shell/invocation.h"

#include "platform/shell/runtime.h"

namespace vq::shell {

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_(std::unexpected(std::string(kJobLostText)));
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) sink_(std::unexpected(std::string(kJobLostText)));
}

void Reply::send(Result<Json> r) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  // A moved-from std::function has an unspecified value, so only this makes answered() true.
  sink_ = nullptr;
  sink(std::move(r));
}

void Reply::ok(Json value) { send(std::move(value)); }
void Reply::fail(std::string text) { send(std::unexpected(std::move(text))); }

}  // namespace vq::shell
