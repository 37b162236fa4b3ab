// The async runtime: a fixed pool of workers for command tasks, and an elastic pool for jobs
// that block (network exchanges, child processes that are waited for), so that no worker waits
// on a process or a socket.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::shell {

// What a task answers when its job ended without a result (it threw, or the pool is gone).
inline constexpr std::string_view kJobLostText = "task failed: the job ended without a result";

class ThreadPool {
 public:
  // max_threads threads at most; idle threads above min_threads end after idle_ms.
  ThreadPool(std::size_t min_threads, std::size_t max_threads, int idle_ms);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False when the pool is shutting down; the task is then dropped.
  bool post(std::function<void()> task);

 private:
  void worker_loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::condition_variable done_cv_;
  std::size_t min_threads_, max_threads_;
  int idle_ms_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();

  // Runs task detached on a worker.
  void spawn(std::function<void()> task);

  // Runs job on the blocking pool, then hands its result to then on a worker. A job that throws
  // ends without a result: then receives kJobLostText.
  template <class T>
  void spawn_blocking(std::function<T()> job,
                      std::function<void(std::expected<T, std::string>)> then) {
    bool posted = blocking_.post([this, job = std::move(job), then]() mutable {
      std::expected<T, std::string> r = std::unexpected(std::string(kJobLostText));
      try {
        r = job();
      } catch (...) {
      }
      spawn([then = std::move(then), r = std::move(r)]() mutable { then(std::move(r)); });
    });
    if (!posted) then(std::unexpected(std::string(kJobLostText)));
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace vq::shell
