// decode_base64 against OpenSSL's EVP_DecodeBlock on the texts a download chunk carries: 2 MiB
// of random bytes, base64 in one line (about 2.8 MB of text). Prints both throughputs and, as
// the last line, their ratio (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "src/tovrin/base64.h"

namespace {

std::vector<std::string> make_texts() {
  std::mt19937 rng(2026);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    std::string raw(2 << 20, '\0');
    for (char& c : raw) c = static_cast<char>(rng());
    std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()),
                            static_cast<int>(raw.size()));
    text.resize(static_cast<std::size_t>(n));
    texts.push_back(std::move(text));
  }
  return texts;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = make_texts();
  return t;
}

void BM_decode_base64(benchmark::State& state) {
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const std::string& text = texts()[i++ % texts().size()];
    auto out = vq::tovrin::decode_base64(text);
    benchmark::DoNotOptimize(out);
    bytes += text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// As a caller would use it: an output buffer allocated per call, sized from the input.
void BM_EVP_DecodeBlock(benchmark::State& state) {
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const std::string& text = texts()[i++ % texts().size()];
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
    bytes += text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_decode_base64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EVP_DecodeBlock)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)texts();
  vq::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.rate["BM_decode_base64"], theirs = reporter.rate["BM_EVP_DecodeBlock"];
  std::printf("decode_base64:   %.0f MB/s\n", ours / 1e6);
  std::printf("EVP_DecodeBlock: %.0f MB/s\n", theirs / 1e6);
  std::printf("ratio decode_base64 / EVP_DecodeBlock: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
