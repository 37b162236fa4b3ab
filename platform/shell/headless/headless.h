// An in-memory engine for unit tests: windows are records of their state, and the "main thread"
// is the thread that created the backend and pumps its queue. Timers wait on a clock of the
// backend's own, which only advance_clock moves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/shell/backend.h"

namespace vq::shell {

struct HeadlessWindowState {
  std::string url;
  std::string title;
  double width = 0, height = 0;
  double x = 0, y = 0;
  bool maximized = false, fullscreen = false, visible = false, focused = false;
  bool decorated = true;
  bool centered = false;
  std::vector<std::string> init_scripts;
  std::vector<std::string> evals;
  std::vector<std::string> ops;  // every operation, by name, in order
  int clears = 0;
  std::string html;  // last load_html
  // Events handed to a document: the document's token and the detail text.
  std::vector<std::pair<std::string, std::string>> events;
};

class HeadlessBackend;

class HeadlessWindow final : public WindowImpl {
 public:
  HeadlessWindow(HeadlessBackend& backend, const WindowConfig& cfg);

  HeadlessWindowState state;
  std::function<void(const LoadFailure&)> load_failed;
  std::vector<std::function<void(WindowEvent)>> handlers;
  // Makes the next operation of that name fail with the given text.
  std::string fail_next_op, fail_text;
  // Queues work for the main loop; set by the backend that built the window.
  std::function<bool(std::function<void()>)> post;

  // The top-level document: each load commits a new one, which announces itself with a new
  // token at once, as the shell's script world does in the real engine.
  void begin_document(const std::string& address);
  const std::string& token() const { return token_; }
  // How a call from the top frame of the current document reaches App::handle_call.
  CallFrom top_frame() const { return CallFrom{true, token_}; }

  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> set_fullscreen(bool on) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> toggle_maximize() override;
  Result<void> set_inner_size(double w, double h) override;
  Result<void> center() override;
  // Like a real window, it goes later: the close is only asked for, and the window is destroyed
  // (closed, kDestroyed, forgotten by the App) by a task of the queue.
  Result<void> close() override;
  Result<void> set_decorations(bool on) override;
  Result<void> set_title(const std::string& t) override;
  Result<std::string> url() override {
    return checked([&] { return state.url; });
  }
  Result<std::string> title() override {
    return checked([&] { return state.title; });
  }
  Result<bool> is_maximized() override {
    return checked([&] { return state.maximized; });
  }
  Result<bool> is_fullscreen() override {
    return checked([&] { return state.fullscreen; });
  }
  Result<bool> is_visible() override {
    return checked([&] { return state.visible; });
  }
  Result<bool> is_focused() override {
    return checked([&] { return state.focused; });
  }
  Result<bool> is_decorated() override {
    return checked([&] { return state.decorated; });
  }
  Result<bool> is_minimized() override {
    return checked([] { return false; });
  }
  Result<bool> is_resizable() override {
    return checked([] { return true; });
  }
  Result<std::pair<double, double>> inner_size() override {
    return checked([&] { return std::pair(state.width, state.height); });
  }
  Result<std::pair<double, double>> outer_size() override {
    return checked([&] { return std::pair(state.width, state.height); });
  }
  Result<std::pair<double, double>> position() override {
    return checked([&] { return std::pair(state.x, state.y); });
  }
  Result<double> scale_factor() override {
    return checked([] { return 1.0; });
  }
  Result<std::string> theme() override {
    return checked([] { return std::string("light"); });
  }
  Result<void> navigate(const std::string& u) override;
  // Records "clear" at once and reports completion ("clear_done") through the backend's queue,
  // as an engine that finishes later would.
  Result<void> clear_browsing_data(std::function<void(Result<void>)> done) override;
  Result<void> load_html(const std::string& html, const std::string& base) override;
  Result<void> eval(const std::string& script) override;
  Result<void> on_load_failed(std::function<void(const LoadFailure&)> h) override;
  Result<void> on_event(std::function<void(WindowEvent)> h) override;
  void deliver_event(const std::string& token, const std::string& detail) override;

 private:
  friend class HeadlessBackend;
  // Every operation checks the thread, as the real engine's test build does.
  void on_main_thread() const;
  // A query's answer, read only once the thread is checked.
  template <class F>
  std::invoke_result_t<F> checked(F read) const {
    on_main_thread();
    return read();
  }
  Result<void> record(const char* op);
  HeadlessBackend& backend_;
  bool closing_ = false;
  App* app_ = nullptr;
  std::string token_;
};

class HeadlessBackend final : public Backend {
 public:
  void attach(App& app) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  bool post(std::function<void()> fn) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  Result<std::shared_ptr<WindowImpl>> create_window(const WindowConfig& config) override;
  int run_loop() override;
  bool quit(int code) override;

  // Runs queued work on the calling (main) thread until pred holds or the timeout passes.
  bool pump_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // How many queued tasks have run on the main thread so far.
  std::size_t tasks_run() const;
  // Moves the clock on by `by`, on the calling (main) thread: each timer that comes due on the
  // way runs at its time, in the order of their times (of their posting, for equal ones), with
  // the queued work run before each, and after the last.
  void advance_clock(std::chrono::milliseconds by);
  std::size_t timers_waiting() const;
  HeadlessWindow* window(const std::string& label);
  std::optional<int> exit_code() const;
  // Makes the next create_window fail with this text.
  std::string fail_next_build;

 private:
  App* app_ = nullptr;
  std::thread::id main_ = std::this_thread::get_id();
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::size_t tasks_run_ = 0;
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now_{0};
  std::vector<Timer> timers_;  // in the order they were posted
  void run_queued();
  std::vector<std::weak_ptr<HeadlessWindow>> windows_;

  friend class HeadlessWindow;
};

// Makes a page call as the top frame of window would, and waits (pumping the queue) up to
// timeout for the answer, which reaches the page on the main thread as in the real shell.
// "<no answer>" when none came in time; an answer that comes later is dropped safely.
Result<Json> call_and_wait(App& app, HeadlessBackend& backend, const WindowHandle& window,
                           const std::string& name, Payload args,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same, for a call that carries the given frame mark and credential.
Result<Json> call_and_wait(App& app, HeadlessBackend& backend, const WindowHandle& window,
                           CallFrom from, const std::string& name, Payload args,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace vq::shell
