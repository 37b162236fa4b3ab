// The engine interface behind App and WindowHandle. Every WindowImpl method runs on the main
// thread; App and WindowHandle do the hopping.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/app.h"

namespace vq::shell {

// Windows belong to the main thread, and a window used from any other is a bug of its caller:
// this ends the process with a fatal error unless on_main holds. The headless backend always
// checks; the WebKitGTK backend checks in builds with VQ_THREAD_CHECKS (its test build, which the
// test-platform program and the tests use, and the sanitizer build).
void require_main_thread(bool on_main);

class WindowImpl : public std::enable_shared_from_this<WindowImpl> {
 public:
  explicit WindowImpl(std::string label) : label_(std::move(label)) {}
  virtual ~WindowImpl() = default;

  const std::string& label() const { return label_; }
  // Written on the main thread; read by any thread that looks windows up.
  bool closed() const { return closed_.load(std::memory_order_acquire); }
  void mark_closed() { closed_.store(true, std::memory_order_release); }

  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> toggle_maximize() = 0;
  virtual Result<void> set_inner_size(double w, double h) = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> close() = 0;
  virtual Result<void> set_decorations(bool on) = 0;
  virtual Result<void> set_title(const std::string& title) = 0;

  virtual Result<std::string> url() = 0;
  virtual Result<std::string> title() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_resizable() = 0;
  virtual Result<std::pair<double, double>> inner_size() = 0;
  virtual Result<std::pair<double, double>> outer_size() = 0;
  virtual Result<std::pair<double, double>> position() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::string> theme() = 0;

  virtual Result<void> navigate(const std::string& url) = 0;
  // Calls done later, on the main thread, once the clearing has completed.
  virtual Result<void> clear_browsing_data(std::function<void(Result<void>)> done) = 0;
  virtual Result<void> load_html(const std::string& html, const std::string& base_uri) = 0;
  virtual Result<void> eval(const std::string& script) = 0;
  virtual Result<void> on_load_failed(std::function<void(const LoadFailure&)> handler) = 0;
  virtual Result<void> on_event(std::function<void(WindowEvent)> handler) = 0;
  // Hands an event to the page API of the top-level document whose credential is `token`, and
  // to no other document; `detail` is the JSON text {"id":…,"event":…,"payload":…}.
  virtual void deliver_event(const std::string& token, const std::string& detail) = 0;

 private:
  std::string label_;
  std::atomic<bool> closed_{false};
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Called once by App before anything else, on the main thread.
  virtual void attach(App& app) = 0;
  virtual bool is_main_thread() const = 0;
  // Queues fn for the main loop; false when the loop can no longer take work.
  virtual bool post(std::function<void()> fn) = 0;
  // Queues fn for the main loop once delay has passed; false when the loop can no longer take
  // work. A timer still waiting when the backend goes is dropped with it, unrun.
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual Result<std::shared_ptr<WindowImpl>> create_window(const WindowConfig& config) = 0;
  // Runs the loop until quit(); returns the code given to quit().
  virtual int run_loop() = 0;
  virtual bool quit(int code) = 0;
};

}  // namespace vq::shell
