// read_page_json against nlohmann's parser on the text of a download chunk call: an object
// with 2 MiB of bytes as one base64 string (about 2.8 MB); and parse_call_args, the depth check
// and the reader together, as a call's text takes them. Prints the throughputs and, as the last
// line, the ratio of read_page_json to nlohmann (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/shell/args.h"
#include "platform/shell/json_text.h"

namespace {

const std::string& chunk_call() {
  static const std::string text = [] {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(2026);
    std::string t = R"({"data":")";
    for (std::size_t i = 0; i < 4 * (2u << 20) / 3; ++i) t += alphabet[rng() % 64];
    return t + "==\"}";
  }();
  return text;
}

void BM_read_page_json(benchmark::State& state) {
  for (auto _ : state) {
    auto v = vq::shell::read_page_json(chunk_call());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk_call().size()));
}

void BM_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = vq::shell::Json::parse(chunk_call(), nullptr, false);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk_call().size()));
}

// The whole of what a call's text goes through: the depth check, then the reader.
void BM_parse_call_args(benchmark::State& state) {
  for (auto _ : state) {
    auto v = vq::shell::parse_call_args("varqo_tovrin_chunk", chunk_call());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk_call().size()));
}

BENCHMARK(BM_read_page_json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_call_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)chunk_call();
  vq::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.rate["BM_read_page_json"], theirs = reporter.rate["BM_nlohmann_parse"];
  std::printf("read_page_json:   %.0f MB/s\n", ours / 1e6);
  std::printf("parse_call_args:  %.0f MB/s\n", reporter.rate["BM_parse_call_args"] / 1e6);
  std::printf("nlohmann parse:   %.0f MB/s\n", theirs / 1e6);
  std::printf("ratio read_page_json / nlohmann: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
