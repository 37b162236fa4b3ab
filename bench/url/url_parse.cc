// URLs parsed per second: every input of the URL Standard's test file against its base (the
// bases parsed beforehand), then a set of the absolute addresses the shell itself handles.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "tests/unit/url/urltestdata.h"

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

void BM_UrlTestData(benchmark::State& state) {
  const std::vector<Input>& inputs = testdata_inputs();
  if (inputs.empty()) {
    state.SkipWithError("urltestdata.json not found");
    return;
  }
  for (auto _ : state) {
    for (const Input& in : inputs) {
      benchmark::DoNotOptimize(vq::url::parse(in.text, in.base ? &*in.base : nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_UrlTestData);

void BM_UrlTypical(benchmark::State& state) {
  const std::vector<std::string> inputs = {
      "https://app.varqo.ir/",
      "https://app.varqo.ir/panel/index.html?tab=store&page=2#top",
      "https://xelva.varqo.ir/hand-off?token=abc123&next=%2Fpanel",
      "app://localhost/index.html",
      "https://user:secret@api.varqo.ir:8443/v1/items/42?fields=name,price",
      "http://127.0.0.1:8080/health",
      "file:///usr/share/korvane/offline.html",
      "about:blank",
  };
  for (auto _ : state) {
    for (const std::string& in : inputs) benchmark::DoNotOptimize(vq::url::parse(in));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_UrlTypical);

}  // namespace

BENCHMARK_MAIN();
