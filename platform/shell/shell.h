// The web-view shell: windows with web views, page commands with an access check, managed state,
// events to pages, an async runtime, and the event loop on the main thread.
//
// The main thread runs the loop and owns every window. Other threads reach a window through a
// WindowHandle, whose operations hop to the main thread and wait for the result.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/acl.h"
#include "platform/shell/context.h"
#include "platform/shell/runtime.h"

namespace vq::shell {

using Json = nlohmann::json;
template <class T>
using Result = std::expected<T, std::string>;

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
  Result<void> clear_browsing_data() const;
  // Starts clearing all browsing data, cookies included, and calls done on the main thread once
  // the engine has finished (with the clearing's outcome), so that a navigation made from done
  // cannot meet data that is still being removed. Fails only when the request cannot be made.
  Result<void> clear_browsing_data_then(std::function<void(Result<void>)> done) const;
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

// Answers one command call exactly once. An unanswered reply answers with an error when it is
// destroyed, so a caller is never left waiting.
class Reply {
 public:
  using Sink = std::function<void(Result<Json>)>;
  Reply() = default;
  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(Json value);
  void fail(std::string text);
  void send(Result<Json> r);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// A call's arguments: the JSON value the page passed, or a raw byte body.
struct Payload {
  std::optional<Json> json;
  std::vector<std::uint8_t> bytes;
  bool is_bytes() const { return !json.has_value(); }
  static Payload from_json(Json j) { return Payload{std::move(j), {}}; }
  static Payload from_bytes(std::vector<std::uint8_t> b) {
    return Payload{std::nullopt, std::move(b)};
  }
};

// A top-level document of a web view, as it announced itself when it began. Its credential is
// a token only the shell's script world of that one document knows; its origin is judged once,
// from the document's own address, and every call the document makes is checked against it.
struct PageDocument {
  std::string token;
  std::string address;
  PageOrigin origin;
};

// What the engine says about the frame a call came from.
struct CallFrom {
  bool top_frame = false;
  std::string_view token;  // the credential the call carries
};

struct Invocation {
  std::string name;
  Payload args;
  WindowHandle window;  // the calling web view and its window
  App* app = nullptr;
  Reply reply;
  std::shared_ptr<const PageDocument> page;  // the calling document
};

// The one handler of every admitted page command. It takes the call over (moves out of it) when
// it knows the name; it returns false, leaving the call untouched, when it does not, and the
// shell then answers "Command <name> not found".
using CommandHandler = std::function<bool(Invocation&)>;
using SetupFn = std::function<Result<void>(App&)>;

// The engine underneath: WebKitGTK for the program, an in-memory one for tests.
class Backend;

struct ShellOptions {
  std::string extra_ca_file;  // certificates signed by this CA are trusted by the web engine too
  // Added to every window's top-frame scripts after the program's own (test builds only).
  std::string extra_init_script;
};

class App {
 public:
  App(const AppContext& ctx, std::unique_ptr<Backend> backend, CommandHandler handler,
      ShellOptions options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return ctx_; }
  const ShellOptions& options() const { return options_; }

  // Managed state by type; the first registration of a type wins. Returns whether it was stored.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(state_mutex_);
    auto [it, inserted] = state_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::move(value));
    return inserted;
  }
  template <class T>
  T* state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // Builds a window; on the main thread, or hopping there. Labels are unique.
  Result<WindowHandle> create_window(WindowConfig config);
  std::optional<WindowHandle> get_window(std::string_view label) const;
  std::vector<WindowHandle> windows() const;

  bool is_main_thread() const;
  // Runs fn on the main thread later (or at once when called there). False if the loop is gone.
  bool run_on_main(std::function<void()> fn);
  // Queues fn for the main loop even when called there.
  bool run_on_main_later(std::function<void()> fn);
  // Runs fn on the main thread, from the loop, once delay has passed (never at once, from any
  // thread). False when the loop is gone or ending: fn never runs then, and a caller that needed
  // it must do without the loop. Once accepted, fn runs unless the loop ends first.
  bool run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn);
  template <class F>
  auto run_on_main_and_wait(F&& fn) -> decltype(fn());

  // Sends an event to every listener of every web view.
  void emit(std::string_view event, const Json& payload);
  void emit_to(std::string_view label, std::string_view event, const Json& payload);
  // As emit, with the payload already written as JSON text, for payloads whose member order
  // matters to the pages (a Json object keeps its members sorted).
  void emit_json_text(std::string_view event, std::string_view payload_json);

  // Asks the event loop to end; run() then returns code. False when the request cannot be sent.
  bool exit(int code);

  Runtime& runtime();

  // Runs the loop: setup first (a failure is fatal), then events until exit(). Main thread only.
  int run(SetupFn setup);

  // Entry of every page call, on the main thread: the caller's credential, the access check,
  // the handler, the not-found answer. A call from a sub-frame, or one whose token is not that
  // of the web view's current top-level document, is refused as the access check refuses.
  void handle_call(const WindowHandle& caller, CallFrom from, std::string name, Payload args,
                   Reply reply);

  // Called by the backend, on the main thread. A top-level document of `window` committed: the
  // document before it can no longer call, and its listeners are gone.
  void top_document_committed(const WindowImpl& window);
  // The committed document announced its token and its address. Only the first announcement
  // after a commit counts; false when it was ignored.
  bool top_document_started(const WindowImpl& window, std::string token, std::string address);
  // The document whose calls the window admits now; null between a commit and its announcement.
  std::shared_ptr<const PageDocument> top_document(const WindowImpl& window) const;

  // Event listeners of documents (the event group's commands keep these).
  std::uint64_t add_listener(const std::string& label, std::shared_ptr<const PageDocument> page,
                             const std::string& event);
  void remove_listener(const std::string& label, const PageDocument& page, std::uint64_t id);

  Backend& backend() { return *backend_; }
  // Called by the backend when a window is gone.
  void forget_window(const WindowImpl* impl);

 private:
  const AppContext& ctx_;
  std::unique_ptr<Backend> backend_;
  CommandHandler handler_;
  ShellOptions options_;

  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowImpl>> windows_;

  void deliver(std::optional<std::string_view> label, std::string_view event,
               std::string_view payload_json);

  struct Listener {
    std::uint64_t id;
    std::string label;
    std::string event;
    std::shared_ptr<const PageDocument> page;
  };
  struct PageState {
    std::shared_ptr<const PageDocument> current;
    bool awaiting_start = true;  // committed, not announced yet
  };
  // Listeners and documents: any thread emits, the main thread changes documents.
  mutable std::mutex pages_mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::unordered_map<const WindowImpl*, PageState> pages_;

  std::once_flag runtime_once_;
  std::unique_ptr<Runtime> runtime_;
};

// Implementation detail of run_on_main_and_wait: a one-shot rendezvous.
namespace detail {
bool post_and_wait(App& app, std::function<void()> fn);
}

template <class F>
auto App::run_on_main_and_wait(F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (is_main_thread()) return fn();
  if constexpr (std::is_void_v<R>) {
    detail::post_and_wait(*this, [&] { fn(); });
  } else {
    std::optional<R> out;
    if (!detail::post_and_wait(*this, [&] { out.emplace(fn()); })) {
      if constexpr (requires { R(std::unexpected(std::string())); }) {
        return R(std::unexpected(std::string("event loop is gone")));
      } else {
        return R{};
      }
    }
    return std::move(*out);
  }
}

}  // namespace vq::shell
