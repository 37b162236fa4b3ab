/*
 * Runs posted tasks on detached threads started on demand up to a limit, with one mutex guarding
 * the queue and counters. Destroying a pool refuses new tasks, drains the queued ones and waits
 * for the last thread.
 */
#include "platform/shell/runtime.h"

#include <chrono>

namespace vq::shell {

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads, int idle_ms)
    : min_threads_(min_threads), max_threads_(max_threads), idle_ms_(idle_ms) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Threads are detached; wait until the last one has left the loop before the members go.
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [this] { return live_ == 0; });
}

bool ThreadPool::post(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // With one idle thread and two queued tasks, 1 >= 2 fails and a thread is added below the limit.
  if (idle_ >= queue_.size() || live_ >= max_threads_) {
    lock.unlock();
    cv_.notify_one();
    return true;
  }
  ++live_;
  std::thread([this] { worker_loop(); }).detach();
  return true;
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = cv_.wait_for(lock, std::chrono::milliseconds(idle_ms_),
                               [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke && live_ > min_threads_) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task's failure is its own business; the worker stays.
    }
    lock.lock();
  }
  // Notified under the lock, so the destructor cannot free done_cv_ during the call.
  if (--live_ == 0) done_cv_.notify_all();
}

Runtime::Runtime()
    : workers_(std::max(2u, std::thread::hardware_concurrency()),
               std::max(2u, std::thread::hardware_concurrency()), 1 << 30),
      blocking_(0, 512, 10'000) {}

// Members go in reverse order: blocking_ drains first, while workers_ still accepts the results
// its jobs hand over.
Runtime::~Runtime() = default;

void Runtime::spawn(std::function<void()> task) { workers_.post(std::move(task)); }

}  // namespace vq::shell
