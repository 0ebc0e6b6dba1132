// Cost of the filter library's cascade kernels alone: ns per sample of a
// Butterworth low-pass run through a kernel in 512-sample blocks, per section
// count (order / 2) and per kernel ("kernel" 0 is the one chosen for this
// processor, the others the narrower ones a user's machine may be limited
// to). At small section counts this is the latency of one wavefront step;
// BM_SectionRecurrence is the floor under it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/filter/biquad/cascade.h"
#include "dsp/filter/biquad/internal/arch/registry/registry.h"
#include "dsp/filter/design/pass/butterworth.h"

namespace {

namespace biquad = fenwave::biquad;

constexpr std::size_t kBlock = 512;

std::vector<biquad::registry::OpEntry> Kernels() {
  std::vector<biquad::registry::OpEntry> out;
  for (const auto& e : biquad::registry::Global().Entries())
    if (e.Cascade != nullptr && e.SIMDLevel <= biquad::registry::ProcessorLevel()) out.push_back(e);
  return out;
}

void BM_CascadeKernel(benchmark::State& state) {
  const auto sections = static_cast<int>(state.range(0));
  const auto k = static_cast<std::size_t>(state.range(1));
  const std::vector<biquad::registry::OpEntry> kernels = Kernels();
  if (k >= kernels.size()) {
    state.SkipWithError("this processor cannot run that kernel");
    return;
  }
  fenwave::pass::ButterworthCut f;
  f.Configure(2 * sections, false, 60, 48000);
  biquad::Cascade c;
  f.ToCascade(c);
  std::vector<float> in(kBlock * 16), out(kBlock);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.4 * std::sin(2 * 3.141592653589793 * 55 * static_cast<double>(i) / 48000)) + noise(rng);
  const biquad::CascadeFunc run = kernels[k].Cascade;
  std::size_t off = 0;
  for (auto _ : state) {
    if (run(c, &in[off], out.data(), kBlock) != static_cast<std::ptrdiff_t>(kBlock)) {
      state.SkipWithError("the output guard fired");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    off = (off + kBlock) % in.size();
  }
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(kernels[k].Name);
}

void KernelArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"sections", "kernel"});
  // On a shared machine the fastest repetition is the steadiest figure.
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  for (int k = 0; k < 4; ++k)
    for (int sections : {1, 2, 3, 4, 6, 8, 16, 32}) b->Args({sections, k});
}
BENCHMARK(BM_CascadeKernel)->Apply(KernelArgs);

// The floor under any bit-exact cascade: one section's recurrence alone, in
// the per-sample step's order of operations, one sample after another (order
// 2: a second-order section, as each detector section runs; order 1: the
// first-order section of the smoothing filter and of an odd order's tail).
// Nothing else is in the loop, so a sample costs the chain from one sample's
// state to the next one's; a wavefront step cannot take less.
void BM_SectionRecurrence(benchmark::State& state) {
  const auto order = static_cast<int>(state.range(0));
  fenwave::pass::ButterworthCut f;
  f.Configure(order, false, 60, 48000);
  biquad::Cascade c;
  f.ToCascade(c);
  const double b0 = order == 2 ? c.b0[0] : c.fb0, b1 = order == 2 ? c.b1[0] : c.fb1;
  const double a1 = order == 2 ? c.a1[0] : c.fa1;
  const double b2 = order == 2 ? c.b2[0] : 0, a2 = order == 2 ? c.a2[0] : 0;
  std::vector<double> in(kBlock * 16), out(kBlock);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = 0.4 * std::sin(2 * 3.141592653589793 * 55 * static_cast<double>(i) / 48000) + noise(rng);
  double d0 = 0, d1 = 0;
  std::size_t off = 0;
  for (auto _ : state) {
    const double* x = &in[off];
    if (order == 2) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        const double y = b0 * x[i] + d0;
        d0 = b1 * x[i] - a1 * y + d1;
        d1 = b2 * x[i] - a2 * y;
        out[i] = y;
      }
    } else {
      for (std::size_t i = 0; i < kBlock; ++i) {
        const double y = b0 * x[i] + d0;
        d0 = b1 * x[i] - a1 * y;
        out[i] = y;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    off = (off + kBlock) % in.size();
  }
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(order == 2 ? "second order" : "first order");
}
BENCHMARK(BM_SectionRecurrence)
    ->ArgName("order")
    ->Arg(2)
    ->Arg(1)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

BENCHMARK_MAIN();
