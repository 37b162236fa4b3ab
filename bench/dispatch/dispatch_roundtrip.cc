// Round trip of one main-thread command in the real engine, against a floor. A page on the
// program's own scheme calls tts_available (answered from its cache after the first call) in a
// row, each call waiting for the previous answer, through the page API and the shell's whole
// call path. The floor is a bare WebKitGTK window in the same process whose script message
// handler answers the same calls at once. A second bare window, the relay floor, answers the
// same way but its page hands each call to a script world of its own and back through document
// events, as the page credentials need: what that design costs without any of the shell's code.
// They take turns, one batch of calls each, so that the machine's drift weighs on all alike;
// heap allocations of the process (the UI side: the web pages run in processes of their own)
// are counted over each side's batches.
//
// The engine's clock in a page ticks in whole milliseconds, so each batch of 500 calls gives one
// per-call figure. The program prints the medians, the 99th percentiles, the relay floor's
// median against both, and, as its last line, the ratio of the program's and the floor's
// medians, the spread of that ratio over pairs of batches, and allocations per call.
//
//   xvfb-run -a build/bench/dispatch/dispatch_roundtrip [pairs]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dispatch/alloc_count.h"
#include "manifest/app/app_context.h"
#include "platform/shell/webkitgtk/webkitgtk.h"
#include "src/main/dispatch.h"

namespace {

using namespace vq;

constexpr int kBatch = 500;

// The page side of both: `call()` is one call that waits for its answer; `ready()` and
// `report(ms)` tell the bench that the page has warmed up and that a batch is done.
std::string page_script(const std::string& call, const std::string& ready,
                        const std::string& report) {
  return "const call = () => " + call + ";\n" +
         "window.runBatch = async () => {\n"
         "  const a = performance.now();\n"
         "  for (let k = 0; k < " +
         std::to_string(kBatch) +
         "; k++) await call();\n"
         "  const ms = performance.now() - a;\n"
         "  await " +
         report +
         ";\n"
         "};\n"
         "window.addEventListener('load', async () => {\n"
         "  for (let i = 0; i < 1000; i++) await call();  // warm up\n"
         "  await " +
         ready + ";\n});\n";
}

struct Side {
  std::vector<double> per_call_us;  // one figure per batch
  std::uint64_t allocations = 0;
  bool ready = false;
};

struct Bench {
  int pairs = 40;
  Side program, floor, relay;
  shell::App* app = nullptr;
  shell::WindowHandle program_window;
  WebKitWebView* floor_view = nullptr;
  WebKitWebView* relay_view = nullptr;
  std::uint64_t mark = 0;

  void start_batch(WebKitWebView* view) {
    mark = bench::allocations();
    webkit_web_view_evaluate_javascript(view, "runBatch()", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  void start_floor_batch() { start_batch(floor_view); }
  void start_program_batch() {
    mark = bench::allocations();
    (void)program_window.eval("runBatch()");
  }
  void maybe_start() {
    if (program.ready && floor.ready && relay.ready) start_floor_batch();
  }
  // A bare window's batch is done: the floor's is followed by the relay floor's, that one by the
  // program's.
  void bare_done(Side& side, double ms) {
    side.allocations += bench::allocations() - mark;
    side.per_call_us.push_back(ms * 1000 / kBatch);
    if (&side == &floor) return start_batch(relay_view);
    start_program_batch();
  }
  void program_done(double ms) {
    program.allocations += bench::allocations() - mark;
    program.per_call_us.push_back(ms * 1000 / kBatch);
    if (static_cast<int>(program.per_call_us.size()) < pairs) return start_floor_batch();
    report();
    app->exit(0);
  }
  void report() const;
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)];
}

void Bench::report() const {
  const auto& p = program.per_call_us;
  const auto& f = floor.per_call_us;
  const auto& r = relay.per_call_us;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < p.size() && i < f.size(); ++i) ratios.push_back(p[i] / f[i]);
  const double calls = static_cast<double>(p.size()) * kBatch;
  std::printf("program: median %.1f us, p99 %.1f us; floor: median %.1f us, p99 %.1f us\n",
              quantile(p, 0.5), quantile(p, 0.99), quantile(f, 0.5), quantile(f, 0.99));
  std::printf(
      "relay floor (a bare window relaying between two script worlds, as the page credentials "
      "need): median %.1f us, %.3f x the floor; the program is %.3f x the relay floor; "
      "allocations per round trip %.2f\n",
      quantile(r, 0.5), quantile(r, 0.5) / quantile(f, 0.5), quantile(p, 0.5) / quantile(r, 0.5),
      static_cast<double>(relay.allocations) / calls);
  std::printf(
      "round trip %.3f x the floor (pairs of batches: quartiles %.3f..%.3f); allocations "
      "per round trip: program %.2f, floor %.2f; %d pairs of %d calls\n",
      quantile(p, 0.5) / quantile(f, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75),
      static_cast<double>(program.allocations) / calls,
      static_cast<double>(floor.allocations) / calls, static_cast<int>(p.size()), kBatch);
  std::fflush(stdout);
}

Bench* g_bench = nullptr;

gboolean on_floor_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  Side& side = *static_cast<Side*>(data);
  // Answered first, as a handler that answers at once does; what it asked is looked at after.
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "true");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (jsc_value_is_number(value)) {
    g_bench->bare_done(side, jsc_value_to_double(value));
  } else if (jsc_value_is_null(value)) {
    side.ready = true;
    g_bench->maybe_start();
  }
  return TRUE;
}

// The same text the program's page API sends for this call.
constexpr char kFloorCall[] = "'t0123456789abcdef0123456789abcdeftts_available\\n{}'";

void add_script(WebKitUserContentManager* ucm, const std::string& text, const char* world) {
  WebKitUserScript* us =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
}

// The floor: the page posts straight to a handler in its own world. The relay floor: what the
// page credentials cost at least, with nothing of the shell's; the page hands each call as text
// to a second script world through a document event, that world posts it to a handler that
// exists only there and hands the answer back the same way.
WebKitWebView* open_floor_window(Side& side, bool relayed) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* world = relayed ? "vq-bench-relay" : nullptr;
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", world);
  g_signal_connect(ucm, "script-message-with-reply-received", G_CALLBACK(&on_floor_message), &side);
  if (!relayed) {
    const std::string post = "window.webkit.messageHandlers.floor.postMessage";
    add_script(ucm, page_script(post + "(" + kFloorCall + ")", post + "(null)", post + "(ms)"),
               nullptr);
  } else {
    add_script(ucm, R"JS(
      const floor = window.webkit.messageHandlers.floor;
      document.addEventListener("__b_call", (e) => {
        const d = e.detail;
        e.preventDefault();
        const colon = d.indexOf(":");
        const id = d.slice(0, colon);
        floor.postMessage(d.slice(colon + 1)).then((r) =>
            document.dispatchEvent(new CustomEvent("__b_reply", {detail: id + ":" + r})));
      });
      document.addEventListener("__b_report", (e) => floor.postMessage(e.detail));)JS",
               world);
    add_script(ucm, std::string(R"JS(
      const waiting = new Map();
      let nextId = 1;
      document.addEventListener("__b_reply", (e) => {
        const d = e.detail;
        const colon = d.indexOf(":");
        const id = +d.slice(0, colon);
        const resolve = waiting.get(id);
        waiting.delete(id);
        resolve(JSON.parse(d.slice(colon + 1)));
      });
      const relay = (text) => new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, resolve);
        document.dispatchEvent(new CustomEvent("__b_call", {detail: id + ":" + text,
                                                            cancelable: true}));
      });
      const report = (v) => document.dispatchEvent(new CustomEvent("__b_report", {detail: v}));
      )JS") + page_script(std::string("relay(") + kFloorCall + ")", "report(null)", "report(ms)"),
               nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, "<!doctype html><title>floor</title>", "https://localhost/");
  gtk_widget_show_all(window);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  if (argc > 1) bench.pairs = std::max(1, std::atoi(argv[1]));
  g_bench = &bench;

  shell::AppContext ctx = manifest::build_app_context(manifest::make_asset_table());
  // The page reports through commands of the benchmark's own, granted like the others.
  for (const char* name : {"bench_ready", "bench_report"})
    ctx.permissions.allow.allowed[name] = ctx.permissions.allow.allowed["tts_available"];

  auto handler = [&](shell::Invocation& inv) {
    if (inv.name == "bench_report") {
      inv.reply.ok(nullptr);
      bench.program_done(inv.args.json->value("ms", 0.0));
      return true;
    }
    if (inv.name == "bench_ready") {
      inv.reply.ok(nullptr);
      bench.program.ready = true;
      bench.maybe_start();
      return true;
    }
    return app::dispatch_command(inv);
  };
  shell::App app(ctx, shell::make_webkitgtk_backend(), handler);
  bench.app = &app;
  const std::string inv = "window.__VQ_SHELL__.invoke";
  const std::string script = page_script(inv + "('tts_available', {})", inv + "('bench_ready', {})",
                                         inv + "('bench_report', {ms})");
  return app.run([&](shell::App& a) -> shell::Result<void> {
    shell::WindowConfig cfg;
    cfg.label = "main";
    cfg.url = shell::WindowUrl::app("index.html");
    cfg.title = "dispatch round trip";
    cfg.width = 400;
    cfg.height = 300;
    cfg.init_scripts.push_back(script);
    auto w = a.create_window(cfg);
    if (!w) return std::unexpected(w.error());
    bench.program_window = *w;
    bench.floor_view = open_floor_window(bench.floor, false);
    bench.relay_view = open_floor_window(bench.relay, true);
    return {};
  });
}
