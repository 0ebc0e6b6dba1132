// What one editor tick costs the host, from its onTimer call: the view
// probe's empty tick (the bridge's own path) and Thrumbo's idle tick on a
// private Xvfb (events drained, nothing changed), both through the bundle.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "tests/support/x11/xvfb.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module.h"

namespace {

struct hosted {
  std::shared_ptr<vst3host::Module> module;
  std::optional<vst3host::Factory> factory;
  std::optional<vst3host::Instance> inst;
  vst3host::Ptr<IPlugView> view;
  vst3host::Ref<vst3host::PlugFrame> frame = vst3host::MakeRef<vst3host::PlugFrame>();

  bool open(const char* path) {
    auto m = vst3host::Module::Load(path);
    if (!m) return false;
    module = *m;
    factory.emplace(module->GetFactory().value());
    auto i = factory->CreateInstance(factory->GetClassInfo(0).value().cid);
    if (!i) return false;
    inst.emplace(std::move(*i));
    if (!inst->Initialize()) return false;
    return true;
  }
  bool attach(void* parent) {
    view = inst->CreateView("editor");
    if (!view) return false;
    view.vt()->setFrame(view.get(), frame->AsFrame());
    return view.vt()->attached(view.get(), parent, kPlatformTypeX11EmbedWindowID) == kResultOk &&
           frame->Timers().size() == 1;
  }
  ~hosted() {
    if (view) view.vt()->removed(view.get());
    view.Reset();
    if (inst) inst->Close();
  }
};

void BM_BridgeTick(benchmark::State& state) {
  hosted h;
  if (!h.open(VIEW_PROBE_MODULE)) return state.SkipWithError("cannot load the view probe");
  h.inst->SetParamNormalized(1, 1.0);  // Mode "Quiet": the tick does nothing
  if (!h.attach(reinterpret_cast<void*>(1))) return state.SkipWithError("attach failed");
  for (auto _ : state) benchmark::DoNotOptimize(h.frame->FireTimers());
}

void BM_ThrumboIdleTick(benchmark::State& state) {
  auto server = testx11::Xvfb::Start();
  if (!server) return state.SkipWithError("no Xvfb");
  testx11::Host x(server->Display());
  const uint32_t parent = x.CreateParent(339, 229);
  hosted h;
  if (!h.open(THRUMBO_MODULE)) return state.SkipWithError("cannot load Thrumbo");
  if (!h.attach(reinterpret_cast<void*>(uintptr_t{parent}))) return state.SkipWithError("attach failed");
  for (int i = 0; i < 5; ++i) h.frame->FireTimers();  // first paint and exposes done
  x.Sync();
  for (auto _ : state) benchmark::DoNotOptimize(h.frame->FireTimers());
}

}  // namespace

BENCHMARK(BM_BridgeTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThrumboIdleTick)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
