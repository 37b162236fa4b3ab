// A catalogue download in the real engine against curl. The test-platform program opens the
// catalogue's desktop panel on a local HTTPS server (port 443 inside a private network
// namespace, as the bridge's address rule forbids a port); the page asks the bridge to install
// a file of the given size, which streams through the page into the catalogue slot. In the same
// run curl fetches the same file from the same server. The program prints both rates in MB/s
// (10^6 bytes per second) and the peak growth of the program's resident memory during a
// download, for each run and then the best rates and the highest growth of all runs, and, as
// its last line, the ratio of the two best rates. For scale it also times the engine's fetch
// alone in the same page, reading the download and dropping it: no bridge can pass that rate.
//
// Goals: at least half of curl's rate; resident memory growth under 16 MiB.
//
//   xvfb-run -a build/bench/catalogue_download/catalogue_download [MiB=200] [runs=2]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/e2e/harness/fake_platform.h"
#include "tests/e2e/harness/netns.h"
#include "tests/e2e/harness/program.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;
using namespace vq::e2e;

namespace {

using vq::test::read_file;

// Resident memory of a process in KiB, or -1 when it is gone.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Samples a process's resident memory until stopped; the peak above the first sample.
class RssWatch {
 public:
  explicit RssWatch(pid_t pid) : pid_(pid), base_(rss_kib(pid)), peak_(base_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), rss_kib(pid_));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~RssWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double growth_mib() const { return static_cast<double>(peak_ - base_) / 1024.0; }

 private:
  pid_t pid_;
  long base_;
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

pid_t web_process(const Program& program) {
  for (pid_t p : marked_processes(program.marker()))
    if (process_exe(p).find("WebKitWebProcess") != std::string::npos) return p;
  return -1;
}

// One install through the bridge; the milliseconds from "downloading" to "verifying", measured
// by the page's clock, or a negative number with the reason on standard error.
double engine_run(AgentHub& hub, const Agent& page, int run, std::size_t size) {
  const std::string script = R"JS(
    const key = "bench-)JS" + std::to_string(run) +
                             R"JS(";
    const t = {};
    const done = new Promise((res) => {
      window.addEventListener("message", (ev) => {
        const m = ev.data;
        if (!m || m.varqoTovrinReply !== 1 || m.key !== key || m.op !== "state") return;
        if (m.state === "downloading") t.start = performance.now();
        if (m.state === "verifying") t.end = performance.now();
        if (["installed", "failed", "cancelled"].includes(m.state)) {
          t.state = m.state;
          t.reason = m.reason || "";
          res();
        }
      });
    });
    window.postMessage({varqoTovrin: 1, op: "install", key, url: "https://localhost/dl/Big.exe",
                        size: )JS" +
                             std::to_string(size) + R"JS(}, location.origin);
    await done;
    return t;)JS";
  EvalResult r = hub.eval(page.id, script, std::chrono::seconds(600));
  if (!r.ok) {
    std::cerr << "the page did not answer: " << r.error << "\n";
    return -1;
  }
  if (!r.value.contains("end")) {
    std::cerr << "the download did not complete: " << r.value.dump() << "\n";
    return -1;
  }
  return r.value["end"].get<double>() - r.value["start"].get<double>();
}

// The same download in the same page with nothing done to the bytes but counting them: what
// the engine's own fetch allows at best. Milliseconds, or a negative number.
double fetch_only_run(AgentHub& hub, const Agent& page) {
  const std::string script = R"JS(
    const start = performance.now();
    const res = await fetch("https://localhost/dl/Big.exe", {cache: "no-store"});
    const reader = res.body.getReader();
    let bytes = 0;
    for (;;) {
      const step = await reader.read();
      if (step.done) break;
      bytes += step.value.length;
    }
    return {ms: performance.now() - start, bytes};)JS";
  EvalResult r = hub.eval(page.id, script, std::chrono::seconds(600));
  if (!r.ok || !r.value.contains("ms")) return -1;
  return r.value["ms"].get<double>();
}

// curl's time for the same file, in milliseconds, or a negative number.
double curl_run(const fs::path& out) {
  const std::string cmd = "curl -s -o /dev/null --cacert '" VQ_TEST_FIXTURES_DIR
                          "/certs/ca.pem' -w '%{size_download} %{time_total}\\n' "
                          "https://localhost/dl/Big.exe > '" +
                          out.string() + "'";
  if (std::system(cmd.c_str()) != 0) return -1;
  double bytes = 0, seconds = 0;
  if (std::sscanf(read_file(out).c_str(), "%lf %lf", &bytes, &seconds) != 2) return -1;
  return seconds * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::size_t size = mib * 1024 * 1024;
  if (std::getenv("DISPLAY") == nullptr) {
    std::cerr << "needs an X display: xvfb-run -a " << argv[0] << "\n";
    return 2;
  }
  auto network = PrivateNetwork::enter();
  if (!network) {
    std::cerr << "no private network namespace (" << network.error()
              << "): the download must come from port 443 of localhost; run as root\n";
    return 2;
  }

  FakePlatform platform;
  if (!platform.start_https_on(443)) {
    std::cerr << "port 443 is taken\n";
    return 2;
  }
  // The file: a 1 MiB pattern over and over, served in pieces as large as the server asks for.
  std::string pattern(1024 * 1024, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xff);
  platform.route("/dl/Big.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t at = offset % pattern.size();
                               return sink.write(pattern.data() + at,
                                                 std::min(length, pattern.size() - at));
                             });
  });

  Sandbox sandbox;
  std::string agent = read_file(VQ_E2E_SOURCE_DIR "/agent/agent.js");
  const std::string mark = "@BEACON_ORIGIN@";
  for (auto pos = agent.find(mark); pos != std::string::npos; pos = agent.find(mark, pos))
    agent.replace(pos, mark.size(), platform.beacon_origin());
  sandbox.write_file(sandbox.root() / "agent.js", agent);
  fs::create_directories(sandbox.root() / "tmp");
  // The downloads are not signed: the installer check refuses them after the download, and
  // "cmd" is never reached.
  RunOptions options{{"https://localhost/app/tovrin-desktop"},
                     {{"VQ_TEST_INIT_SCRIPT_FILE", (sandbox.root() / "agent.js").string()},
                      {"TMPDIR", (sandbox.root() / "tmp").string()},
                      {"VARQO_SHARED_SIGNIN", "0"}}};
  Program program(VQ_E2E_PROGRAM, sandbox, options, sandbox.root() / "program.log");
  auto page = platform.hub().wait_for_page(
      [](const std::string& h) { return h == "https://localhost/app/tovrin-desktop"; },
      std::chrono::seconds(60));
  if (!page) {
    std::cerr << "the catalogue page never came up; program log:\n"
              << read_file(sandbox.root() / "program.log");
    return 1;
  }

  double best_engine = 0, best_curl = 0, best_fetch = 0, rss_growth = 0, web_growth = 0;
  for (int run = 0; run < runs; ++run) {
    RssWatch rss(program.pid());
    const pid_t web = web_process(program);
    std::unique_ptr<RssWatch> web_rss = web > 0 ? std::make_unique<RssWatch>(web) : nullptr;
    const double ms = engine_run(platform.hub(), *page, run, size);
    rss.stop();
    if (web_rss) web_rss->stop();
    if (ms <= 0) return 1;
    best_engine = std::max(best_engine, size / (ms * 1000.0));
    rss_growth = std::max(rss_growth, rss.growth_mib());
    if (web_rss) web_growth = std::max(web_growth, web_rss->growth_mib());

    const double curl_ms = curl_run(sandbox.root() / "curl.out");
    if (curl_ms <= 0) {
      std::cerr << "curl failed\n";
      return 1;
    }
    best_curl = std::max(best_curl, size / (curl_ms * 1000.0));
    const double fetch_ms = fetch_only_run(platform.hub(), *page);
    if (fetch_ms > 0) best_fetch = std::max(best_fetch, size / (fetch_ms * 1000.0));
    std::printf(
        "run %d: engine %.1f MB/s, curl %.1f MB/s, fetch alone %.1f MB/s, program RSS growth "
        "%.1f MiB\n",
        run + 1, size / (ms * 1000.0), size / (curl_ms * 1000.0),
        fetch_ms > 0 ? size / (fetch_ms * 1000.0) : 0.0, rss.growth_mib());
  }
  program.stop();

  std::printf("download of %zu MiB, best of %d runs\n", mib, runs);
  std::printf("engine, bridge into the catalogue slot: %.1f MB/s\n", best_engine);
  std::printf("curl, same server: %.1f MB/s\n", best_curl);
  std::printf("the engine's fetch alone, bytes counted and dropped: %.1f MB/s (%.3f of curl)\n",
              best_fetch, best_fetch / best_curl);
  std::printf("program peak RSS growth during the download: %.1f MiB (goal: under 16 MiB)\n",
              rss_growth);
  std::printf("web process peak RSS growth during the download: %.1f MiB\n", web_growth);
  std::printf("ratio engine/curl: %.3f (goal: at least 0.5)\n", best_engine / best_curl);
  return 0;
}
