// The application: windows by label, managed state, events to pages, the async runtime, the hops
// to the main thread, and the event loop, which runs on the main thread.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/shell/context.h"
#include "platform/shell/invocation.h"
#include "platform/shell/result.h"
#include "platform/shell/runtime.h"
#include "platform/shell/window.h"

namespace vq::shell {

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
