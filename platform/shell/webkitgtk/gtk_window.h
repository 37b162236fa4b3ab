// What the WebKitGTK backend's files share: the backend, its window, and the helpers that more
// than one of its concepts uses. Private to platform/shell/webkitgtk/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell/backend.h"
#include "platform/shell/call_parts.h"

namespace vq::shell {

// The custom scheme of the program's own embedded pages.
inline constexpr char kScheme[] = "vqapp";

// A script for document start, in the page's world or (with a world name) in that world.
void add_start_script(WebKitUserContentManager* ucm, std::string_view source,
                      WebKitUserContentInjectedFrames frames, const char* world = nullptr);

// The build's extra CA from its PEM file; null when there is none to trust (an empty name). A
// file that is named but does not load is a fatal configuration error, with its name and why.
GTlsCertificate* load_extra_ca(const std::string& file);

class GtkBackend;

// One window with its one web view (window.cc); its page channel is in page_channel.cc, its
// certificate decision in tls_trust.cc.
class GtkWindowImpl final : public WindowImpl {
 public:
  GtkWindowImpl(GtkBackend* backend, const WindowConfig& cfg);
  ~GtkWindowImpl() override;

  bool build(const WindowConfig& cfg, std::string* error);

  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> set_fullscreen(bool on) override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> toggle_maximize() override;
  Result<void> set_inner_size(double w, double h) override;
  Result<void> center() override;
  Result<void> close() override;
  Result<void> set_decorations(bool on) override;
  Result<void> set_title(const std::string& t) override;

  Result<std::string> url() override;
  Result<std::string> title() override;
  Result<bool> is_maximized() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<bool> is_decorated() override;
  Result<bool> is_minimized() override;
  Result<bool> is_resizable() override;
  Result<std::pair<double, double>> inner_size() override;
  Result<std::pair<double, double>> outer_size() override;
  Result<std::pair<double, double>> position() override;
  Result<double> scale_factor() override;
  Result<std::string> theme() override;

  Result<void> navigate(const std::string& u) override;
  Result<void> clear_browsing_data(std::function<void(Result<void>)> done) override;
  Result<void> load_html(const std::string& html, const std::string& content_uri) override;
  Result<void> eval(const std::string& script) override;
  Result<void> on_load_failed(std::function<void(const LoadFailure&)> h) override;
  Result<void> on_event(std::function<void(WindowEvent)> h) override;

  void deliver_event(const std::string& token, const std::string& detail) override;

  WebKitWebView* webview() const { return webview_; }

 private:
  // Stops a caller on another thread, in builds with thread checks (see require_main_thread).
  void on_main_thread() const;
  // Registers the page channel on the content manager, and the page API's scripts when pages
  // get them. False (with the reason) when the channel cannot be registered.
  bool open_page_channel(bool with_page_api, std::string* error);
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
  void fire(WindowEvent e);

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

// The loop, the web context that every web view shares, and the program's own scheme
// (backend.cc).
class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override;

  void attach(App& app) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool post(std::function<void()> fn) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  Result<std::shared_ptr<WindowImpl>> create_window(const WindowConfig& cfg) override;
  int run_loop() override;
  bool quit(int code) override;

  void window_gone(const WindowImpl* w);

  App& app() { return *app_; }
  WebKitWebContext* context() { return context_; }
  GTlsCertificate* extra_ca() { return extra_ca_; }

 private:
  struct Timer {
    GtkBackend* backend;
    GSource* source;  // the context's, while it waits
    std::function<void()> fn;
    static gboolean fire(gpointer data);
    // After it fired, or when its source was removed.
    static void release(gpointer data);
  };

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);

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

}  // namespace vq::shell
