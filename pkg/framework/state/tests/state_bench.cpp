/*
 * Times saving and loading the state of a plug-in's full parameter set through byte buffers, with
 * a tiny fixed custom block, and supplies the program's main.
 */
#include <benchmark/benchmark.h>

#include "pkg/framework/state/state.h"
#include "plugins/bass/thrumbo/params/params.h"

namespace {

struct TwoBytes final : norvan::state::CustomState {
  norvan::Result<> SaveCustomState(norvan::vst3::Writer& w) override {
    const uint8_t b[2] = {1, 0};
    return norvan::vst3::WriteAll(w, b);
  }
  norvan::Result<> LoadCustomState(norvan::vst3::Reader& r) override {
    uint8_t b[2];
    return norvan::vst3::ReadFull(r, b);
  }
};

void BM_SaveThrumboState(benchmark::State& state) {
  auto reg = thrumbo::newThrumboParameters();
  TwoBytes custom;
  auto m = norvan::state::NewManager(reg.get(), &custom);
  for (auto _ : state) benchmark::DoNotOptimize(m.SaveBytes());
}
BENCHMARK(BM_SaveThrumboState);

void BM_LoadThrumboState(benchmark::State& state) {
  auto reg = thrumbo::newThrumboParameters();
  TwoBytes custom;
  auto m = norvan::state::NewManager(reg.get(), &custom);
  // Saved once outside the timed loop, so only loading is measured; the dereference needs this
  // save to have succeeded.
  auto bytes = *m.SaveBytes();
  for (auto _ : state) benchmark::DoNotOptimize(m.LoadBytes(bytes));
}
BENCHMARK(BM_LoadThrumboState);

}  // namespace

BENCHMARK_MAIN();
