// Windows as the program sees them: what a window is built from, what it reports, and the handle
// through which any thread reaches it.
//
// The main thread runs the loop and owns every window. Other threads reach a window through a
// WindowHandle, whose operations hop to the main thread and wait for the result.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/result.h"

namespace vq::shell {

class App;
class WindowImpl;

// What a window loads first: a remote address, or a page of the program's own embedded files.
struct WindowUrl {
  enum class Kind { kExternal, kApp } kind = Kind::kApp;
  std::string value;  // the address, or the asset path (e.g. "index.html")
  static WindowUrl external(std::string url) { return {Kind::kExternal, std::move(url)}; }
  static WindowUrl app(std::string path) { return {Kind::kApp, std::move(path)}; }
};

struct WindowConfig {
  std::string label;
  WindowUrl url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  // The program's own scripts, for the top frame at document start, in order.
  std::vector<std::string> init_scripts;
};

// Events a window reports to a handler registered with WindowHandle::on_event.
enum class WindowEvent { kFocused, kUnfocused, kDestroyed };

// A load of the top frame failed. `status` is the engine-independent error status; a load that a
// newer navigation replaced is no failure and is not reported.
struct LoadFailure {
  int status = 0;
  std::string uri;
};

// Handle to a window (and its one web view, which carries the same label). Copyable; may be kept
// and used on any thread. Operations on a window that has been closed fail with "window closed".
class WindowHandle {
 public:
  WindowHandle() = default;
  WindowHandle(App* app, std::shared_ptr<WindowImpl> impl);

  const std::string& label() const;
  bool valid() const { return impl_ != nullptr; }

  Result<void> show() const;
  Result<void> set_focus() const;
  Result<void> set_fullscreen(bool on) const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<void> toggle_maximize() const;
  Result<void> set_inner_size(double width, double height) const;
  Result<void> center() const;
  Result<void> close() const;
  Result<void> set_decorations(bool on) const;
  Result<void> set_title(const std::string& title) const;

  // Queries.
  Result<std::string> url() const;  // the web view's current top-level address
  Result<std::string> title() const;
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_decorated() const;
  Result<bool> is_minimized() const;
  Result<bool> is_resizable() const;
  Result<std::pair<double, double>> inner_size() const;  // logical pixels
  Result<std::pair<double, double>> outer_size() const;
  Result<std::pair<double, double>> position() const;
  Result<double> scale_factor() const;
  Result<std::string> theme() const;  // "light" or "dark"

  // Web view operations.
  Result<void> navigate(const std::string& url) const;
  // Starts clearing all browsing data, cookies included, and calls done on the main thread once
  // the engine has finished (with the clearing's outcome), so that a navigation made from done
  // cannot meet data that is still being removed. Fails only when the request cannot be made.
  Result<void> clear_browsing_data(std::function<void(Result<void>)> done) const;
  // Shows html in place of the page at content_uri, as a page loaded from a string: no request
  // is made, and the history keeps content_uri in one entry.
  Result<void> load_html(const std::string& html, const std::string& content_uri) const;
  Result<void> eval(const std::string& script) const;
  // Turns the engine's own error page off and reports failed top-frame loads instead.
  Result<void> on_load_failed(std::function<void(const LoadFailure&)> handler) const;
  Result<void> on_event(std::function<void(WindowEvent)> handler) const;

  WindowImpl* impl() const { return impl_.get(); }

 private:
  template <class T, class F>
  Result<T> on_main(F&& f) const;

  App* app_ = nullptr;
  std::shared_ptr<WindowImpl> impl_;
};

}  // namespace vq::shell
