// Threads with a chosen stack size, for work that needs a deeper stack than the main thread's.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace vq::os {

// Runs fn on a new thread whose stack is stack_bytes and waits for it to finish. The error is
// the operating system's text when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          std::function<void()> fn);

}  // namespace vq::os
