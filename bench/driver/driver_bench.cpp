// The process driver on automation floods: a block whose host sends more
// points than the change storage holds. Once the storage is full every
// further point is coalesced into the latest entry of its parameter or
// dropped; that costs one search per parameter and block, so the figures
// grow with the points, not with points × storage.
#include <benchmark/benchmark.h>

#include "pkg/framework/process/driver.h"
#include "tools/vst3-host/host_objects.h"
#include "tests/support/processor/quiet_processor.h"

namespace norvan::process {
namespace {

class silentProcessor : public testsupport::QuietProcessor {
 public:
  silentProcessor() { registry_.Add({param::New(0, "A").Build(), param::New(1, "B").Build()}).value(); }
};

// Storage of range(0) filled by parameter 0, then range(1) points each for
// a stored parameter and an absent one.
void BM_OverflowingBlock(benchmark::State& state) {
  const int storage = static_cast<int>(state.range(0));
  const int flood = static_cast<int>(state.range(1));
  silentProcessor proc;
  Driver driver(&proc);
  auto ctx = NewContext(64, static_cast<size_t>(storage), proc.GetParameters());
  NewMultiBusContext(*ctx, proc.GetBuses());
  driver.Prepare(*ctx);
  auto changes = vst3host::MakeRef<vst3host::ParameterChanges>();
  auto& fill = changes->AddQueue(0);
  auto& absent = changes->AddQueue(1);
  auto& stored = changes->AddQueue(0);
  for (int i = 0; i < storage; ++i) fill.Add(i * 64 / storage, 0.25);
  for (int i = 0; i < flood; ++i) {
    stored.Add(63, i / double(flood));
    absent.Add(1, 0.5);
  }
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 64;
  data.inputParameterChanges = changes->AsChanges();
  for (auto _ : state) {
    auto r = driver.Process(&data, true, ctx.get(), 48000);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * (storage + 2 * int64_t{flood}));
}
BENCHMARK(BM_OverflowingBlock)->Args({128, 1000})->Args({16384, 200000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvan::process

BENCHMARK_MAIN();
