#include "platform/shell/app.h"

#include <algorithm>
#include <condition_variable>

#include "platform/os/fatal.h"
#include "platform/shell/backend.h"
#include "platform/shell/platform_commands.h"

namespace vq::shell {

namespace detail {
bool post_and_wait(App& app, std::function<void()> fn) {
  struct Rendezvous {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto rv = std::make_shared<Rendezvous>();
  bool posted = app.run_on_main([rv, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(rv->mu);
    rv->done = true;
    rv->cv.notify_all();
  });
  if (!posted) return false;
  std::unique_lock lock(rv->mu);
  rv->cv.wait(lock, [&] { return rv->done; });
  return true;
}
}  // namespace detail

App::App(const AppContext& ctx, std::unique_ptr<Backend> backend, CommandHandler handler,
         ShellOptions options)
    : ctx_(ctx),
      backend_(std::move(backend)),
      handler_(std::move(handler)),
      options_(std::move(options)) {
  backend_->attach(*this);
}

App::~App() = default;

bool App::is_main_thread() const { return backend_->is_main_thread(); }

bool App::run_on_main(std::function<void()> fn) {
  if (is_main_thread()) {
    fn();
    return true;
  }
  return backend_->post(std::move(fn));
}

bool App::run_on_main_later(std::function<void()> fn) { return backend_->post(std::move(fn)); }

bool App::run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  return backend_->post_after(std::max(delay, std::chrono::milliseconds(0)), std::move(fn));
}

Result<WindowHandle> App::create_window(WindowConfig config) {
  return run_on_main_and_wait([&]() -> Result<WindowHandle> {
    if (get_window(config.label))
      return std::unexpected("a window labelled \"" + config.label + "\" already exists");
    if (!options_.extra_init_script.empty())
      config.init_scripts.push_back(options_.extra_init_script);
    auto impl = backend_->create_window(config);
    if (!impl) return std::unexpected(impl.error());
    {
      std::lock_guard lock(windows_mutex_);
      windows_.push_back(*impl);
    }
    return WindowHandle(this, *impl);
  });
}

std::optional<WindowHandle> App::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label && !w->closed()) return WindowHandle(const_cast<App*>(this), w);
  }
  return std::nullopt;
}

std::vector<WindowHandle> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<WindowHandle> out;
  for (const auto& w : windows_) {
    if (!w->closed()) out.emplace_back(const_cast<App*>(this), w);
  }
  return out;
}

void App::forget_window(const WindowImpl* impl) {
  // The list may hold the last reference: the label is read before the window can go.
  const std::string label = impl->label();
  {
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w.get() == impl; });
  }
  std::lock_guard lock(pages_mutex_);
  pages_.erase(impl);
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == label; });
}

bool App::exit(int code) { return backend_->quit(code); }

Runtime& App::runtime() {
  std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
  return *runtime_;
}

int App::run(SetupFn setup) {
  if (setup) {
    auto r = setup(*this);
    if (!r) os::fatal("error while running varqo desktop shell: setup failed: " + r.error());
  }
  return backend_->run_loop();
}

void App::top_document_committed(const WindowImpl& window) {
  // A window that is gone keeps no state here, or a later window at its address would inherit it.
  if (window.closed()) return;
  std::lock_guard lock(pages_mutex_);
  PageState& state = pages_[&window];
  state.current.reset();
  state.awaiting_start = true;
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == window.label(); });
}

bool App::top_document_started(const WindowImpl& window, std::string token, std::string address) {
  // A token too short to be a secret is no credential.
  if (window.closed() || token.size() < 32) return false;
  auto page = std::make_shared<PageDocument>();
  page->origin = PageOrigin::of(address);
  page->token = std::move(token);
  page->address = std::move(address);
  std::lock_guard lock(pages_mutex_);
  PageState& state = pages_[&window];
  if (!state.awaiting_start) return false;
  state.awaiting_start = false;
  state.current = std::move(page);
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == window.label(); });
  return true;
}

std::shared_ptr<const PageDocument> App::top_document(const WindowImpl& window) const {
  std::lock_guard lock(pages_mutex_);
  auto it = pages_.find(&window);
  return it == pages_.end() ? nullptr : it->second.current;
}

void App::handle_call(const WindowHandle& caller, CallFrom from, std::string name, Payload args,
                      Reply reply) {
  // Only the current top-level document can call. A sub-frame has no address of its own that
  // could be trusted, and a token of an earlier document is a credential that has expired.
  std::shared_ptr<const PageDocument> page;
  if (from.top_frame && caller.impl()) {
    page = top_document(*caller.impl());
    if (page && page->token != from.token) page.reset();
  }
  if (!page ||
      !access_allowed(ctx_.permissions.allow, name, caller.label(), caller.label(), page->origin)) {
    reply.fail(access_refusal(name));
    return;
  }
  Invocation inv{std::move(name), std::move(args), caller, this, std::move(reply), std::move(page)};
  bool handled = inv.name.starts_with(kPlatformCommandPrefix) ? handle_platform_command(inv)
                                                              : handler_ && handler_(inv);
  if (!handled) inv.reply.fail("Command " + inv.name + " not found");
}

std::uint64_t App::add_listener(const std::string& label, std::shared_ptr<const PageDocument> page,
                                const std::string& event) {
  std::lock_guard lock(pages_mutex_);
  std::uint64_t id = next_listener_++;
  listeners_.push_back({id, label, event, std::move(page)});
  return id;
}

void App::remove_listener(const std::string& label, const PageDocument& page, std::uint64_t id) {
  std::lock_guard lock(pages_mutex_);
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.label == label && l.page.get() == &page;
  });
}

void App::deliver(std::optional<std::string_view> label, std::string_view event,
                  std::string_view payload_json) {
  std::vector<Listener> targets;
  {
    std::lock_guard lock(pages_mutex_);
    for (const auto& l : listeners_)
      if (l.event == event && (!label || l.label == *label)) targets.push_back(l);
  }
  for (auto& l : targets) {
    auto w = get_window(l.label);
    if (!w) continue;
    // Written by hand so that the payload's text, member order included, reaches the page as is.
    std::string text = "{\"id\":" + std::to_string(l.id) + ",\"event\":" +
                       Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) +
                       ",\"payload\":";
    text.append(payload_json);
    text.push_back('}');
    run_on_main([this, w = *w, page = std::move(l.page), text = std::move(text)] {
      // The document may have gone while the event waited for the main thread.
      if (w.impl()->closed() || top_document(*w.impl()) != page) return;
      w.impl()->deliver_event(page->token, text);
    });
  }
}

void App::emit(std::string_view event, const Json& payload) {
  deliver(std::nullopt, event, payload.dump());
}

void App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  deliver(label, event, payload.dump());
}

void App::emit_json_text(std::string_view event, std::string_view payload_json) {
  deliver(std::nullopt, event, payload_json);
}

}  // namespace vq::shell
