/*
 * Simulates the engine in memory: window calls log their names and change a plain state record
 * instead of drawing anything. Work for the main thread goes through one locked queue, which
 * run_loop, pump_until and run_queued empty in order of posting. Timers wait in a separate list on
 * a simulated clock that moves only in advance_clock, so neither run_loop nor pump_until fires
 * them. attach has to come first, since it sets the main thread and the app that new windows
 * report their documents to.
 */
#include "platform/shell/headless/headless.h"

#include <algorithm>
#include <atomic>

namespace vq::shell {

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, const WindowConfig& cfg)
    : WindowImpl(cfg.label), backend_(backend) {
  state.url =
      cfg.url.kind == WindowUrl::Kind::kApp ? "vqapp://localhost/" + cfg.url.value : cfg.url.value;
  state.title = cfg.title;
  state.width = cfg.width;
  state.height = cfg.height;
  state.maximized = cfg.maximized;
  state.visible = cfg.visible;
  // A window that starts hidden does not start focused, whatever the configuration asks for.
  state.focused = cfg.visible && cfg.focused;
  state.init_scripts = cfg.init_scripts;
}

void HeadlessWindow::on_main_thread() const { require_main_thread(backend_.is_main_thread()); }

// The operation is logged before the planned failure is looked at, so a failed call shows up in
// state.ops too. The failure is used up by the first operation of that name; callers return at
// once on it and leave the rest of the state unchanged.
Result<void> HeadlessWindow::record(const char* op) {
  on_main_thread();
  state.ops.emplace_back(op);
  if (!fail_next_op.empty() && fail_next_op == op) {
    fail_next_op.clear();
    return std::unexpected(fail_text);
  }
  return {};
}

Result<void> HeadlessWindow::show() {
  if (auto r = record("show"); !r) return r;
  state.visible = true;
  return {};
}

Result<void> HeadlessWindow::set_focus() {
  if (auto r = record("set_focus"); !r) return r;
  state.focused = true;
  return {};
}

Result<void> HeadlessWindow::set_fullscreen(bool on) {
  if (auto r = record(on ? "fullscreen" : "unfullscreen"); !r) return r;
  state.fullscreen = on;
  return {};
}

Result<void> HeadlessWindow::maximize() {
  if (auto r = record("maximize"); !r) return r;
  state.maximized = true;
  return {};
}

Result<void> HeadlessWindow::unmaximize() {
  if (auto r = record("unmaximize"); !r) return r;
  state.maximized = false;
  return {};
}

Result<void> HeadlessWindow::toggle_maximize() {
  if (auto r = record("toggle_maximize"); !r) return r;
  state.maximized = !state.maximized;
  return {};
}

Result<void> HeadlessWindow::set_inner_size(double w, double h) {
  if (auto r = record("set_inner_size"); !r) return r;
  state.width = w;
  state.height = h;
  return {};
}

Result<void> HeadlessWindow::center() {
  if (auto r = record("center"); !r) return r;
  state.centered = true;
  return {};
}

Result<void> HeadlessWindow::set_decorations(bool on) {
  if (auto r = record(on ? "decorations_on" : "decorations_off"); !r) return r;
  state.decorated = on;
  return {};
}

Result<void> HeadlessWindow::set_title(const std::string& t) {
  if (auto r = record("set_title"); !r) return r;
  state.title = t;
  return {};
}

// The address and token are stored before the app is told, so its callbacks find the new document
// in place. Without an app only the address changes.
void HeadlessWindow::begin_document(const std::string& address) {
  static std::atomic<std::uint64_t> serial{0};
  state.url = address;
  if (!app_) return;
  std::string token = "headless-document-" + std::to_string(++serial);
  token.resize(32, '0');
  token_ = token;
  app_->top_document_committed(*this);
  app_->top_document_started(*this, std::move(token), address);
}

void HeadlessWindow::deliver_event(const std::string& token, const std::string& detail) {
  on_main_thread();
  state.events.emplace_back(token, detail);
}

Result<void> HeadlessWindow::navigate(const std::string& u) {
  if (auto r = record("navigate"); !r) return r;
  begin_document(u);
  return {};
}

Result<void> HeadlessWindow::clear_browsing_data(std::function<void(Result<void>)> done) {
  Result<void> r = record("clear");
  // A planned failure does not return early here: it is carried in `r` to `done`, as a real
  // clearing would report it later. The direct return value only says whether that report could be
  // queued.
  if (r) ++state.clears;
  // "clear_done" marks the moment completion is reported, so tests can see what followed it.
  if (!post || !post([self = shared_from_this(), this, done = std::move(done), r] {
        state.ops.emplace_back("clear_done");
        done(r);
      }))
    return std::unexpected(std::string("event loop is gone"));
  return {};
}

Result<void> HeadlessWindow::load_html(const std::string& html, const std::string& content_uri) {
  if (auto r = record("load_html"); !r) return r;
  // Set before the document begins, so that the app's callbacks already see the new content.
  state.html = html;
  begin_document(content_uri);
  return {};
}

Result<void> HeadlessWindow::eval(const std::string& script) {
  if (auto r = record("eval"); !r) return r;
  state.evals.push_back(script);
  return {};
}

Result<void> HeadlessWindow::close() {
  auto r = record("close");
  if (!r) return r;
  // A repeated close is logged but queues nothing, so the handlers hear kDestroyed once.
  if (closing_) return {};
  closing_ = true;
  // Until this task runs the window still counts as open and can be found by label; `self` keeps
  // it alive that long.
  backend_.post([self = shared_from_this(), this] {
    mark_closed();
    // Moved out first, so a handler that registers another one does not change the list being
    // walked.
    auto destroyed = std::move(handlers);
    for (auto& h : destroyed) h(WindowEvent::kDestroyed);
    load_failed = nullptr;
    if (backend_.app_) backend_.app_->forget_window(this);
  });
  return {};
}

Result<void> HeadlessWindow::on_load_failed(std::function<void(const LoadFailure&)> h) {
  on_main_thread();
  load_failed = std::move(h);
  return {};
}

Result<void> HeadlessWindow::on_event(std::function<void(WindowEvent)> h) {
  on_main_thread();
  handlers.push_back(std::move(h));
  return {};
}

// The calling thread becomes the main thread that window operations are checked against.
void HeadlessBackend::attach(App& app) {
  app_ = &app;
  main_ = std::this_thread::get_id();
}

bool HeadlessBackend::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (exit_code_) return false;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
  return true;
}

// Due times count from the simulated clock, and nothing waiting on the queue is woken, as only
// advance_clock runs timers.
bool HeadlessBackend::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (exit_code_) return false;
  timers_.push_back({now_ + delay, std::move(fn)});
  return true;
}

void HeadlessBackend::run_queued() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++tasks_run_;
    }
    // Run with the lock released, because a task may call post, which takes it. Work posted this
    // way is run by the same loop.
    task();
  }
}

// Steps from timer to timer instead of jumping to the end. With the clock at 0 and timers due at
// 30 and 80, advancing by 100 runs the first at 30; if that one posts another with a delay of 20,
// it is due at 50 and runs before the one at 80. Queued work is emptied before each timer, and the
// clock ends at 100.
void HeadlessBackend::advance_clock(std::chrono::milliseconds by) {
  std::chrono::milliseconds until;
  {
    std::lock_guard lock(mu_);
    until = now_ + by;
  }
  for (;;) {
    run_queued();
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      // The first of the earliest: min_element keeps the order of posting among equal times.
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > until) {
        now_ = until;
        return;
      }
      now_ = next->due;
      fn = std::move(next->fn);
      timers_.erase(next);
    }
    fn();  // and destroyed outside the lock, as what it holds may post work
  }
}

std::size_t HeadlessBackend::timers_waiting() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

Result<std::shared_ptr<WindowImpl>> HeadlessBackend::create_window(const WindowConfig& config) {
  if (!fail_next_build.empty()) {
    std::string text = std::move(fail_next_build);
    // Moving from a string need not empty it, and text left here would fail the next build as
    // well.
    fail_next_build.clear();
    return std::unexpected(text);
  }
  auto w = std::make_shared<HeadlessWindow>(*this, config);
  w->post = [this](std::function<void()> fn) { return post(std::move(fn)); };
  // Has to precede begin_document, which tells the app nothing while app_ is null.
  w->app_ = app_;
  w->begin_document(w->state.url);
  windows_.push_back(w);
  return std::shared_ptr<WindowImpl>(w);
}

// The condition is tested before each task, so later tasks stay queued once it holds. The timeout
// is in real time and limits only the wait for new work: tasks already queued still run after the
// deadline.
bool HeadlessBackend::pump_until(const std::function<bool()>& pred,
                                 std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return pred();
      task = std::move(queue_.front());
      queue_.pop_front();
      ++tasks_run_;
    }
    task();
  }
}

// Counts tasks taken from the queue; timer functions run by advance_clock are not included.
std::size_t HeadlessBackend::tasks_run() const {
  std::lock_guard lock(mu_);
  return tasks_run_;
}

int HeadlessBackend::run_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !queue_.empty() || exit_code_; });
      // Reached with an exit code set and the queue empty, so everything posted before quit still
      // runs; post refuses work after it.
      if (queue_.empty()) return *exit_code_;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++tasks_run_;
    }
    task();
  }
}

bool HeadlessBackend::quit(int code) {
  {
    // As in the real engine, a request made while the loop is still there is delivered; the
    // first one decides the code.
    std::lock_guard lock(mu_);
    if (!exit_code_) exit_code_ = code;
  }
  cv_.notify_all();
  return true;
}

// Closed windows are skipped, so a label used again finds the newer window. The pointer does not
// keep the window alive.
HeadlessWindow* HeadlessBackend::window(const std::string& label) {
  for (auto& weak : windows_) {
    if (auto w = weak.lock(); w && w->label() == label && !w->closed()) return w.get();
  }
  return nullptr;
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

// Calls as the window's top frame; the window must come from this backend, as the cast is
// unchecked.
Result<Json> call_and_wait(App& app, HeadlessBackend& backend, const WindowHandle& window,
                           const std::string& name, Payload args,
                           std::chrono::milliseconds timeout) {
  auto* page = static_cast<HeadlessWindow*>(window.impl());
  return call_and_wait(app, backend, window, page->top_frame(), name, std::move(args), timeout);
}

Result<Json> call_and_wait(App& app, HeadlessBackend& backend, const WindowHandle& window,
                           CallFrom from, const std::string& name, Payload args,
                           std::chrono::milliseconds timeout) {
  // Shared with the reply, which may outlive this wait.
  auto out = std::make_shared<std::optional<Result<Json>>>();
  app.handle_call(window, from, name, std::move(args), Reply([&app, out](Result<Json> r) {
                    app.run_on_main([out, r = std::move(r)] { *out = r; });
                  }));
  backend.pump_until([&] { return out->has_value(); }, timeout);
  // Running out of time gives an error result too, told apart from a command's own failure only by
  // its text.
  if (!out->has_value()) return std::unexpected(std::string("<no answer>"));
  return std::move(**out);
}

}  // namespace vq::shell
