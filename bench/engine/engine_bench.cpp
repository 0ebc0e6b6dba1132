// Rendering cost of the Thrumbo engine: ns per stereo frame over a 512-frame
// block at 48 kHz, per Type and Order, and for RenderBlock per cascade kernel
// of the filter library ("kernel" 0 is the one chosen for this processor, the
// others are the narrower ones a user's machine may be limited to).
// "Reference" is a plain per-sample loop written without any optimisation,
// kept so that the engine's speed can be read as a ratio against it.
// "Chunked" is the engine's share of the cost of dense automation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dsp/filter/biquad/internal/arch/registry/registry.h"
#include "plugins/bass/thrumbo/engine/engine.h"

namespace {

using thrumbo::thrumboEngine;

constexpr double kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr std::uint32_t kFlags = thrumboEngine::tuneEdited | thrumboEngine::detectorPrimed;

thrumboEngine::Values Settings(int type, int order) {
  return {static_cast<float>(type), 50, 60, 50, -24, 0.65f, static_cast<float>(order)};
}

struct Input {
  std::vector<float> l, r;
  Input() : l(kBlock * 16), r(kBlock * 16) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t i = 0; i < l.size(); ++i) {
      const double s = 0.4 * std::sin(2 * 3.141592653589793 * 55 * static_cast<double>(i) / kRate);
      l[i] = static_cast<float>(s) + noise(rng);
      r[i] = static_cast<float>(0.8 * s) + noise(rng);
    }
  }
};
const Input& Signal() {
  static const Input in;
  return in;
}

// ---- plain reference: the same signal path, one sample at a time ----------

struct RefSection {
  double b0, b1, b2, a1, a2, d0, d1;
};

struct RefFilter {
  std::vector<RefSection> s;
  bool first = false;
  RefSection f{};
  void Design(int n, double fc, double rate) {
    const double pi = 3.141592653589793, k = std::tan(fc * pi / rate);
    s.clear();
    for (int i = 0; i < n / 2; ++i) {
      const double sn = 2 * k * std::sin((2.0 * i + 1) * pi / (2.0 * n));
      const double c = 1 / ((1 + sn) + k * k);
      s.push_back({k * k * c, 2 * k * k * c, k * k * c, 2 * (k * k - 1) * c, ((1 + k * k) - sn) * c, 0, 0});
    }
    first = n % 2 == 1;
    const double c = 1 / (1 + k);
    f = {k * c, k * c, 0, (k - 1) * c, 0, 0, 0};
  }
  float Process(float in) {
    double x = in;
    for (std::size_t i = s.size(); i-- > 0;) {
      RefSection& q = s[i];
      const double y = q.b0 * x + q.d0;
      q.d0 = q.b1 * x - q.a1 * y + q.d1;
      q.d1 = q.b2 * x - q.a2 * y;
      x = y;
    }
    if (first) {
      const double y = f.b0 * x + f.d0;
      f.d0 = f.b1 * x - f.a1 * y;
      x = y;
    }
    if (!(std::fabs(x) <= 10000)) {
      for (RefSection& q : s) q.d0 = q.d1 = 0;
      f.d0 = 0;
      return 0;
    }
    return std::fabs(x) < 1e-30 ? 0.0f : static_cast<float>(x);
  }
};

struct RefEngine {
  RefFilter in, out;
  int mode;
  float wet = 0.5f, dry = 0.5f, threshold, release, delta, phase = 0, envelope = 0, divider = 1, polarity = 1;
  RefEngine(int type, int order) : mode(type) {
    in.Design(order, 60, kRate);
    out.Design(1, 60, kRate);
    threshold = static_cast<float>(std::exp(-24 * 0.11512925464970228));
    release = static_cast<float>(1 - std::pow(10.0, -2 - 3 * static_cast<double>(0.65f)));
    delta = static_cast<float>(2 * 3.141592653589793 * 60 / kRate);
  }
  float Synth(float x) {
    const double tau = 6.283185307179586;
    switch (mode) {
      case 0: return x > threshold ? 1.0f : x < -threshold ? -1.0f : 0.0f;
      case 1: return (x > threshold || x < -threshold) ? polarity : 0.0f;
      case 2: return x * (polarity + polarity);
      case 3: {
        envelope = x > threshold ? 1.0f : envelope * release;
        const float o = static_cast<float>(std::sin(static_cast<double>(phase)) * envelope);
        const double a = static_cast<float>((static_cast<double>(phase) + delta) / tau);
        phase = static_cast<float>((a - std::nearbyint(a - 0.5)) * tau);
        return o;
      }
    }
    return 0;
  }
  void Render(float l, float r, float& ol, float& orr) {
    const float x = in.Process(static_cast<float>(static_cast<double>(l) + r + 1e-24f));
    if (x * divider < 0) {
      divider = -divider;
      if (divider < 0) polarity = -polarity;
    }
    const float y = out.Process(Synth(x) + 1e-24f);
    const double e = static_cast<double>(wet) * y;
    ol = static_cast<float>(static_cast<double>(dry) * l + e);
    orr = static_cast<float>(static_cast<double>(dry) * r + e);
  }
};

// ---- benchmarks -----------------------------------------------------------

const char* const kTypeNames[] = {"Distort", "Divide", "Invert", "Key Osc."};

void Report(benchmark::State& state) {
  // Time per stereo frame (printed with its unit, e.g. 21.3ns).
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Body>
void Run(benchmark::State& state, Body&& body) {
  const Input& in = Signal();
  std::vector<float> ol(kBlock), orr(kBlock);
  std::size_t off = 0;
  for (auto _ : state) {
    body(&in.l[off], &in.r[off], ol.data(), orr.data());
    benchmark::DoNotOptimize(ol.data());
    benchmark::DoNotOptimize(orr.data());
    benchmark::ClobberMemory();
    off = (off + kBlock) % in.l.size();
  }
  Report(state);
}

// The filter library's cascade kernels, best first; argument "kernel" of
// BM_RenderBlock indexes this list (0: the one chosen for this processor).
std::vector<std::string> KernelNames() {
  std::vector<std::string> names;
  for (const auto& e : fenwave::biquad::registry::Global().Entries())
    if (e.Cascade != nullptr && e.SIMDLevel <= fenwave::biquad::registry::ProcessorLevel()) names.push_back(e.Name);
  return names;
}

// Forces kernel k of KernelNames() for the engines the benchmark builds and
// returns its name, or skips the benchmark where this processor cannot run it.
std::optional<std::string> UseKernel(benchmark::State& state, std::int64_t k) {
  const std::vector<std::string> kernels = KernelNames();
  if (k < 0 || static_cast<std::size_t>(k) >= kernels.size()) {
    state.SkipWithError("this processor cannot run that kernel");
    return std::nullopt;
  }
  fenwave::biquad::registry::UseForTesting(kernels[static_cast<std::size_t>(k)]);
  return kernels[static_cast<std::size_t>(k)];
}

void BM_RenderBlock(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0)), order = static_cast<int>(state.range(1));
  const std::optional<std::string> kernel = UseKernel(state, state.range(2));
  if (!kernel) return;
  thrumboEngine e(kRate);
  e.Configure(Settings(type, order), kFlags);
  Run(state, [&](const float* l, const float* r, float* ol, float* orr) {
    e.Configure(Settings(type, order), kFlags);  // the processor's per-block call
    e.RenderBlock(l, r, ol, orr, kBlock);
  });
  fenwave::biquad::registry::UseForTesting("");
  state.SetLabel(std::string(kTypeNames[type]) + " " + *kernel);
}

void BM_RenderPerSample(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0)), order = static_cast<int>(state.range(1));
  thrumboEngine e(kRate);
  Run(state, [&](const float* l, const float* r, float* ol, float* orr) {
    e.Configure(Settings(type, order), kFlags);
    for (std::size_t i = 0; i < kBlock; ++i) {
      const thrumboEngine::Frame f = e.Render(l[i], r[i]);
      ol[i] = f.left;
      orr[i] = f.right;
    }
  });
  state.SetLabel(kTypeNames[type]);
}

void BM_Reference(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  RefEngine e(type, static_cast<int>(state.range(1)));
  Run(state, [&](const float* l, const float* r, float* ol, float* orr) {
    for (std::size_t i = 0; i < kBlock; ++i) e.Render(l[i], r[i], ol[i], orr[i]);
  });
  state.SetLabel(kTypeNames[type]);
}

// A block cut into 32-frame chunks as the process driver cuts it at
// automation points, configured before each chunk: with the same values (0),
// with Level (1), Tune (2) or Order (3) moving from chunk to chunk. Distort
// at Order 8 (Order 9 on odd chunks for 3).
void BM_Chunked(benchmark::State& state) {
  constexpr std::size_t kPiece = 32;
  const int moving = static_cast<int>(state.range(0));
  thrumboEngine e(kRate);
  std::size_t chunk = 0;
  Run(state, [&](const float* l, const float* r, float* ol, float* orr) {
    for (std::size_t pos = 0; pos < kBlock; pos += kPiece, ++chunk) {
      thrumboEngine::Values v = Settings(0, 8);
      const float odd = static_cast<float>(chunk % 2);
      if (moving == 1) v[1] = 50 + 25 * odd;
      if (moving == 2) v[2] = 60 + 5 * odd;
      if (moving == 3) v[6] = 8 + odd;
      e.Configure(v, kFlags | (moving != 0 ? thrumboEngine::resetDivider : 0u));
      e.RenderBlock(l + pos, r + pos, ol + pos, orr + pos, kPiece);
    }
  });
  state.SetLabel(moving == 0 ? "none" : moving == 1 ? "Level" : moving == 2 ? "Tune" : "Order");
}
BENCHMARK(BM_Chunked)->ArgName("moving")->DenseRange(0, 3);

// A whole block rendered as one line with Tune moving every 32 frames (the
// processor's way under automation), on each kernel: against BM_RenderBlock
// at the same order and kernel, the cost of dense Tune automation on a
// processor that runs that kernel. Distort.
void BM_RetunedLine(benchmark::State& state) {
  constexpr std::size_t kPiece = 32;
  const int order = static_cast<int>(state.range(0));
  const std::optional<std::string> kernel = UseKernel(state, state.range(1));
  if (!kernel) return;
  std::vector<std::int32_t> points;
  for (std::size_t at = kPiece; at < kBlock; at += kPiece) points.push_back(static_cast<std::int32_t>(at));
  points.push_back(thrumboEngine::kNoReset);
  thrumboEngine e(kRate);
  thrumboEngine::Values v = Settings(0, order);
  e.Configure(v, kFlags);
  Run(state, [&](const float* l, const float* r, float* ol, float* orr) {
    v[2] = 88;
    e.OpenLine(v, kFlags | thrumboEngine::resetDivider, l, r, kBlock, points.data());
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
      v[2] = j % 2 == 0 ? 94.0f : 88.0f;
      e.ConfigureAt(static_cast<std::size_t>(points[j]), v, kFlags | thrumboEngine::resetDivider);
    }
    e.CloseLine();
    e.MixLine(l, r, ol, orr, 0, kBlock, e.Wet(), e.Dry());
  });
  fenwave::biquad::registry::UseForTesting("");
  state.SetLabel("Tune every 32 frames, " + *kernel);
}
BENCHMARK(BM_RetunedLine)
    ->ArgNames({"order", "kernel"})
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ArgsProduct({{8, 64}, {0, 1, 2}});

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "order"});
  // On a shared machine the fastest repetition is the steadiest figure.
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  for (int type : {0, 1, 2, 3})
    for (int order : {0, 8, 64}) b->Args({type, order});
}

void KernelArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "order", "kernel"});
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  for (int k = 0; k < 3; ++k)
    for (int type : {0, 1, 2, 3})
      for (int order : {0, 8, 64}) b->Args({type, order, k});
}

BENCHMARK(BM_RenderBlock)->Apply(KernelArgs);
BENCHMARK(BM_RenderPerSample)->Apply(Args);
BENCHMARK(BM_Reference)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
