// Load-to-unload cost of the Thrumbo module through the harness: what a
// host pays per plug-in scan (with the module loaded fresh each time) and
// per instance it opens in a session (module already loaded).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "tools/vst3-host/module.h"

namespace {

using vst3host::Module;

[[noreturn]] void Abort(const char* what, const norvan::Error& e) {
  std::fprintf(stderr, "host_bench: %s: %s\n", what, e.Text().c_str());
  std::abort();
}

std::array<uint8_t, 16> FirstClass(const vst3host::Factory& f) {
  auto c = f.GetClassInfo(0);
  if (!c) Abort("getClassInfo", c.error());
  return c->cid;
}

// The module loaded once, its factory and first class, for the benchmarks
// that keep them.
struct Loaded {
  std::shared_ptr<Module> module;
  vst3host::Factory factory;
  std::array<uint8_t, 16> cid;
};

Loaded Load() {
  auto m = Module::Load(THRUMBO_MODULE);
  if (!m) Abort("load", m.error());
  auto f = (*m)->GetFactory();
  if (!f) Abort("factory", f.error());
  const auto cid = FirstClass(*f);
  return {std::move(*m), std::move(*f), cid};
}

// dlopen, ModuleEntry, GetPluginFactory, createInstance, initialize,
// terminate, release, ModuleExit, dlclose.
void BM_LoadCreateInitializeRelease(benchmark::State& state) {
  for (auto _ : state) {
    auto m = Module::Load(THRUMBO_MODULE);
    if (!m) Abort("load", m.error());
    auto f = (*m)->GetFactory();
    if (!f) Abort("factory", f.error());
    auto inst = f->CreateInstance(FirstClass(*f));
    if (!inst) Abort("createInstance", inst.error());
    if (auto r = inst->Initialize(); !r) Abort("initialize", r.error());
    inst->Close();
  }
}
BENCHMARK(BM_LoadCreateInitializeRelease)->Unit(benchmark::kMicrosecond);

// The same with the module and factory kept: one instance's life.
void BM_CreateInitializeRelease(benchmark::State& state) {
  const Loaded l = Load();
  for (auto _ : state) {
    auto inst = l.factory.CreateInstance(l.cid);
    if (!inst) Abort("createInstance", inst.error());
    if (auto r = inst->Initialize(); !r) Abort("initialize", r.error());
    inst->Close();
  }
}
// A fixed count: ids are never reused, so a longer run would measure the
// registry's size rather than one instance (see below).
BENCHMARK(BM_CreateInitializeRelease)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// One instance's life after `range(0)` instances were created and released
// in the same process: instance ids are never reused, so this shows whether
// the cost of a new instance depends on how many came before it.
void BM_CreateAfterManyInstances(benchmark::State& state) {
  const Loaded l = Load();
  for (int64_t i = 0; i < state.range(0); ++i) {
    auto inst = l.factory.CreateInstance(l.cid);
    if (!inst) Abort("createInstance", inst.error());
  }
  for (auto _ : state) {
    auto inst = l.factory.CreateInstance(l.cid);
    if (!inst) Abort("createInstance", inst.error());
    if (auto r = inst->Initialize(); !r) Abort("initialize", r.error());
    inst->Close();
  }
}
BENCHMARK(BM_CreateAfterManyInstances)->Arg(0)->Arg(10000)->Arg(50000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Up to the first processed block: setupProcessing, setActive and
// setProcessing added.
void BM_CreateStartStopRelease(benchmark::State& state) {
  const Loaded l = Load();
  for (auto _ : state) {
    auto inst = l.factory.CreateInstance(l.cid);
    if (!inst) Abort("createInstance", inst.error());
    if (auto r = inst->Initialize(); !r) Abort("initialize", r.error());
    if (auto r = inst->Start(48000, 512); !r) Abort("start", r.error());
    inst->Close();
  }
}
BENCHMARK(BM_CreateStartStopRelease)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
