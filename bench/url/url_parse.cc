// URL parsing: time per URL (Google Benchmark) and instructions per URL (callgrind), over
// every input of the URL Standard's test file against its base (the bases parsed beforehand)
// and over a set of the absolute addresses the shell itself handles.
//
// Instruction counts do not drift with machine load, so they carry the goals. After the timed
// runs the program starts itself under callgrind once per set and run (collection switched on
// only around the measured loop), reads the totals and prints instructions per URL; the last
// line is the worse of the two ratios to the goals. --benchmark_filter=none skips the timing.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"
#include "tests/unit/url/urltestdata.h"

extern char** environ;

namespace {

struct Input {
  std::string text;
  std::optional<vq::url::Url> base;
};

const std::vector<Input>& testdata_inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> v;
    for (const vq::url::testdata::Case& c : vq::url::testdata::load(VQ_URL_TESTDATA)) {
      Input in{c.input, std::nullopt};
      if (c.base) {
        in.base = vq::url::parse(*c.base);
        if (!in.base) continue;  // an invalid base fails before parsing starts
      }
      v.push_back(std::move(in));
    }
    return v;
  }();
  return inputs;
}

const std::vector<Input>& typical_inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> v;
    for (const char* s : {
             "https://app.varqo.ir/",
             "https://app.varqo.ir/panel/index.html?tab=store&page=2#top",
             "https://xelva.varqo.ir/hand-off?token=abc123&next=%2Fpanel",
             "app://localhost/index.html",
             "https://user:secret@api.varqo.ir:8443/v1/items/42?fields=name,price",
             "http://127.0.0.1:8080/health",
             "file:///usr/share/korvane/offline.html",
             "about:blank",
         }) {
      v.push_back(Input{s, std::nullopt});
    }
    return v;
  }();
  return inputs;
}

void parse_all(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    benchmark::DoNotOptimize(vq::url::parse(in.text, in.base ? &*in.base : nullptr));
  }
}

void run_set(benchmark::State& state, const std::vector<Input>& inputs) {
  if (inputs.empty()) {
    state.SkipWithError("urltestdata.json not found");
    return;
  }
  for (auto _ : state) parse_all(inputs);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}

void BM_UrlTestData(benchmark::State& state) { run_set(state, testdata_inputs()); }
BENCHMARK(BM_UrlTestData);

void BM_UrlTypical(benchmark::State& state) { run_set(state, typical_inputs()); }
BENCHMARK(BM_UrlTypical);

// --- instruction counts ---------------------------------------------------------------------

constexpr std::string_view kCountFlag = "--count-instructions";
constexpr int kRounds = 4;  // measured passes over a set, after one that warms up
constexpr int kRuns = 3;    // callgrind runs per set, for the spread

struct Set {
  const char* name;
  const std::vector<Input>& (*inputs)();
  double goal;  // instructions per URL
};

const Set kSets[] = {
    {"typical", typical_inputs, 1600},
    {"test file", testdata_inputs, 1700},
};

// Runs in the child under callgrind: only the measured passes are instrumented. The warm-up
// pass keeps one-time work (the IDNA library's set-up, the allocator's first pages) out.
int count_in_child(std::string_view name) {
  for (const Set& set : kSets) {
    if (name != set.name) continue;
    const std::vector<Input>& inputs = set.inputs();
    parse_all(inputs);
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < kRounds; ++i) parse_all(inputs);
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
  }
  return 2;
}

// Instructions counted by one callgrind run of the child for `set`, or nothing.
std::optional<std::uint64_t> callgrind_count(const Set& set, int run) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() /
      ("url_parse." + std::to_string(getpid()) + "." + std::to_string(run) + ".callgrind");
  const std::string out_flag = "--callgrind-out-file=" + out.string();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {
      "valgrind", "--tool=callgrind",      "-q",    "--instr-atstart=no", out_flag,
      self,       std::string(kCountFlag), set.name};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "valgrind", nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::filesystem::remove(out);
    return std::nullopt;
  }
  std::ifstream file(out);
  std::optional<std::uint64_t> total;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("totals: ") || line.starts_with("summary: ")) {
      total = std::stoull(line.substr(line.find(' ') + 1));
    }
  }
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  return total;
}

int report_instructions() {
  double worst = 0;
  std::string ratios;
  for (const Set& set : kSets) {
    const std::size_t urls = set.inputs().size();
    if (urls == 0) {
      std::printf("%s: no inputs\n", set.name);
      return 1;
    }
    std::vector<double> per_url;
    for (int run = 0; run < kRuns; ++run) {
      const std::optional<std::uint64_t> total = callgrind_count(set, run);
      if (!total) {
        std::printf("instructions per URL: callgrind did not run (is valgrind installed?)\n");
        return 1;
      }
      per_url.push_back(static_cast<double>(*total) / static_cast<double>(urls * kRounds));
    }
    const auto [low, high] = std::minmax_element(per_url.begin(), per_url.end());
    std::printf("%s: %.0f instructions per URL (%zu URLs, %d runs, spread %.0f), goal %.0f\n",
                set.name, *low, urls, kRuns, *high - *low, set.goal);
    const double ratio = *high / set.goal;
    worst = std::max(worst, ratio);
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.3f", ratios.empty() ? "" : ", ", set.name, ratio);
    ratios += part;
  }
  std::printf("url_parse: %.3f x goal (instructions per URL; %s)\n", worst, ratios.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kCountFlag) return count_in_child(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return report_instructions();
}
