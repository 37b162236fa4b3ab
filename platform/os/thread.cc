/*
 * Runs a function on a new thread with a stack of the requested size and waits for it to end, so
 * fn may refer to the caller's locals.
 */
#include "platform/os/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace vq::os {

namespace {
void* trampoline(void* arg) {
  // Takes over the boxed function and frees it when the thread's work is done.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}
}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::strerror(rc));
  if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    pthread_attr_destroy(&attr);
    return std::unexpected(std::string(std::strerror(rc)));
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, &trampoline, boxed);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread started, so trampoline will not free the box.
    delete boxed;
    return std::unexpected(std::string(std::strerror(rc)));
  }
  pthread_join(tid, nullptr);
  return {};
}

}  // namespace vq::os
