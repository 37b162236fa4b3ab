// The shell on GTK 3 and WebKitGTK 4.1: the loop, its queued work and timers, the web context
// shared by every web view, and the program's own scheme.
#include <algorithm>

#include "platform/os/env.h"
#include "platform/os/fatal.h"
#include "platform/shell/assets.h"
#include "platform/shell/webkitgtk/gtk_window.h"
#include "platform/shell/webkitgtk/webkitgtk.h"

namespace vq::shell {

// Runs on the main thread, after the loop. Timers still waiting would otherwise stay in GLib's
// default context, which outlives the App their work refers to.
GtkBackend::~GtkBackend() {
  std::vector<GSource*> waiting;
  {
    std::lock_guard lock(timers_mutex_);
    for (const Timer* t : timers_) waiting.push_back(g_source_ref(t->source));
  }
  for (GSource* source : waiting) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

void GtkBackend::attach(App& app) {
  app_ = &app;
  main_thread_ = std::this_thread::get_id();
  // JavaScript runs in this process only to carry the pages' script messages. Sized for the
  // machine's memory, its collector lets tens of megabytes of spent message text (a download
  // chunk is megabytes) pile up before it runs; sized for a small heap it collects after a
  // few. Only this process's engine is affected: the pages run in processes of their own.
  jsc_options_set_size("forceRAMSize", 16 * 1024 * 1024);
  if (!gtk_init_check(nullptr, nullptr))
    os::fatal("error while running varqo desktop shell: cannot open a display");
  if (const char* prg = g_get_prgname()) gdk_set_program_class(prg);

  const std::string& id = app.context().config.identifier;
  std::string data_dir = os::xdg_dir(os::XdgDir::kData, g_get_home_dir()) + "/" + id;
  std::string cache_dir = os::xdg_dir(os::XdgDir::kCache, g_get_home_dir()) + "/" + id;
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context_);
  std::string cookie_file = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_web_context_register_uri_scheme(context_, kScheme, &GtkBackend::serve_asset, this,
                                         nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);

  extra_ca_ = load_extra_ca(app.options().extra_ca_file);
}

bool GtkBackend::post(std::function<void()> fn) {
  if (loop_done_.load()) return false;
  auto* boxed = new std::function<void()>(std::move(fn));
  // Always queued, also from the main thread itself: "later" must mean after the caller has
  // returned to the loop (g_main_context_invoke would run fn at once there).
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

bool GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (loop_done_.load()) return false;
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  auto* timer = new Timer{this, source, std::move(fn)};
  g_source_set_callback(source, &Timer::fire, timer, &Timer::release);
  {
    // Listed before it is attached, and so before it can fire and be released.
    std::lock_guard lock(timers_mutex_);
    timers_.push_back(timer);
  }
  g_source_attach(source, nullptr);
  g_source_unref(source);  // the context holds it while it waits
  return true;
}

gboolean GtkBackend::Timer::fire(gpointer data) {
  static_cast<Timer*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void GtkBackend::Timer::release(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  {
    std::lock_guard lock(timer->backend->timers_mutex_);
    std::erase(timer->backend->timers_, timer);
  }
  delete timer;
}

Result<std::shared_ptr<WindowImpl>> GtkBackend::create_window(const WindowConfig& cfg) {
  // The last handle to a window may be dropped on any thread, while the window's GTK objects
  // may be touched on the main thread only: the deleter takes the release there.
  auto w = std::shared_ptr<GtkWindowImpl>(new GtkWindowImpl(this, cfg), [this](GtkWindowImpl* p) {
    if (is_main_thread() || !post([p] { delete p; })) delete p;
  });
  std::string error;
  if (!w->build(cfg, &error)) return std::unexpected(error);
  return std::shared_ptr<WindowImpl>(w);
}

int GtkBackend::run_loop() {
  running_ = true;
  if (!quit_requested_) gtk_main();
  loop_done_ = true;
  return exit_code_;
}

bool GtkBackend::quit(int code) {
  if (loop_done_.load()) return false;
  return post([this, code] {
    exit_code_ = code;
    quit_requested_ = true;
    if (running_ && gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkBackend::window_gone(const WindowImpl* w) {
  app_->forget_window(w);
  if (app_->windows().empty() && !quit_requested_) {
    // The last window was closed by the user: the program ends.
    quit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
}

void GtkBackend::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = lookup_asset(backend->app_->context().assets, path ? path : "");
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  gsize size = asset->bytes.size();
  auto* copy = new std::string(std::move(asset->bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(copy->data(), static_cast<gssize>(size), nullptr);
  // The stream borrows the bytes; free them with the stream.
  g_object_set_data_full(G_OBJECT(stream), "vq-bytes", copy,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), asset->mime.c_str());
  g_object_unref(stream);
}

std::unique_ptr<Backend> make_webkitgtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace vq::shell
