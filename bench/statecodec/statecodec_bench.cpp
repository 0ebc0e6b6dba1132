#include <benchmark/benchmark.h>

#include "pkg/framework/state/state.h"
#include "pkg/framework/state/tests/small_state.h"

// The framework's state codec alone, over the small registry of its tests;
// bench/state measures a whole Thrumbo state through the bundle.
namespace {

using norvan::state::testing::NewSmallRegistry;
using norvan::state::testing::TwoByteCustom;

void BM_SaveState(benchmark::State& state) {
  auto reg = NewSmallRegistry();
  TwoByteCustom custom;
  auto m = norvan::state::NewManager(reg.get(), &custom);
  for (auto _ : state) benchmark::DoNotOptimize(m.SaveBytes());
}
BENCHMARK(BM_SaveState);

void BM_LoadState(benchmark::State& state) {
  auto reg = NewSmallRegistry();
  TwoByteCustom custom;
  auto m = norvan::state::NewManager(reg.get(), &custom);
  auto bytes = *m.SaveBytes();
  for (auto _ : state) benchmark::DoNotOptimize(m.LoadBytes(bytes));
}
BENCHMARK(BM_LoadState);

}  // namespace

BENCHMARK_MAIN();
