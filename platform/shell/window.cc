#include "platform/shell/window.h"

#include "platform/os/fatal.h"
#include "platform/shell/app.h"
#include "platform/shell/backend.h"

namespace vq::shell {

namespace {
constexpr std::string_view kClosedText = "window closed";
}  // namespace

void require_main_thread(bool on_main) {
  if (!on_main) os::fatal("a window was used off the main thread");
}

WindowHandle::WindowHandle(App* app, std::shared_ptr<WindowImpl> impl)
    : app_(app), impl_(std::move(impl)) {}

const std::string& WindowHandle::label() const {
  static const std::string empty;
  return impl_ ? impl_->label() : empty;
}

template <class T, class F>
Result<T> WindowHandle::on_main(F&& f) const {
  if (!impl_ || !app_) return std::unexpected(std::string(kClosedText));
  return app_->run_on_main_and_wait([&]() -> Result<T> {
    if (impl_->closed()) return std::unexpected(std::string(kClosedText));
    return f(*impl_);
  });
}

#define VQ_FORWARD0(T, name)                                   \
  Result<T> WindowHandle::name() const {                       \
    return on_main<T>([](WindowImpl& w) { return w.name(); }); \
  }
VQ_FORWARD0(void, show)
VQ_FORWARD0(void, set_focus)
VQ_FORWARD0(void, maximize)
VQ_FORWARD0(void, unmaximize)
VQ_FORWARD0(void, toggle_maximize)
VQ_FORWARD0(void, center)
VQ_FORWARD0(void, close)
VQ_FORWARD0(std::string, url)
VQ_FORWARD0(std::string, title)
VQ_FORWARD0(bool, is_maximized)
VQ_FORWARD0(bool, is_fullscreen)
VQ_FORWARD0(bool, is_visible)
VQ_FORWARD0(bool, is_focused)
VQ_FORWARD0(bool, is_decorated)
VQ_FORWARD0(bool, is_minimized)
VQ_FORWARD0(bool, is_resizable)
VQ_FORWARD0(double, scale_factor)
VQ_FORWARD0(std::string, theme)
#undef VQ_FORWARD0

using Size = std::pair<double, double>;
Result<Size> WindowHandle::inner_size() const {
  return on_main<Size>([](WindowImpl& w) { return w.inner_size(); });
}
Result<Size> WindowHandle::outer_size() const {
  return on_main<Size>([](WindowImpl& w) { return w.outer_size(); });
}
Result<Size> WindowHandle::position() const {
  return on_main<Size>([](WindowImpl& w) { return w.position(); });
}
Result<void> WindowHandle::set_fullscreen(bool on) const {
  return on_main<void>([on](WindowImpl& w) { return w.set_fullscreen(on); });
}
Result<void> WindowHandle::set_decorations(bool on) const {
  return on_main<void>([on](WindowImpl& w) { return w.set_decorations(on); });
}
Result<void> WindowHandle::set_inner_size(double width, double height) const {
  return on_main<void>([=](WindowImpl& w) { return w.set_inner_size(width, height); });
}
Result<void> WindowHandle::set_title(const std::string& t) const {
  return on_main<void>([&](WindowImpl& w) { return w.set_title(t); });
}
Result<void> WindowHandle::navigate(const std::string& u) const {
  return on_main<void>([&](WindowImpl& w) { return w.navigate(u); });
}
Result<void> WindowHandle::clear_browsing_data(std::function<void(Result<void>)> done) const {
  return on_main<void>([&](WindowImpl& w) { return w.clear_browsing_data(std::move(done)); });
}
Result<void> WindowHandle::load_html(const std::string& html, const std::string& base) const {
  return on_main<void>([&](WindowImpl& w) { return w.load_html(html, base); });
}
Result<void> WindowHandle::eval(const std::string& script) const {
  return on_main<void>([&](WindowImpl& w) { return w.eval(script); });
}
Result<void> WindowHandle::on_load_failed(std::function<void(const LoadFailure&)> h) const {
  return on_main<void>([&](WindowImpl& w) { return w.on_load_failed(std::move(h)); });
}
Result<void> WindowHandle::on_event(std::function<void(WindowEvent)> h) const {
  return on_main<void>([&](WindowImpl& w) { return w.on_event(std::move(h)); });
}

}  // namespace vq::shell
