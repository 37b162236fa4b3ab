// Round trip of one main-thread command in the real engine: a page on the program's own scheme
// calls tts_available (answered from its cache after the first call) in a row, each call waiting
// for the previous answer. The engine's clock in a page ticks in whole milliseconds, so calls are
// timed in batches of 100 and each batch gives one per-call figure; the program prints the median
// and the 99th percentile of those figures, in microseconds.
//
//   xvfb-run -a build/bench/dispatch/dispatch_roundtrip [batches]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "manifest/app/app_context.h"
#include "platform/shell/webkitgtk/webkitgtk.h"
#include "src/main/dispatch.h"

int main(int argc, char** argv) {
  using namespace vq;
  int batches = argc > 1 ? std::atoi(argv[1]) : 300;
  shell::AppContext ctx = manifest::build_app_context(manifest::make_asset_table());
  // The page reports through a command of the benchmark's own, granted like the others.
  ctx.permissions.allow.allowed["bench_report"] = ctx.permissions.allow.allowed["tts_available"];

  int code = 1;
  shell::App* app_ptr = nullptr;
  auto handler = [&](shell::Invocation& inv) {
    if (inv.name != "bench_report") return app::dispatch_command(inv);
    const auto& r = *inv.args.json;
    std::printf("dispatch round trip, %d batches of 100 calls: median %.1f us, p99 %.1f us\n",
                r.value("n", 0), r.value("median", 0.0), r.value("p99", 0.0));
    inv.reply.ok(nullptr);
    code = 0;
    app_ptr->exit(0);
    return true;
  };
  shell::App app(ctx, shell::make_webkitgtk_backend(), handler);
  app_ptr = &app;

  std::string script = R"JS(
window.addEventListener("load", async () => {
  const n = )JS" + std::to_string(batches) +
                       R"JS(, batch = 100;
  const inv = window.__VQ_SHELL__.invoke;
  for (let i = 0; i < 500; i++) await inv("tts_available", {});  // warm up
  const t = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const a = performance.now();
    for (let k = 0; k < batch; k++) await inv("tts_available", {});
    t[i] = (performance.now() - a) * 1000 / batch;
  }
  t.sort();
  await inv("bench_report", {n, median: t[Math.floor(n / 2)], p99: t[Math.floor(n * 0.99)]});
});
)JS";
  return app.run([&](shell::App& a) -> shell::Result<void> {
    shell::WindowConfig cfg;
    cfg.label = "main";
    cfg.url = shell::WindowUrl::app("index.html");
    cfg.title = "dispatch round trip";
    cfg.init_scripts.push_back(script);
    auto w = a.create_window(cfg);
    if (!w) return std::unexpected(w.error());
    return {};
  }) == 0
             ? code
             : 1;
}
