// A window of the WebKitGTK backend: its GTK window and web view, what the program asks of
// them, and the signals they report back.
#include <memory>

#include "platform/shell/webkitgtk/gtk_window.h"
#include "platform/shell/webkitgtk/load_error_status.h"

namespace vq::shell {

void add_start_script(WebKitUserContentManager* ucm, std::string_view source,
                      WebKitUserContentInjectedFrames frames, const char* world) {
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
#if VQ_THREAD_CHECKS
  require_main_thread(backend_->is_main_thread());
#endif
}

Result<void> GtkWindowImpl::show() {
  on_main_thread();
  gtk_widget_show_all(window_);
  return {};
}

Result<void> GtkWindowImpl::set_focus() {
  on_main_thread();
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(webview_));
  return {};
}

Result<void> GtkWindowImpl::set_fullscreen(bool on) {
  on_main_thread();
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window_));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkWindowImpl::maximize() {
  on_main_thread();
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkWindowImpl::unmaximize() {
  on_main_thread();
  gtk_window_unmaximize(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkWindowImpl::toggle_maximize() {
  on_main_thread();
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) return unmaximize();
  return maximize();
}

Result<void> GtkWindowImpl::set_inner_size(double w, double h) {
  on_main_thread();
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(w), static_cast<int>(h));
  requested_w_ = static_cast<int>(w);
  requested_h_ = static_cast<int>(h);
  return {};
}

Result<void> GtkWindowImpl::center() {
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

Result<void> GtkWindowImpl::close() {
  on_main_thread();
  gtk_window_close(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkWindowImpl::set_decorations(bool on) {
  on_main_thread();
  gtk_window_set_decorated(GTK_WINDOW(window_), on);
  return {};
}

Result<void> GtkWindowImpl::set_title(const std::string& t) {
  on_main_thread();
  gtk_window_set_title(GTK_WINDOW(window_), t.c_str());
  return {};
}

Result<std::string> GtkWindowImpl::url() {
  on_main_thread();
  const char* u = webkit_web_view_get_uri(webview_);
  return std::string(u ? u : "");
}

Result<std::string> GtkWindowImpl::title() {
  on_main_thread();
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(t ? t : "");
}

Result<bool> GtkWindowImpl::is_maximized() {
  on_main_thread();
  return bool(gtk_window_is_maximized(GTK_WINDOW(window_)));
}

Result<bool> GtkWindowImpl::is_fullscreen() {
  on_main_thread();
  return bool(state_ & GDK_WINDOW_STATE_FULLSCREEN);
}

Result<bool> GtkWindowImpl::is_visible() {
  on_main_thread();
  return bool(gtk_widget_get_visible(window_));
}

Result<bool> GtkWindowImpl::is_focused() {
  on_main_thread();
  return bool(gtk_window_is_active(GTK_WINDOW(window_)));
}

Result<bool> GtkWindowImpl::is_decorated() {
  on_main_thread();
  return bool(gtk_window_get_decorated(GTK_WINDOW(window_)));
}

Result<bool> GtkWindowImpl::is_minimized() {
  on_main_thread();
  return bool(state_ & GDK_WINDOW_STATE_ICONIFIED);
}

Result<bool> GtkWindowImpl::is_resizable() {
  on_main_thread();
  return bool(gtk_window_get_resizable(GTK_WINDOW(window_)));
}

Result<std::pair<double, double>> GtkWindowImpl::inner_size() {
  on_main_thread();
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return std::pair<double, double>(w, h);
}

Result<std::pair<double, double>> GtkWindowImpl::outer_size() {
  on_main_thread();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return inner_size();
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  return std::pair<double, double>(r.width, r.height);
}

Result<std::pair<double, double>> GtkWindowImpl::position() {
  on_main_thread();
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return std::pair<double, double>(x, y);
}

Result<double> GtkWindowImpl::scale_factor() {
  on_main_thread();
  return double(gtk_widget_get_scale_factor(window_));
}

Result<std::string> GtkWindowImpl::theme() {
  on_main_thread();
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &name, nullptr);
  bool is_dark = dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return std::string(is_dark ? "dark" : "light");
}

Result<void> GtkWindowImpl::navigate(const std::string& u) {
  on_main_thread();
  webkit_web_view_load_uri(webview_, u.c_str());
  return {};
}

Result<void> GtkWindowImpl::clear_browsing_data(std::function<void(Result<void>)> done) {
  on_main_thread();
  WebKitWebsiteDataManager* mgr = webkit_web_view_get_website_data_manager(webview_);
  // The manager belongs to the web context, which lives as long as the program.
  auto* box = new std::function<void(Result<void>)>(std::move(done));
  webkit_website_data_manager_clear(mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, &on_data_cleared,
                                    box);
  return {};
}

Result<void> GtkWindowImpl::load_html(const std::string& html, const std::string& content_uri) {
  on_main_thread();
  webkit_web_view_load_alternate_html(webview_, html.c_str(), content_uri.c_str(), nullptr);
  return {};
}

Result<void> GtkWindowImpl::eval(const std::string& script) {
  on_main_thread();
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> GtkWindowImpl::on_load_failed(std::function<void(const LoadFailure&)> h) {
  on_main_thread();
  load_failed_ = std::move(h);
  return {};
}

Result<void> GtkWindowImpl::on_event(std::function<void(WindowEvent)> h) {
  on_main_thread();
  event_handlers_.push_back(std::move(h));
  return {};
}

void GtkWindowImpl::fire(WindowEvent e) {
  on_main_thread();
  auto handlers = event_handlers_;
  for (auto& h : handlers) h(e);
}

bool GtkWindowImpl::build(const WindowConfig& cfg, std::string* error) {
  App& app = backend_->app();
  on_main_thread();
  // This object keeps its own references on the content manager, the web view and the window, so
  // that the pointers stay valid until the destructor has disconnected every handler.
  ucm_ = webkit_user_content_manager_new();
  if (!open_page_channel(app.context().config.with_global_page_api, error)) return false;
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

}  // namespace vq::shell
