// How long recognising a command name takes: the dispatcher's first step on every call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "src/main/dispatch.h"

namespace {

void BM_RecognizeKnown(benchmark::State& state) {
  const std::vector<std::string> names = {"tts_stop", "varqo_window_ctl", "varqo_tovrin_chunk",
                                          "varqo_signin_forget_here", "varqo_update_chunk"};
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps, so the time is a mean over names of 8 to 24 characters.
    auto c = vq::app::recognize_command(names[i++ % names.size()]);
    // Keeps the compiler from dropping a lookup whose result is otherwise unused.
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecognizeKnown);

void BM_RecognizeUnknown(benchmark::State& state) {
  // Two are near misses of names timed above: TTS_STOP differs only in case, and
  // varqo_tovrin_chunkk matches varqo_tovrin_chunk up to its one extra last letter.
  const std::vector<std::string> names = {"xelva_set_options", "shell:window|inner_size",
                                          "TTS_STOP", "varqo_tovrin_chunkk"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto c = vq::app::recognize_command(names[i++ % names.size()]);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecognizeUnknown);

}  // namespace

BENCHMARK_MAIN();
