// Costs on the paths every host call takes: the lock-free instance lookup,
// the fault barrier around a handler, and a handler that answers from the
// framework (instance found, nothing else done).
#include <benchmark/benchmark.h>

#include <memory>

#include "pkg/base/fpenv.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/plugin/component.h"
#include "pkg/plugin/entry.h"
#include "pkg/plugin/guard.h"
#include "pkg/plugin/registry.h"
#include "tests/support/processor/quiet_processor.h"

namespace {

using namespace norvan;

// A registry populated like a host session: many instances, some released.
struct session {
  session() {
    for (int i = 0; i < 64; ++i) {
      auto* w = new plugin::componentWrapper();
      w->component = plugin::newComponent(std::make_unique<testsupport::QuietProcessor>());
      ids.push_back(plugin::registerComponent(w));
    }
    for (int i = 0; i < 64; i += 2) plugin::retireComponent(plugin::unregisterComponent(ids[static_cast<size_t>(i)]));
  }
  std::vector<uintptr_t> ids;
};

session& theSession() {
  static session s;
  return s;
}

void BM_GetComponentHit(benchmark::State& state) {
  const uintptr_t id = theSession().ids[33];
  for (auto _ : state) {
    auto c = plugin::getComponent(id);
    benchmark::DoNotOptimize(c.get());
  }
}
BENCHMARK(BM_GetComponentHit);
BENCHMARK(BM_GetComponentHit)->Threads(4);

void BM_GetComponentReleased(benchmark::State& state) {
  const uintptr_t id = theSession().ids[32];
  for (auto _ : state) {
    auto c = plugin::getComponent(id);
    benchmark::DoNotOptimize(c.get());
  }
}
BENCHMARK(BM_GetComponentReleased);

void BM_GuardNoFault(benchmark::State& state) {
  int x = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plugin::Guard("Bench", 0, [&] { return x + 1; }));
  }
}
BENCHMARK(BM_GuardNoFault);

// Entering and leaving the plug-in's floating-point mode, as every handler
// does: with the host in the default mode, and with a host that rounds
// upwards with flush-to-zero and denormals-are-zero set.
void BM_FloatEnvironment(benchmark::State& state) {
  uint32_t host = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(host));
  uint32_t mode = state.range(0) ? (host & ~0x6000u) | 0x4000u | 0x8040u : host;
  __asm__ volatile("ldmxcsr %0" : : "m"(mode));
  double x = 1.0;
  for (auto _ : state) {
    const FloatEnvironment fp;
    benchmark::DoNotOptimize(x);
  }
  __asm__ volatile("ldmxcsr %0" : : "m"(host));
}
BENCHMARK(BM_FloatEnvironment)->Arg(0)->Arg(1);

// A whole entry handler as the C layer calls it: barrier, lookup, a bus count.
void BM_HandlerGetBusCount(benchmark::State& state) {
  const uintptr_t id = theSession().ids[33];
  for (auto _ : state) benchmark::DoNotOptimize(ComponentGetBusCount(id, 0, 0));
}
BENCHMARK(BM_HandlerGetBusCount);

void BM_ClassRegistryRead(benchmark::State& state) {
  struct plug : framework::Plugin {
    std::unique_ptr<framework::Processor> CreateProcessor() override { return nullptr; }
    framework::Info GetInfo() const override { return {"dev.norvan.bench", "Bench", "", "", ""}; }
  };
  (void)framework::RegisterClasses({std::make_shared<plug>()});
  for (auto _ : state) benchmark::DoNotOptimize(CountClasses());
}
BENCHMARK(BM_ClassRegistryRead);

}  // namespace
BENCHMARK_MAIN();
