// The shell on GTK 3 and WebKitGTK 4.1.
#include "platform/shell/webkitgtk/webkitgtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/fatal.h"
#include "platform/shell/args.h"
#include "platform/shell/assets.h"
#include "platform/shell/backend.h"
#include "platform/shell/call_parts.h"
#include "platform/shell/page_api.h"
#include "platform/shell/webkitgtk/load_error_status.h"
#include "platform/url/url.h"

namespace vq::shell {

namespace {

constexpr char kChannel[] = "__vqipc";
constexpr char kScheme[] = "vqapp";

// cert chains up to ca and names host (a name, or an IP address as the parser writes it).
bool issued_for_host(GTlsCertificate* cert, GTlsCertificate* ca, const std::string& host) {
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  GSocketConnectable* identity = g_network_address_new(name.c_str(), 443);
  GTlsCertificateFlags flags = g_tls_certificate_verify(cert, identity, ca);
  g_object_unref(identity);
  return flags == 0;
}

// A script for document start, in the page's world or (with a world name) in that world.
void add_start_script(WebKitUserContentManager* ucm, std::string_view source,
                      WebKitUserContentInjectedFrames frames, const char* world = nullptr) {
  std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// A call's header, "<t|s><token><cmd>", up to the line break that ends it.
struct CallHeader {
  bool top_frame = false;
  std::string_view token;
  std::string_view cmd;
  std::string_view rest;  // after the line break
};

constexpr std::size_t kTokenLength = 32;

std::optional<CallHeader> read_header(std::string_view text) {
  if (text.size() < 1 + kTokenLength || (text[0] != 't' && text[0] != 's')) return std::nullopt;
  CallHeader h;
  h.top_frame = text[0] == 't';
  h.token = text.substr(1, kTokenLength);
  std::string_view after = text.substr(1 + kTokenLength);
  std::size_t end = after.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  h.cmd = after.substr(0, end);
  h.rest = after.substr(end + 1);
  return h;
}

// A JavaScript string literal of `text`: JSON's string form, with the two line separators that
// JSON allows raw but older JavaScript does not escaped as well.
std::string js_string(std::string_view text) {
  std::string out = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  for (std::size_t at = 0; (at = out.find("\xe2\x80", at)) != std::string::npos; at += 3) {
    if (at + 2 < out.size() && (out[at + 2] == '\xa8' || out[at + 2] == '\xa9'))
      out.replace(at, 3, out[at + 2] == '\xa8' ? "\\u2028" : "\\u2029");
  }
  return out;
}

// The JSON text of an answer; the common plain values without the serializer's own allocation.
std::string answer_text(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void return_answer(JSCContext* ctx, WebKitScriptMessageReply* reply, const Result<Json>& r) {
  if (r) {
    std::string text = answer_text(*r);
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, r.error().c_str());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(ctx);
}

// Answers a page's call: at once on the main thread while it runs the loop, and otherwise
// through the loop, which runs the answer on the main thread (never on the calling thread, even
// when the loop has ended).
void answer_call(JSCContext* ctx, WebKitScriptMessageReply* reply, Result<Json> r) {
  if (g_main_context_is_owner(g_main_context_default())) return return_answer(ctx, reply, r);
  struct Pending {
    JSCContext* ctx;
    WebKitScriptMessageReply* reply;
    Result<Json> result;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        return_answer(p->ctx, p->reply, p->result);
        return G_SOURCE_REMOVE;
      },
      new Pending{ctx, reply, std::move(r)},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

class GtkBackend;

class GtkWindowImpl final : public WindowImpl {
 public:
  GtkWindowImpl(GtkBackend* backend, const WindowConfig& cfg);
  ~GtkWindowImpl() override;

  bool build(const WindowConfig& cfg, std::string* error);

  Result<void> show() override {
    on_main_thread();
    gtk_widget_show_all(window_);
    return {};
  }
  Result<void> set_focus() override {
    on_main_thread();
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
    return {};
  }
  Result<void> set_fullscreen(bool on) override {
    on_main_thread();
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(window_));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    return {};
  }
  Result<void> maximize() override {
    on_main_thread();
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  }
  Result<void> unmaximize() override {
    on_main_thread();
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  }
  Result<void> toggle_maximize() override {
    on_main_thread();
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) return unmaximize();
    return maximize();
  }
  Result<void> set_inner_size(double w, double h) override {
    on_main_thread();
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(w), static_cast<int>(h));
    requested_w_ = static_cast<int>(w);
    requested_h_ = static_cast<int>(h);
    return {};
  }
  Result<void> center() override {
    on_main_thread();
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::unexpected(std::string("no monitor"));
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int w = requested_w_, h = requested_h_;
    if (w <= 0 || h <= 0) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - w) / 2,
                    area.y + (area.height - h) / 2);
    return {};
  }
  Result<void> close() override {
    on_main_thread();
    gtk_window_close(GTK_WINDOW(window_));
    return {};
  }
  Result<void> set_decorations(bool on) override {
    on_main_thread();
    gtk_window_set_decorated(GTK_WINDOW(window_), on);
    return {};
  }
  Result<void> set_title(const std::string& t) override {
    on_main_thread();
    gtk_window_set_title(GTK_WINDOW(window_), t.c_str());
    return {};
  }

  Result<std::string> url() override {
    on_main_thread();
    const char* u = webkit_web_view_get_uri(webview_);
    return std::string(u ? u : "");
  }
  Result<std::string> title() override {
    on_main_thread();
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(t ? t : "");
  }
  Result<bool> is_maximized() override {
    on_main_thread();
    return bool(gtk_window_is_maximized(GTK_WINDOW(window_)));
  }
  Result<bool> is_fullscreen() override {
    on_main_thread();
    return bool(state_ & GDK_WINDOW_STATE_FULLSCREEN);
  }
  Result<bool> is_visible() override {
    on_main_thread();
    return bool(gtk_widget_get_visible(window_));
  }
  Result<bool> is_focused() override {
    on_main_thread();
    return bool(gtk_window_is_active(GTK_WINDOW(window_)));
  }
  Result<bool> is_decorated() override {
    on_main_thread();
    return bool(gtk_window_get_decorated(GTK_WINDOW(window_)));
  }
  Result<bool> is_minimized() override {
    on_main_thread();
    return bool(state_ & GDK_WINDOW_STATE_ICONIFIED);
  }
  Result<bool> is_resizable() override {
    on_main_thread();
    return bool(gtk_window_get_resizable(GTK_WINDOW(window_)));
  }
  Result<std::pair<double, double>> inner_size() override {
    on_main_thread();
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return std::pair<double, double>(w, h);
  }
  Result<std::pair<double, double>> outer_size() override {
    on_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return inner_size();
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return std::pair<double, double>(r.width, r.height);
  }
  Result<std::pair<double, double>> position() override {
    on_main_thread();
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return std::pair<double, double>(x, y);
  }
  Result<double> scale_factor() override {
    on_main_thread();
    return double(gtk_widget_get_scale_factor(window_));
  }
  Result<std::string> theme() override {
    on_main_thread();
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                 "gtk-theme-name", &name, nullptr);
    bool is_dark = dark || (name && g_str_has_suffix(name, "-dark"));
    g_free(name);
    return std::string(is_dark ? "dark" : "light");
  }

  Result<void> navigate(const std::string& u) override {
    on_main_thread();
    webkit_web_view_load_uri(webview_, u.c_str());
    return {};
  }
  Result<void> clear_browsing_data() override {
    on_main_thread();
    WebKitWebsiteDataManager* mgr = webkit_web_view_get_website_data_manager(webview_);
    webkit_website_data_manager_clear(mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    return {};
  }
  Result<void> clear_browsing_data_then(std::function<void(Result<void>)> done) override {
    on_main_thread();
    WebKitWebsiteDataManager* mgr = webkit_web_view_get_website_data_manager(webview_);
    // The manager belongs to the web context, which lives as long as the program.
    auto* box = new std::function<void(Result<void>)>(std::move(done));
    webkit_website_data_manager_clear(mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, &on_data_cleared,
                                      box);
    return {};
  }
  Result<void> load_html(const std::string& html, const std::string& content_uri) override {
    on_main_thread();
    webkit_web_view_load_alternate_html(webview_, html.c_str(), content_uri.c_str(), nullptr);
    return {};
  }
  Result<void> eval(const std::string& script) override {
    on_main_thread();
    webkit_web_view_evaluate_javascript(webview_, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  }
  Result<void> on_load_failed(std::function<void(const LoadFailure&)> h) override {
    on_main_thread();
    load_failed_ = std::move(h);
    return {};
  }
  Result<void> on_event(std::function<void(WindowEvent)> h) override {
    on_main_thread();
    event_handlers_.push_back(std::move(h));
    return {};
  }

  void deliver_event(const std::string& token, const std::string& detail) override {
    std::string script = "window.__vqDeliver&&window.__vqDeliver(" + js_string(token) + "," +
                         js_string(detail) + ");";
    webkit_web_view_evaluate_javascript(webview_, script.c_str(),
                                        static_cast<gssize>(script.size()), kPageWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  WebKitWebView* webview() const { return webview_; }

 private:
  // Windows belong to the main thread; a call from anywhere else is a bug of the caller, which
  // debug builds stop at once.
  void on_main_thread() const;
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self);
  static gboolean on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer self);
  static gboolean on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate* cert,
                                GTlsCertificateFlags errors, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_data_cleared(GObject* manager, GAsyncResult* result, gpointer box);
  void fire(WindowEvent e) {
    on_main_thread();
    auto handlers = event_handlers_;
    for (auto& h : handlers) h(e);
  }

  GtkBackend* backend_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  CallParts call_parts_;
  GdkWindowState state_ = GdkWindowState(0);
  int requested_w_ = 0, requested_h_ = 0;
  std::function<void(const LoadFailure&)> load_failed_;
  std::vector<std::function<void(WindowEvent)>> event_handlers_;
};

class GtkBackend final : public Backend {
 public:
  // Runs on the main thread, after the loop. Timers still waiting would otherwise stay in GLib's
  // default context, which outlives the App their work refers to.
  ~GtkBackend() override {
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

  void attach(App& app) override {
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
    WebKitWebsiteDataManager* mgr =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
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

    if (const std::string& ca = app.options().extra_ca_file; !ca.empty()) {
      GError* err = nullptr;
      extra_ca_ = g_tls_certificate_new_from_file(ca.c_str(), &err);
      if (err) g_error_free(err);
    }
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  bool post(std::function<void()> fn) override {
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

  bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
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

  Result<std::shared_ptr<WindowImpl>> create_window(const WindowConfig& cfg) override {
    // The last handle to a window may be dropped on any thread, while the window's GTK objects
    // may be touched on the main thread only: the deleter takes the release there.
    auto w = std::shared_ptr<GtkWindowImpl>(new GtkWindowImpl(this, cfg), [this](GtkWindowImpl* p) {
      if (is_main_thread() || !post([p] { delete p; })) delete p;
    });
    std::string error;
    if (!w->build(cfg, &error)) return std::unexpected(error);
    return std::shared_ptr<WindowImpl>(w);
  }

  int run_loop() override {
    running_ = true;
    if (!quit_requested_) gtk_main();
    loop_done_ = true;
    return exit_code_;
  }

  bool quit(int code) override {
    if (loop_done_.load()) return false;
    return post([this, code] {
      exit_code_ = code;
      quit_requested_ = true;
      if (running_ && gtk_main_level() > 0) gtk_main_quit();
    });
  }

  void window_gone(const WindowImpl* w) {
    app_->forget_window(w);
    if (app_->windows().empty() && !quit_requested_) {
      // The last window was closed by the user: the program ends.
      quit_requested_ = true;
      if (gtk_main_level() > 0) gtk_main_quit();
    }
  }

  App& app() { return *app_; }
  WebKitWebContext* context() { return context_; }
  GTlsCertificate* extra_ca() { return extra_ca_; }

 private:
  struct Timer {
    GtkBackend* backend;
    GSource* source;  // the context's, while it waits
    std::function<void()> fn;
    static gboolean fire(gpointer data) {
      static_cast<Timer*>(data)->fn();
      return G_SOURCE_REMOVE;
    }
    // After it fired, or when its source was removed.
    static void release(gpointer data) {
      auto* timer = static_cast<Timer*>(data);
      {
        std::lock_guard lock(timer->backend->timers_mutex_);
        std::erase(timer->backend->timers_, timer);
      }
      delete timer;
    }
  };

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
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
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                     asset->mime.c_str());
    g_object_unref(stream);
  }

  App* app_ = nullptr;
  std::thread::id main_thread_;
  WebKitWebContext* context_ = nullptr;
  GTlsCertificate* extra_ca_ = nullptr;
  std::atomic<bool> loop_done_{false};
  std::mutex timers_mutex_;
  std::vector<Timer*> timers_;  // waiting to fire
  bool running_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;
};

GtkWindowImpl::GtkWindowImpl(GtkBackend* backend, const WindowConfig& cfg)
    : WindowImpl(cfg.label), backend_(backend) {}

// Runs on the main thread (see create_window), and for a destroyed window only after GTK has
// finished destroying it (see on_destroy).
GtkWindowImpl::~GtkWindowImpl() {
  // Our handlers carry this object as their data; none may outlive it.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_unref(window_);
  }
  if (webview_) {
    g_signal_handlers_disconnect_by_data(webview_, this);
    g_object_unref(webview_);
  }
  if (ucm_) {
    g_signal_handlers_disconnect_by_data(ucm_, this);
    g_object_unref(ucm_);
  }
}

void GtkWindowImpl::on_main_thread() const {
#ifndef NDEBUG
  if (!backend_->is_main_thread()) os::fatal("a window was used off the main thread");
#endif
}

bool GtkWindowImpl::build(const WindowConfig& cfg, std::string* error) {
  App& app = backend_->app();
  on_main_thread();
  // This object keeps its own references on the content manager, the web view and the window, so
  // that the pointers stay valid until the destructor has disconnected every handler.
  ucm_ = webkit_user_content_manager_new();
  // The channel exists only in the shell's own script world, out of every page script's reach.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kChannel,
                                                                              kPageWorld)) {
    *error = "cannot register the page channel";
    return false;
  }
  g_signal_connect(ucm_, "script-message-with-reply-received", G_CALLBACK(&on_message), this);
  if (app.context().config.with_global_page_api) {
    add_start_script(ucm_, page_world_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kPageWorld);
    add_start_script(ucm_, page_api_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  for (const auto& s : cfg.init_scripts)
    add_start_script(ucm_, s, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend_->context(),
                                          "user-content-manager", ucm_, nullptr));
  g_object_ref_sink(webview_);
  // A history step loads its document anew rather than bringing a cached one back to life, so
  // every top-level document starts with a fresh credential and no listeners.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(webview_), FALSE);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(window_);  // GTK's own reference goes when the window is destroyed
  gtk_window_set_title(GTK_WINDOW(window_), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(cfg.width),
                              static_cast<int>(cfg.height));
  requested_w_ = static_cast<int>(cfg.width);
  requested_h_ = static_cast<int>(cfg.height);
  if (cfg.min_size) {
    GdkGeometry geo{};
    geo.min_width = static_cast<int>(cfg.min_size->first);
    geo.min_height = static_cast<int>(cfg.min_size->second);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
  }
  const Icon& icon = app.context().default_window_icon;
  if (icon.width > 0 && icon.rgba.size() >= size_t(icon.width) * icon.height * 4) {
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), pix);
    g_object_unref(pix);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));

  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_state), this);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(webview_, "load-failed", G_CALLBACK(&on_load_failed_cb), this);
  g_signal_connect(webview_, "load-failed-with-tls-errors", G_CALLBACK(&on_tls_errors), this);

  if (cfg.url.kind == WindowUrl::Kind::kApp) {
    std::string path = cfg.url.value;
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    std::string full = std::string(kScheme) + "://localhost/" + path;
    webkit_web_view_load_uri(webview_, full.c_str());
  } else {
    webkit_web_view_load_uri(webview_, cfg.url.value.c_str());
  }

  if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (cfg.visible) {
    gtk_widget_show_all(window_);
    if (cfg.focused) {
      gtk_window_present(GTK_WINDOW(window_));
      gtk_widget_grab_focus(GTK_WIDGET(webview_));
    }
  }
  return true;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // GTK goes on destroying the window's widgets after this handler, and the App's list may hold
  // the last reference: the object is released from an idle callback, once GTK is done.
  auto* keep = new std::shared_ptr<WindowImpl>(w->shared_from_this());
  w->mark_closed();
  w->fire(WindowEvent::kDestroyed);
  // The handlers may hold handles of this window; dropping them ends that cycle.
  w->load_failed_ = nullptr;
  w->event_handlers_.clear();
  w->backend_->window_gone(w);
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, keep,
      [](gpointer p) { delete static_cast<std::shared_ptr<WindowImpl>*>(p); });
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire(WindowEvent::kFocused);
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire(WindowEvent::kUnfocused);
  return FALSE;
}

gboolean GtkWindowImpl::on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->on_main_thread();
  static_cast<GtkWindowImpl*>(self)->state_ = ev->new_window_state;
  return FALSE;
}

gboolean GtkWindowImpl::on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                          GError* error, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  w->on_main_thread();
  if (!w->load_failed_) return FALSE;  // the engine shows its own error page
  // A load that a newer navigation replaced is not a failure of the page.
  const int status = web_error_status(error);
  if (status == kLoadCancelledStatus) return TRUE;
  w->load_failed_(LoadFailure{status, uri ? uri : ""});
  return TRUE;
}

gboolean GtkWindowImpl::on_tls_errors(WebKitWebView* wv, gchar* uri, GTlsCertificate* cert,
                                      GTlsCertificateFlags errors, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  w->on_main_thread();
  GTlsCertificate* ca = w->backend_->extra_ca();
  auto u = url::parse(uri ? uri : "");
  if (ca && cert && u && u->has_host()) {
    // A certificate issued by the build's extra CA is trusted like one from the system store:
    // for the host it names, not for whichever host served it.
    std::string host(u->hostname());
    if (issued_for_host(cert, ca, host)) {
      webkit_web_context_allow_tls_certificate_for_host(w->backend_->context(), cert, host.c_str());
      webkit_web_view_load_uri(wv, uri);
      return TRUE;
    }
  }
  if (w->load_failed_) {
    w->load_failed_(LoadFailure{web_tls_error_status(errors), uri ? uri : ""});
    return TRUE;
  }
  return FALSE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<GtkWindowImpl*>(self);
  w->backend_->app().top_document_committed(*w);
}

void GtkWindowImpl::on_data_cleared(GObject* manager, GAsyncResult* result, gpointer box) {
  std::unique_ptr<std::function<void(Result<void>)>> done(
      static_cast<std::function<void(Result<void>)>*>(box));
  GError* error = nullptr;
  Result<void> outcome;
  if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                &error)) {
    outcome =
        std::unexpected(std::string(error && error->message ? error->message : "clearing failed"));
  }
  if (error) g_error_free(error);
  (*done)(std::move(outcome));
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  App& app = w->backend_->app();

  // The call's text, read once and borrowed until the call has been handed on.
  std::unique_ptr<char, decltype(&g_free)> text(nullptr, &g_free);
  Payload payload;
  const bool byte_call = !jsc_value_is_string(value);
  if (!byte_call) {
    text.reset(jsc_value_to_string(value));
  } else if (jsc_value_is_object(value)) {
    JSCValue* head = jsc_value_object_get_property(value, "m");
    if (head && jsc_value_is_string(head)) text.reset(jsc_value_to_string(head));
    if (head) g_object_unref(head);
    // Script messages carry no binary data (a typed array arrives as an object of indexes), so
    // the bytes travel as text of one character per byte.
    JSCValue* bytes = jsc_value_object_get_property(value, "b");
    std::optional<std::vector<std::uint8_t>> data;
    if (bytes && jsc_value_is_string(bytes)) {
      std::unique_ptr<char, decltype(&g_free)> body(jsc_value_to_string(bytes), &g_free);
      data = bytes_from_byte_text(body.get());
    }
    if (bytes) g_object_unref(bytes);
    if (!data) {
      webkit_script_message_reply_return_error_message(reply, "malformed call");
      return TRUE;
    }
    payload = Payload::from_bytes(std::move(*data));
  }
  const std::string_view message = text ? std::string_view(text.get()) : std::string_view();

  if (!byte_call && message.starts_with('p')) {
    // A part of the document's next call, which follows it.
    if (auto part = read_call_part(message, kTokenLength))
      w->call_parts_.add(part->token, part->total, part->text);
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
  }
  if (!byte_call && message.starts_with('h')) {
    // A top-level document announces itself.
    if (message.size() >= 1 + kTokenLength)
      app.top_document_started(*w, std::string(message.substr(1, kTokenLength)),
                               std::string(message.substr(1 + kTokenLength)));
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
  }
  auto header = read_header(message);
  if (!header) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  if (!byte_call) {
    auto whole = w->call_parts_.take(header->token, header->rest);
    if (!whole) {
      webkit_script_message_reply_return_error_message(reply, whole.error().c_str());
      return TRUE;
    }
    const std::string_view body = *whole ? std::string_view(**whole) : header->rest;
    // Most calls pass no arguments; their empty object needs no parser.
    if (body == "{}") {
      payload = Payload::from_json(Json::object());
    } else {
      auto args = parse_call_args(header->cmd, body);
      if (!args) {
        webkit_script_message_reply_return_error_message(reply, args.error().c_str());
        return TRUE;
      }
      payload = Payload::from_json(std::move(*args));
    }
  }

  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  webkit_script_message_reply_ref(reply);
  // Two pointers: small enough for the answer to need no allocation of its own.
  Reply answer([ctx, reply](Result<Json> r) { answer_call(ctx, reply, std::move(r)); });
  app.handle_call(WindowHandle(&app, w->shared_from_this()),
                  CallFrom{header->top_frame, header->token}, std::string(header->cmd),
                  std::move(payload), std::move(answer));
  return TRUE;
}

}  // namespace

std::unique_ptr<Backend> make_webkitgtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace vq::shell
