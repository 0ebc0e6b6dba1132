// Cost of Thrumbo's processing per stereo frame at 48 kHz in 512-frame blocks:
//  * ProcessAudio of the processor for each Type at Order 0, 8 and 64;
//  * the same engine run as a plain per-sample loop, the reference that
//    optimisations are measured against;
//  * a whole host process call through the bundle, without automation and
//    with one automation point every 32 frames (Level, or Tune).
//  * the ratios the engine is judged by, each timed in one run with both
//    sides alternating block by block over 20 s of a bass line: ProcessAudio
//    against the plain per-sample loop, and dense automation against none.
// The "s/frame" counter is the figure to read; for the ratio benchmarks,
// "ratio" (read the min and median of the repetitions: the machine is shared).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pkg/framework/process/context.h"
#include "pkg/framework/process/driver.h"
#include "plugins/bass/thrumbo/engine/engine.h"
#include "plugins/bass/thrumbo/processor/processor.h"
#include "tests/support/processor/quiet_processor.h"
#include "tools/vst3-host/module.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000;

std::vector<float> signal(int channel) {
  std::vector<float> s(kBlock);
  for (int i = 0; i < kBlock; ++i)
    s[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 55 * i / kRate + channel) +
                                                   0.2 * std::sin(2 * M_PI * 440 * i / kRate));
  return s;
}

void perFrame(benchmark::State& state) {
  const auto frames = static_cast<double>(state.iterations()) * kBlock;
  // Seconds per frame, printed with an SI prefix ("12.3n" is 12.3 ns).
  state.counters["s/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// Normalized values: the Type, Order 0/8/64, Tune 55 Hz, Level 100 %.
void configure(norvan::param::Registry& reg, int type, int order) {
  reg.Get(0)->SetNormalized(type / 3.0);
  reg.Get(6)->SetNormalized(order / 64.0);
  reg.Get(2)->SetNormalized((55.0 - 10) / 390);
  reg.Get(1)->SetNormalized(1.0);
}

void BM_ProcessAudio(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  auto proc = thrumbo::thrumboPlugin().CreateProcessor();
  if (!proc->Initialize(kRate, kBlock)) {
    state.SkipWithError("initialize");
    return;
  }
  configure(*proc->GetParameters(), type, order);
  if (auto* a = dynamic_cast<norvan::framework::AutomationParameterProcessor*>(proc.get()))
    a->AutomationParameterChanged(6, order / 64.0);  // primes the detector as a host edit would
  auto ctx = norvan::process::NewContext(kBlock, 128, proc->GetParameters());
  std::vector<float> inL = signal(0), inR = signal(1), outL(kBlock), outR(kBlock);
  ctx->Input = {inL, inR};
  ctx->Output = {outL, outR};
  ctx->SetNumSamples(kBlock);
  for (auto _ : state) {
    proc->ProcessAudio(ctx.get());
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

void BM_ReferenceLoop(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  thrumbo::thrumboEngine engine(kRate);
  const thrumbo::thrumboEngine::Values v = {static_cast<float>(type), 100, 55, 10, -24, 0.65f, static_cast<float>(order)};
  const uint32_t flags = thrumbo::thrumboEngine::tuneEdited | thrumbo::thrumboEngine::detectorPrimed;
  std::vector<float> inL = signal(0), inR = signal(1), outL(kBlock), outR(kBlock);
  for (auto _ : state) {
    engine.Configure(v, flags);
    for (int i = 0; i < kBlock; ++i) {
      const auto o = engine.Render(inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)]);
      outL[static_cast<size_t>(i)] = o.left;
      outR[static_cast<size_t>(i)] = o.right;
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "order"});
  for (int type = 0; type < 4; ++type)
    for (int order : {0, 8, 64}) b->Args({type, order});
}

BENCHMARK(BM_ProcessAudio)->Apply(args);
BENCHMARK(BM_ReferenceLoop)->Apply(args);

// A whole host process call through the bundle (Distort, Order 8), without
// automation (0), with a Level point every 32 frames (1) or with a Tune point
// every 32 frames (2), which redesigns both filters for every chunk.
void BM_HostProcess(benchmark::State& state) {
  const int automation = static_cast<int>(state.range(0));
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  if (!inst) {
    state.SkipWithError(inst.error().Text().c_str());
    return;
  }
  if (!inst->Start(kRate, kBlock)) {
    state.SkipWithError("start");
    return;
  }
  vst3host::AudioBlock block({2}, {2}, kBlock);
  const std::vector<float> l = signal(0), r = signal(1);
  block.FillInputs([&](int c, int i) { return (c == 0 ? l : r)[static_cast<size_t>(i)]; });
  // Settings first, in a block of their own.
  block.InputChanges().Add(6, 0, 8 / 64.0);
  block.InputChanges().Add(2, 0, (55.0 - 10) / 390);
  block.InputChanges().Add(1, 0, 1.0);
  inst->Process(block.Data(kBlock));
  block.InputChanges().Clear();
  if (automation == 1)
    for (int32_t o = 0; o < kBlock; o += 32) block.InputChanges().Add(1, o, 0.5 + 0.5 * (o / 32 % 2));
  if (automation == 2)  // 55 Hz to 70 Hz and back within each block
    for (int32_t o = 0; o < kBlock; o += 32)
      block.InputChanges().Add(2, o, (55.0 + std::abs(o - 256) / 256.0 * 15 - 10) / 390);
  ProcessData& d = block.Data(kBlock);
  IAudioProcessor* p = inst->processor().get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->lpVtbl->process(p, &d));
    benchmark::ClobberMemory();
  }
  perFrame(state);
  inst->Close();
}
BENCHMARK(BM_HostProcess)->ArgName("automation")->Arg(0)->Arg(1)->Arg(2);

// The driver alone around a processor that does nothing: what mapping,
// collecting, sorting and cutting cost per block, with and without a point
// every 32 frames on two parameters.
class Idle : public testsupport::QuietProcessor, public norvan::framework::AutomationParameterProcessor {
 public:
  Idle() { (void)registry_.Add({norvan::param::New(0, "A").Build(), norvan::param::New(1, "B").Build()}); }
  void ProcessAudio(norvan::process::Context* ctx) override { benchmark::DoNotOptimize(ctx->Output.data()); }
  void AutomationParameterChanged(uint32_t id, double v) override { benchmark::DoNotOptimize(id + v); }
};

void BM_DriverOnly(benchmark::State& state) {
  Idle proc;
  norvan::process::Driver driver(&proc);
  auto ctx = norvan::process::NewContext(kBlock, norvan::process::ChangeCapacityFor(kBlock), proc.GetParameters());
  norvan::process::NewMultiBusContext(*ctx, proc.GetBuses());
  driver.Prepare(*ctx);
  vst3host::AudioBlock block({2}, {2}, kBlock);
  if (state.range(0) != 0)
    for (int32_t o = 0; o < kBlock; o += 32) {
      block.InputChanges().Add(0, o, o / 512.0);
      block.InputChanges().Add(1, o, 1 - o / 512.0);
    }
  ProcessData& d = block.Data(kBlock);
  for (auto _ : state) benchmark::DoNotOptimize(driver.Process(&d, true, ctx.get(), kRate));
  perFrame(state);
}
BENCHMARK(BM_DriverOnly)->ArgName("automation")->Arg(0)->Arg(1);

// 20 s of a bass line at 48 kHz: notes from 41 to 82 Hz every half second,
// a sawtooth with a decaying level and a little noise, slightly different on
// the two channels.
struct BassLine {
  std::vector<float> l, r;
  BassLine() : l(20 * 48000), r(20 * 48000) {
    const double notes[] = {41.2, 55.0, 61.7, 73.4, 82.4, 49.0, 65.4, 43.7};
    uint32_t seed = 12345;
    double phase = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      const size_t note = i / 24000;
      const double f = notes[note % std::size(notes)];
      phase += f / kRate;
      phase -= std::floor(phase);
      const double level = 0.6 * std::exp(-static_cast<double>(i % 24000) / 12000.0);
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
      l[i] = static_cast<float>(level * (2 * phase - 1) + noise);
      r[i] = static_cast<float>(0.9 * level * (2 * phase - 1) - noise);
    }
  }
};
const BassLine& Bass() {
  static const BassLine b;
  return b;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void ratioStatistics(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->Repetitions(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// ProcessAudio against the plain loop, the engine's own per-sample path
// configured per block as the processor does, on the same 512-frame blocks
// one after the other: Level 80 %, Tune 88 Hz, the Type and Order given.
void BM_RatioToPlainLoop(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  auto proc = thrumbo::thrumboPlugin().CreateProcessor();
  if (!proc->Initialize(kRate, kBlock)) {
    state.SkipWithError("initialize");
    return;
  }
  norvan::param::Registry& reg = *proc->GetParameters();
  reg.Get(0)->SetNormalized(type / 3.0);
  reg.Get(1)->SetNormalized(0.8);
  reg.Get(2)->SetNormalized((88.0 - 10) / 390);
  reg.Get(6)->SetNormalized(order / 64.0);
  auto* automation = dynamic_cast<norvan::framework::AutomationParameterProcessor*>(proc.get());
  automation->AutomationParameterChanged(2, (88.0 - 10) / 390);
  automation->AutomationParameterChanged(6, order / 64.0);
  auto ctx = norvan::process::NewContext(kBlock, 128, proc->GetParameters());
  thrumbo::thrumboEngine plain(kRate);
  const float plainValues[] = {static_cast<float>(type), 80, 88, 10, -24, 0.65f, static_cast<float>(order)};
  thrumbo::thrumboEngine::Values v;
  std::copy(std::begin(plainValues), std::end(plainValues), v.begin());
  const uint32_t flags = thrumbo::thrumboEngine::tuneEdited | thrumbo::thrumboEngine::detectorPrimed;
  const BassLine& in = Bass();
  std::vector<float> outL(kBlock), outR(kBlock), refL(kBlock), refR(kBlock);
  double plugin = 0, reference = 0;
  size_t frames = 0;
  for (auto _ : state) {
    plugin = reference = 0;
    frames = 0;
    for (size_t pos = 0; pos + kBlock <= in.l.size(); pos += kBlock) {
      std::span<float> il(const_cast<float*>(&in.l[pos]), kBlock), ir(const_cast<float*>(&in.r[pos]), kBlock);
      ctx->Input = {il, ir};
      ctx->Output = {outL, outR};
      ctx->SetNumSamples(kBlock);
      const auto t0 = std::chrono::steady_clock::now();
      proc->ProcessAudio(ctx.get());
      const auto t1 = std::chrono::steady_clock::now();
      plain.Configure(v, flags);
      for (size_t i = 0; i < static_cast<size_t>(kBlock); ++i) {
        const auto o = plain.Render(in.l[pos + i], in.r[pos + i]);
        refL[i] = o.left;
        refR[i] = o.right;
      }
      const auto t2 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(outL.data());
      benchmark::DoNotOptimize(refL.data());
      benchmark::ClobberMemory();
      plugin += Seconds(t1 - t0);
      reference += Seconds(t2 - t1);
      frames += kBlock;
    }
    state.SetIterationTime(plugin);
  }
  state.counters["plugin_ns"] = plugin / static_cast<double>(frames) * 1e9;
  state.counters["plain_ns"] = reference / static_cast<double>(frames) * 1e9;
  state.counters["ratio"] = reference / plugin;
  state.SetLabel(std::string(type == 3 ? "Key Osc." : type == 2 ? "Invert" : type == 1 ? "Divide" : "Distort") +
                 " Order " + std::to_string(order));
}
BENCHMARK(BM_RatioToPlainLoop)
    ->ArgNames({"type", "order"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int type = 0; type < 4; ++type)
        for (int order : {0, 8, 64}) b->Args({type, order});
    })
    ->Apply(ratioStatistics);

// A host process call through the bundle with a point every 32 frames on
// one parameter (1 Level, 2 Tune) against the same call without automation,
// alternating block by block on two instances over the bass line: Distort,
// Level 80 %, Tune 88 Hz, the Order given.
// A started instance at Level 80 %, Tune 88 Hz and `order`, set by one
// block through `block`, whose automation is left empty; none (and the
// benchmark skipped) when the bundle does not open.
std::optional<vst3host::Instance> OpenSet(benchmark::State& state, vst3host::AudioBlock& block, int order) {
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  if (!inst) {
    state.SkipWithError(inst.error().Text().c_str());
    return std::nullopt;
  }
  if (!inst->Start(kRate, kBlock)) {
    state.SkipWithError("start");
    return std::nullopt;
  }
  block.InputChanges().Add(6, 0, order / 64.0);
  block.InputChanges().Add(2, 0, (88.0 - 10) / 390);
  block.InputChanges().Add(1, 0, 0.8);
  inst->Process(block.Data(kBlock));
  block.InputChanges().Clear();
  return std::move(*inst);
}

void BM_AutomationRatio(benchmark::State& state) {
  const int param = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  struct Side {
    std::optional<vst3host::Instance> inst;
    vst3host::AudioBlock block{{2}, {2}, kBlock};
  } still, moving;
  for (Side* s : {&still, &moving}) {
    s->inst = OpenSet(state, s->block, order);
    if (!s->inst) return;
  }
  for (int32_t o = 0; o < kBlock; o += 32) {
    const double k = (o / 32) % 2;
    if (param == 1) moving.block.InputChanges().Add(1, o, 0.7 + 0.2 * k);
    if (param == 2) moving.block.InputChanges().Add(2, o, (88.0 + 6 * k - 10) / 390);
  }
  const BassLine& in = Bass();
  double quiet = 0, busy = 0;
  size_t frames = 0;
  IAudioProcessor* ps = still.inst->processor().get();
  IAudioProcessor* pm = moving.inst->processor().get();
  ProcessData& ds = still.block.Data(kBlock);
  ProcessData& dm = moving.block.Data(kBlock);
  for (auto _ : state) {
    quiet = busy = 0;
    frames = 0;
    for (size_t pos = 0; pos + kBlock <= in.l.size(); pos += kBlock) {
      for (Side* s : {&still, &moving})
        s->block.FillInputs([&](int c, int i) { return (c == 0 ? in.l : in.r)[pos + static_cast<size_t>(i)]; });
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(ps->lpVtbl->process(ps, &ds));
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(pm->lpVtbl->process(pm, &dm));
      const auto t2 = std::chrono::steady_clock::now();
      benchmark::ClobberMemory();
      quiet += Seconds(t1 - t0);
      busy += Seconds(t2 - t1);
      frames += kBlock;
    }
    state.SetIterationTime(busy);
  }
  state.counters["still_ns"] = quiet / static_cast<double>(frames) * 1e9;
  state.counters["automated_ns"] = busy / static_cast<double>(frames) * 1e9;
  state.counters["ratio"] = busy / quiet;
  state.SetLabel(std::string(param == 1 ? "Level" : "Tune") + " every 32 frames, Order " + std::to_string(order));
  for (Side* s : {&still, &moving}) s->inst->Close();
}
// One instance alone, still or with one parameter (1 Level, 2 Tune) moving
// every 32 frames, for a profiler to tell the automated path's own costs
// from the still block's.
void BM_AutomatedAlone(benchmark::State& state) {
  const int moving = static_cast<int>(state.range(0));
  vst3host::AudioBlock block{{2}, {2}, kBlock};
  auto inst = OpenSet(state, block, 8);
  if (!inst) return;
  for (int32_t o = 0; o < kBlock; o += 32)
    if (moving == 1) block.InputChanges().Add(1, o, 0.7 + 0.2 * ((o / 32) % 2));
    else if (moving == 2) block.InputChanges().Add(2, o, (88.0 + 6 * ((o / 32) % 2) - 10) / 390);
  // One block of the bass line over and over: the filters' state runs on.
  const BassLine& in = Bass();
  block.FillInputs([&](int c, int i) { return (c == 0 ? in.l : in.r)[static_cast<size_t>(i)]; });
  IAudioProcessor* p = inst->processor().get();
  ProcessData& d = block.Data(kBlock);
  for (auto _ : state) benchmark::DoNotOptimize(p->lpVtbl->process(p, &d));
  state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(moving == 0   ? "still, Order 8"
                 : moving == 1 ? "Level every 32 frames, Order 8"
                               : "Tune every 32 frames, Order 8");
  inst->Close();
}
BENCHMARK(BM_AutomatedAlone)->ArgName("moving")->Arg(0)->Arg(1)->Arg(2);

BENCHMARK(BM_AutomationRatio)
    ->ArgNames({"param", "order"})
    ->Args({1, 8})
    ->Args({2, 8})
    ->Args({1, 64})
    ->Args({2, 64})
    ->Apply(ratioStatistics);

}  // namespace

BENCHMARK_MAIN();
