// Editor costs against their budgets: an idle tick (events drained, nothing
// changed), one dial changed with its repaint and partial present at
// 339 x 229, a full repaint at 678 x 458, and attach to the first frame;
// and what a new layout costs once.
// The view runs in a parent window of a private Xvfb, with a real processor
// and edits going nowhere (no component handler).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include "plugins/bass/thrumbo/editor/x11.h"
#include "tests/support/x11/xvfb.h"

namespace {

using namespace thrumbo;

struct noTarget final : norvan::controller::EditTarget {
  processor* proc;
  norvan::controller::HandlerSlot slot;
  explicit noTarget(processor* p) : proc(p) {}
  norvan::param::Registry* EditRegistry() override { return proc->GetParameters(); }
  norvan::Result<> EditSetParamNormalized(uint32_t id, double v) override {
    proc->GetParameters()->Get(id)->SetNormalized(v);
    proc->ControllerParameterChanged(id, v);
    return {};
  }
  const norvan::controller::HandlerSlot& EditHandler() override { return slot; }
};

// One server for the whole run.
testx11::Xvfb* server() {
  static std::unique_ptr<testx11::Xvfb> s = testx11::Xvfb::Start({});
  return s.get();
}

struct bench {
  processor proc;
  noTarget target{&proc};
  norvan::editor::TimerTick tick;
  std::unique_ptr<thrumboX11> view;
  std::optional<testx11::Host> host;
  uint32_t parent = 0;

  bool open(float scale) {
    if (!server()) return false;
    host.emplace(server()->Display());
    if (!host->Ok()) return false;
    parent = host->CreateParent(800, 600);
    norvan::editor::EditorContext ctx;
    ctx.Parameters = {&target};
    ctx.startTimer = [this](std::chrono::nanoseconds, norvan::editor::TimerTick t)
        -> norvan::Result<norvan::editor::StopTimer> {
      tick = std::move(t);
      return norvan::editor::StopTimer([] {});
    };
    ctx.resize = [](norvan::editor::EditorSize) -> norvan::Result<> { return {}; };
    view = std::make_unique<thrumboX11>(&proc, ctx);
    if (!view->SetScaleFactor(scale)) return false;
    host->Sync();
    return true;
  }
  bool attach() {
    if (!view->Attach("X11EmbedWindowID", parent)) return false;
    if (!view->Resize(view->InitialSize())) return false;
    tick();
    return true;
  }
};

void BM_AttachToFirstFrame(benchmark::State& state) {
  bench b;
  if (!b.open(1)) return state.SkipWithError("no X server");
  for (auto _ : state) {
    if (!b.view->Attach("X11EmbedWindowID", b.parent)) return state.SkipWithError("attach failed");
    state.PauseTiming();
    b.view->Remove();
    b.host->Sync();
    state.ResumeTiming();
  }
}

void BM_IdleTick(benchmark::State& state) {
  bench b;
  if (!b.open(1) || !b.attach()) return state.SkipWithError("no X server");
  for (auto _ : state) b.tick();
}

// Level moved by automation between ticks: one dial repainted, its rows sent.
void BM_OneDialChangedTick(benchmark::State& state) {
  bench b;
  if (!b.open(1) || !b.attach()) return state.SkipWithError("no X server");
  norvan::param::Parameter* level = b.proc.GetParameters()->Get(levelID);
  int i = 0;
  for (auto _ : state) {
    level->SetNormalized((i++ & 1) ? 0.2 : 0.8);
    b.tick();
  }
  state.counters["presents"] = double(b.view->presents());
}

// Everything painted again: backdrop copy, strip dials, drawn dials, captions.
void BM_FullRepaint(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  processor proc;
  thrumboRaster raster;
  const thrumboLayout l = newThrumboLayout(w, h);
  editorPanel panel = processorPanel(proc, 10);
  raster.draw(l, panel);
  int i = 0;
  for (auto _ : state) {
    panel.frames[1] = (i++ & 1) ? 10 : 50;
    benchmark::DoNotOptimize(raster.draw(l, panel).data());
  }
}

// A new layout: backdrop, strip dials resampled and every caption's ink
// sampled again, as after a resize.
void BM_FirstPaintOfALayout(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  processor proc;
  const editorPanel panel = processorPanel(proc, 10);
  thrumboRaster raster;
  int i = 0;
  for (auto _ : state) {
    // Alternate with a one-pixel-taller layout so every draw starts afresh.
    benchmark::DoNotOptimize(raster.draw(newThrumboLayout(w, h + (i++ & 1)), panel).data());
  }
}

BENCHMARK(BM_AttachToFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneDialChangedTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Args({339, 229})->Args({678, 458})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPaintOfALayout)->Args({339, 229})->Args({678, 458})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
