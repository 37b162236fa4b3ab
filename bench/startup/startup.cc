// Start-up to first paint, against a minimal WebKit browser on the same engine.
//
// A local HTTPS server serves one small page whose script calls back ("the beacon") after the
// first frame has been drawn. The program under test and the anchor browser are launched in
// pairs, alternating which goes first; the time from fork to the beacon is one sample. After the
// beacon the peak resident set of the launched process tree (the UI process and the engine's
// helpers) is read from VmHWM, then the tree is ended. The last line gives both medians and their
// ratio.
//
//   xvfb-run -a build/bench/startup/startup [--warm] [pairs] [program] [anchor]
//
// Cold (the default): every launch gets a fresh profile (its own HOME and XDG folders), as on a
// first start; one uncounted launch of each beforehand only warms the file cache.
//
// Warm (--warm): each side gets one profile for the whole run. One uncounted launch of each
// creates it (the engine's data and cache folders, the cookie store, the browser's own files),
// and every counted launch reuses it, as every start after the first does. The page is served
// with "no-store", so neither side paints from its HTTP cache: what the profile saves is the
// setting up of its stores, not the page's load.
//
// The program defaults to the test-platform build next to this benchmark's build tree (its
// platform host is localhost, so the page's address is a valid start address); the anchor
// defaults to /usr/bin/surf (Debian's package "surf"). The anchor browser does not trust the
// test CA; it is started with its strict certificate check off, so both load the same page
// over TLS.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title>
<style>body{font:16px sans-serif;margin:2em}</style></head>
<body><h1>Start-up</h1><p>First paint beacon.</p>
<script>
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    fetch("/beacon" + location.search, {cache: "no-store"});
  });
});
</script></body></html>
)HTML";

struct Beacons {
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::string> seen;

  void add(const std::string& run) {
    {
      std::lock_guard lock(mutex);
      seen.insert(run);
    }
    cv.notify_all();
  }
  bool wait(const std::string& run, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return seen.count(run) != 0; });
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every live process whose environment carries the marker.
std::vector<pid_t> marked(const std::string& marker) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string env = read_all(e.path() / "environ");
    if (env.find(marker) == std::string::npos) continue;
    std::string stat = read_all(e.path() / "stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// Sum of the peak resident sets (VmHWM) of the processes, in KiB.
long peak_rss_kib(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t p : pids) {
    std::string status = read_all("/proc/" + std::to_string(p) + "/status");
    auto pos = status.find("VmHWM:");
    if (pos != std::string::npos) total += std::strtol(status.c_str() + pos + 6, nullptr, 10);
  }
  return total;
}

void end_tree(pid_t root, const std::string& marker) {
  for (int round = 0; round < 50; ++round) {
    auto live = marked(marker);
    if (live.empty()) break;
    for (pid_t p : live) ::kill(p, round < 10 ? SIGTERM : SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  ::waitpid(root, nullptr, WNOHANG);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

struct Sample {
  double ms = 0;
  long rss_kib = 0;
  bool ok = false;
};

std::mt19937_64& rng() {
  static std::mt19937_64 gen(std::random_device{}());
  return gen;
}

fs::path new_profile() {
  fs::path home = fs::temp_directory_path() / ("vq-startup-" + std::to_string(rng()()));
  fs::create_directories(home);
  return home;
}

// One launch with the profile at `home`, which the caller owns.
Sample launch(const std::string& exe, const std::vector<std::string>& flags, const std::string& url,
              const std::string& run, const fs::path& home, Beacons& beacons) {
  const std::string marker = "VQ_BENCH_RUN=" + std::to_string(rng()());

  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
        entry.starts_with("XDG_CACHE_HOME=") || entry.starts_with("XDG_CONFIG_HOME="))
      continue;
    env_store.push_back(entry);
  }
  env_store.push_back("HOME=" + home.string());
  env_store.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env_store.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env_store.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env_store.push_back(marker);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{exe};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(url);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Sample s;
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid > 0 && beacons.wait(run, std::chrono::seconds(30))) {
    s.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    s.ok = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the tree settle
    s.rss_kib = peak_rss_kib(marked(marker));
  }
  if (pid > 0) end_tree(pid, marker);
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool warm = !args.empty() && args.front() == "--warm";
  if (warm) args.erase(args.begin());
  int pairs = args.size() > 0 ? std::atoi(args[0].c_str()) : 10;
  std::string program = args.size() > 1 ? args[1] : VQ_BENCH_PROGRAM;
  std::string anchor = args.size() > 2 ? args[2] : "/usr/bin/surf";
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "startup: needs a display (xvfb-run -a %s)\n", argv[0]);
    return 2;
  }
  for (const auto& p : {program, anchor}) {
    if (::access(p.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "startup: cannot run %s\n", p.c_str());
      return 2;
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::signal(SIGPIPE, SIG_IGN);

  Beacons beacons;
  httplib::SSLServer server(VQ_BENCH_FIXTURES "/certs/server.pem",
                            VQ_BENCH_FIXTURES "/certs/server.key");
  server.Get("/app/shop-store", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(kPage, "text/html; charset=utf-8");
  });
  server.Get("/beacon", [&](const httplib::Request& req, httplib::Response& res) {
    beacons.add(req.get_param_value("run"));
    res.set_content("", "text/plain");
  });
  server.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serve([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<double> ours, theirs;
  std::vector<long> ours_rss, theirs_rss;
  int failures = 0, run = 0;
  // In warm mode, one profile per side for the whole run.
  const fs::path ours_profile = warm ? new_profile() : fs::path();
  const fs::path theirs_profile = warm ? new_profile() : fs::path();
  auto one = [&](bool ours_side) {
    std::string id = std::to_string(++run);
    std::string url = "https://localhost:" + std::to_string(port) + "/app/shop-store?run=" + id;
    fs::path home = warm ? (ours_side ? ours_profile : theirs_profile) : new_profile();
    // The anchor does not know the test CA: "-t" turns its strict certificate check off.
    Sample s = ours_side ? launch(program, {}, url, id, home, beacons)
                         : launch(anchor, {"-t"}, url, id, home, beacons);
    std::error_code ec;
    if (!warm) fs::remove_all(home, ec);
    if (!s.ok) {
      ++failures;
      std::fprintf(stderr, "startup: %s gave no beacon within 30 s\n",
                   ours_side ? "program" : "anchor");
      return;
    }
    (ours_side ? ours : theirs).push_back(s.ms);
    (ours_side ? ours_rss : theirs_rss).push_back(s.rss_kib);
  };
  // Uncounted: warms the file cache for both, and in warm mode makes both profiles.
  one(true);
  one(false);
  ours.clear(), theirs.clear(), ours_rss.clear(), theirs_rss.clear();
  for (int i = 0; i < pairs; ++i) {
    bool ours_first = i % 2 == 0;
    one(ours_first);
    one(!ours_first);
    std::printf("pair %2d: program %.0f ms, anchor %.0f ms\n", i + 1,
                ours.empty() ? 0.0 : ours.back(), theirs.empty() ? 0.0 : theirs.back());
    std::fflush(stdout);
  }
  server.stop();
  serve.join();
  if (warm) {
    std::error_code ec;
    fs::remove_all(ours_profile, ec);
    fs::remove_all(theirs_profile, ec);
  }
  if (ours.empty() || theirs.empty()) {
    std::printf("startup: no samples (%d failures)\n", failures);
    return 1;
  }
  auto to_mib = [](const std::vector<long>& v) {
    std::vector<double> d(v.begin(), v.end());
    return median(d) / 1024.0;
  };
  double a = median(ours), b = median(theirs);
  std::printf("spread: program %.0f..%.0f ms, anchor %.0f..%.0f ms; failures %d\n",
              *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()),
              *std::min_element(theirs.begin(), theirs.end()),
              *std::max_element(theirs.begin(), theirs.end()), failures);
  std::printf(
      "%s start-up to first paint, %zu pairs: program median %.0f ms (peak RSS %.0f MiB), anchor "
      "median %.0f ms (peak RSS %.0f MiB), ratio %.3f (goal <= 0.900)\n",
      warm ? "warm" : "cold", ours.size(), a, to_mib(ours_rss), b, to_mib(theirs_rss), a / b);
  return 0;
}
