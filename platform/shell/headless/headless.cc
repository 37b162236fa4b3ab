#include "platform/shell/headless/headless.h"

namespace vq::shell {

HeadlessWindow::HeadlessWindow(const WindowConfig& cfg) : WindowImpl(cfg.label) {
  state.url = cfg.url.kind == WindowUrl::Kind::kApp ? "vqapp://localhost/" + cfg.url.value
                                                    : cfg.url.value;
  state.title = cfg.title;
  state.width = cfg.width;
  state.height = cfg.height;
  state.maximized = cfg.maximized;
  state.visible = cfg.visible;
  state.focused = cfg.visible && cfg.focused;
  state.init_scripts = cfg.init_scripts;
}

Result<void> HeadlessWindow::record(const char* op) {
  state.ops.emplace_back(op);
  if (!fail_next_op.empty() && fail_next_op == op) {
    fail_next_op.clear();
    return std::unexpected(fail_text);
  }
  return {};
}

#define VQ_OP(expr_name, body)       \
  {                                  \
    auto r = record(expr_name);      \
    if (!r) return r;                \
    body;                            \
    return {};                       \
  }

Result<void> HeadlessWindow::show() VQ_OP("show", state.visible = true)
Result<void> HeadlessWindow::set_focus() VQ_OP("set_focus", state.focused = true)
Result<void> HeadlessWindow::set_fullscreen(bool on)
    VQ_OP(on ? "fullscreen" : "unfullscreen", state.fullscreen = on)
Result<void> HeadlessWindow::maximize() VQ_OP("maximize", state.maximized = true)
Result<void> HeadlessWindow::unmaximize() VQ_OP("unmaximize", state.maximized = false)
Result<void> HeadlessWindow::toggle_maximize()
    VQ_OP("toggle_maximize", state.maximized = !state.maximized)
Result<void> HeadlessWindow::set_inner_size(double w, double h)
    VQ_OP("set_inner_size", (state.width = w, state.height = h))
Result<void> HeadlessWindow::center() VQ_OP("center", state.centered = true)
Result<void> HeadlessWindow::set_decorations(bool on)
    VQ_OP(on ? "decorations_on" : "decorations_off", state.decorated = on)
Result<void> HeadlessWindow::set_title(const std::string& t) VQ_OP("set_title", state.title = t)
Result<void> HeadlessWindow::navigate(const std::string& u) VQ_OP("navigate", state.url = u)
Result<void> HeadlessWindow::clear_browsing_data() VQ_OP("clear", ++state.clears)
Result<void> HeadlessWindow::load_html(const std::string& html, const std::string& base)
    VQ_OP("load_html", (state.html = html, state.url = base))
Result<void> HeadlessWindow::eval(const std::string& script)
    VQ_OP("eval", state.evals.push_back(script))
#undef VQ_OP

Result<void> HeadlessWindow::close() {
  auto r = record("close");
  if (!r) return r;
  mark_closed();
  for (auto& h : handlers) h(WindowEvent::kDestroyed);
  return {};
}

Result<void> HeadlessWindow::on_load_failed(std::function<void(const LoadFailure&)> h) {
  load_failed = std::move(h);
  return {};
}

Result<void> HeadlessWindow::on_event(std::function<void(WindowEvent)> h) {
  handlers.push_back(std::move(h));
  return {};
}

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

Result<std::shared_ptr<WindowImpl>> HeadlessBackend::create_window(const WindowConfig& config) {
  if (!fail_next_build.empty()) {
    std::string text = std::move(fail_next_build);
    fail_next_build.clear();
    return std::unexpected(text);
  }
  auto w = std::make_shared<HeadlessWindow>(config);
  windows_.push_back(w);
  return std::shared_ptr<WindowImpl>(w);
}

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
    }
    task();
  }
}

int HeadlessBackend::run_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !queue_.empty() || exit_code_; });
      if (queue_.empty()) return *exit_code_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

bool HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(mu_);
    if (exit_code_) return false;
    exit_code_ = code;
  }
  cv_.notify_all();
  return true;
}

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

}  // namespace vq::shell
