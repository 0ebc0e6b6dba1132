// Cost of Thrumbo's processing per stereo frame at 48 kHz in 512-frame blocks:
//  * ProcessAudio of the processor for each Type at Order 0, 8 and 64;
//  * the same engine run as a plain per-sample loop, the reference that
//    optimisations are measured against;
//  * a whole host process call through the bundle, without automation and
//    with one automation point every 32 frames (Level, or Tune).
// The "s/frame" counter is the figure to read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pkg/framework/process/context.h"
#include "pkg/framework/process/driver.h"
#include "plugins/bass/thrumbo/engine/engine.h"
#include "plugins/bass/thrumbo/processor/processor.h"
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
  auto module = vst3host::Module::Load(THRUMBO_BUNDLE);
  if (!module) {
    state.SkipWithError(module.error().Text().c_str());
    return;
  }
  auto factory = (*module)->GetFactory();
  auto classes = factory ? factory->Classes() : norvan::Result<std::vector<vst3host::ClassInfo>>{};
  if (!classes || classes->empty()) {
    state.SkipWithError("no class");
    return;
  }
  auto inst = factory->CreateInstance(classes->front().cid);
  if (!inst || !inst->Initialize() || !inst->Start(kRate, kBlock)) {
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
class Idle : public norvan::framework::Processor, public norvan::framework::AutomationParameterProcessor {
 public:
  Idle() : buses_(norvan::bus::Stereo()) {
    (void)reg_.Add({norvan::param::New(0, "A").Build(), norvan::param::New(1, "B").Build()});
  }
  norvan::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  norvan::param::Registry* GetParameters() override { return &reg_; }
  int32_t GetTailSamples() override { return 0; }
  norvan::Result<> Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(norvan::process::Context* ctx) override { benchmark::DoNotOptimize(ctx->Output.data()); }
  norvan::Result<> SetActive(bool) override { return {}; }
  void AutomationParameterChanged(uint32_t id, double v) override { benchmark::DoNotOptimize(id + v); }

 private:
  norvan::param::Registry reg_;
  norvan::bus::Configuration buses_;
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

}  // namespace

BENCHMARK_MAIN();
