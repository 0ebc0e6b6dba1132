/*
 * Times single parameter operations, with the parameters and registry built before each timed loop
 * so that construction stays out of the figures.
 */
#include <benchmark/benchmark.h>

#include "pkg/framework/param/param.h"

using namespace norvan::param;

static void BM_SetGetNormalized(benchmark::State& state) {
  auto p = New(1, "Level").Range(0, 100).Default(30).Build();
  double v = 0;
  for (auto _ : state) {
    // Changes the input on every pass, so no two sets in a row store the same value.
    v += 1e-6;
    p->SetNormalized(v);
    benchmark::DoNotOptimize(p->GetNormalized());
  }
}
BENCHMARK(BM_SetGetNormalized);

static void BM_RegistryGet(benchmark::State& state) {
  auto reg = NewRegistry();
  for (uint32_t id = 0; id < 8; ++id) (void)reg->Add({New(id, "P").Range(0, 1).Build()});
  uint32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reg->Get(id));
    // The mask wraps 7 to 0, keeping lookups on the eight registered ids; another count needs a
    // matching power-of-two mask.
    id = (id + 1) & 7;
  }
}
BENCHMARK(BM_RegistryGet);

static void BM_FormatValue(benchmark::State& state) {
  auto p = New(1, "Level").Range(0, 100).Default(30).Build();
  for (auto _ : state) benchmark::DoNotOptimize(p->FormatValue(0.3));
}
BENCHMARK(BM_FormatValue);

BENCHMARK_MAIN();
