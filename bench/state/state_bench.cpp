// getState and setState of a Thrumbo instance as a host calls them, through
// the built bundle, on one memory stream reused call after call (its storage
// is kept, so the figures are the plug-in's cost, not the host stream's).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tools/vst3-host/module.h"

namespace {

struct Thrumbo {
  std::shared_ptr<vst3host::Module> module;
  std::optional<vst3host::Factory> factory;
  std::optional<vst3host::Instance> inst;

  Thrumbo() {
    auto m = vst3host::Module::Load(THRUMBO_MODULE);
    if (!m) std::abort();
    module = *m;
    factory.emplace(module->GetFactory().value());
    inst.emplace(factory->CreateInstance(factory->GetClassInfo(0).value().cid).value());
    if (!inst->Initialize()) std::abort();
    // Non-default values and both persistent flags, like a real project.
    for (ParamID id = 0; id < 7; ++id) inst->SetParamNormalized(id, 0.3 + 0.05 * id);
  }
};

void BM_ComponentGetState(benchmark::State& state) {
  Thrumbo t;
  IComponent* c = t.inst->component().get();
  auto s = vst3host::MemoryStream::New();
  for (auto _ : state) {
    s->Reset();
    if (c->lpVtbl->getState(c, s->AsStream()) != kResultOk) state.SkipWithError("getState failed");
    benchmark::DoNotOptimize(s->Bytes().data());
  }
  state.counters["bytes"] = static_cast<double>(s->Bytes().size());
}
BENCHMARK(BM_ComponentGetState);

void BM_ComponentSetState(benchmark::State& state) {
  Thrumbo t;
  IComponent* c = t.inst->component().get();
  auto saved = vst3host::MemoryStream::New();
  c->lpVtbl->getState(c, saved->AsStream());
  const std::vector<uint8_t> bytes = saved->Bytes();
  auto s = vst3host::MemoryStream::New(bytes);
  for (auto _ : state) {
    s->Reset(bytes);
    if (c->lpVtbl->setState(c, s->AsStream()) != kResultOk) state.SkipWithError("setState failed");
  }
  state.counters["bytes"] = static_cast<double>(s->Bytes().size());
}
BENCHMARK(BM_ComponentSetState);

void BM_ControllerGetState(benchmark::State& state) {
  Thrumbo t;
  IEditController* ec = t.inst->controller().get();
  auto s = vst3host::MemoryStream::New();
  for (auto _ : state) {
    s->Reset();
    if (ec->lpVtbl->getState(ec, s->AsStream()) != kResultOk) state.SkipWithError("getState failed");
    benchmark::DoNotOptimize(s->Bytes().data());
  }
}
BENCHMARK(BM_ControllerGetState);

}  // namespace

BENCHMARK_MAIN();
