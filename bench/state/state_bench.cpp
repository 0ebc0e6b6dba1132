// getState and setState of a Thrumbo instance as a host calls them, through
// the built bundle, on a host stream that reuses one buffer (so the figures
// are the plug-in's cost, not the host stream's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "tools/vst3-host/module.h"

namespace {

// A seekable IBStream over a fixed buffer; Rewind() makes it reusable.
struct FixedStream {
  IBStream face{&kVtbl};
  uint8_t data[4096];
  int64_t size = 0;
  int64_t pos = 0;

  void Reset() { size = pos = 0; }
  void Rewind() { pos = 0; }
  static FixedStream* of(void* self) { return reinterpret_cast<FixedStream*>(self); }

  static tresult query(void*, const TUID, void** obj) {
    *obj = nullptr;
    return kNoInterface;
  }
  static uint32_t ref(void*) { return 1; }
  static tresult read(void* self, void* buf, int32_t n, int32_t* got) {
    FixedStream* s = of(self);
    const int64_t k = std::max<int64_t>(0, std::min<int64_t>(n, s->size - s->pos));
    std::memcpy(buf, s->data + s->pos, static_cast<size_t>(k));
    s->pos += k;
    if (got) *got = static_cast<int32_t>(k);
    return kResultOk;
  }
  static tresult write(void* self, void* buf, int32_t n, int32_t* put) {
    FixedStream* s = of(self);
    if (s->pos + n > static_cast<int64_t>(sizeof s->data)) return kOutOfMemory;
    std::memcpy(s->data + s->pos, buf, static_cast<size_t>(n));
    s->pos += n;
    if (s->pos > s->size) s->size = s->pos;
    if (put) *put = n;
    return kResultOk;
  }
  static tresult seek(void* self, int64_t p, int32_t mode, int64_t* result) {
    FixedStream* s = of(self);
    if (mode < 0 || mode > 2) return kInvalidArgument;
    const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? s->pos : s->size;
    if (base + p < 0) return kInvalidArgument;
    s->pos = base + p;
    if (result) *result = s->pos;
    return kResultOk;
  }
  static tresult tell(void* self, int64_t* p) {
    if (!p) return kInvalidArgument;
    *p = of(self)->pos;
    return kResultOk;
  }
  static const IBStreamVtbl kVtbl;
};

const IBStreamVtbl FixedStream::kVtbl = {query, ref, ref, read, write, seek, tell};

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
  FixedStream s;
  for (auto _ : state) {
    s.Reset();
    if (c->lpVtbl->getState(c, &s.face) != kResultOk) state.SkipWithError("getState failed");
    benchmark::DoNotOptimize(s.data);
  }
  state.counters["bytes"] = static_cast<double>(s.size);
}
BENCHMARK(BM_ComponentGetState);

void BM_ComponentSetState(benchmark::State& state) {
  Thrumbo t;
  IComponent* c = t.inst->component().get();
  FixedStream s;
  c->lpVtbl->getState(c, &s.face);
  for (auto _ : state) {
    s.Rewind();
    if (c->lpVtbl->setState(c, &s.face) != kResultOk) state.SkipWithError("setState failed");
  }
  state.counters["bytes"] = static_cast<double>(s.size);
}
BENCHMARK(BM_ComponentSetState);

void BM_ControllerGetState(benchmark::State& state) {
  Thrumbo t;
  IEditController* ec = t.inst->controller().get();
  FixedStream s;
  for (auto _ : state) {
    s.Reset();
    if (ec->lpVtbl->getState(ec, &s.face) != kResultOk) state.SkipWithError("getState failed");
    benchmark::DoNotOptimize(s.data);
  }
}
BENCHMARK(BM_ControllerGetState);

}  // namespace

BENCHMARK_MAIN();
