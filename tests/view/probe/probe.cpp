// A test-only plug-in with a small editor, to drive the view bridge from
// outside as a host does. It is never part of the shipped bundle.
//
// The editor is 200 × 100 at scale 1, resizable in steps of 10 pixels of
// width, and follows the content scale. Attaching starts a 40 ms timer;
// every tick is one gesture on Value (begin, perform with ticks/100, end),
// so the host's component handler sees each tick. After every host call it
// writes to its own memory, so a view destroyed under a running tick shows
// under the address sanitizer. Mode chooses misbehaviour: "Fail attach"
// refuses the attachment after its timer started, "No size" gives a 0 × 200
// initial size, "Quiet" ticks without editing (for measuring the tick path). Key 'a' is handled, key 'd' marks the document dirty, a
// positive wheel distance is handled. Output channel 0 carries the number of
// Value changes that reached the processor as automation.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "internal/product/product.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/plugin/editor.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/framework/plugin/processor.h"

namespace {

namespace ed = norvan::editor;

constexpr uint32_t kValue = 0;
constexpr uint32_t kMode = 1;
enum mode { normal = 0, failAttach = 1, noSize = 2, quiet = 3 };

class probeEditor final : public ed::EditorView,
                          public ed::EditorInput,
                          public ed::ResizableEditor,
                          public ed::ScalableEditor {
 public:
  probeEditor(ed::EditorContext ctx, norvan::param::Registry* reg) : ctx_(std::move(ctx)), reg_(reg) {}
  ~probeEditor() override { stopTimer(); }

  norvan::Result<> Attach(ed::EditorPlatform platform, uintptr_t) override {
    if (platform != ed::PlatformX11EmbedWindowID || attached_) return norvan::Fail("invalid probe attachment");
    auto stop = ctx_.StartTimer(std::chrono::milliseconds(40), [this] { tick(); });
    if (!stop) return norvan::Fail(stop.error());
    stop_ = std::move(*stop);
    // Refused after the timer started: the bridge stops it.
    if (currentMode() == failAttach) return norvan::Fail("probe attachment refused");
    attached_ = true;
    if (target() != size_) (void)ctx_.RequestResize(target());
    return {};
  }

  ed::EditorSize InitialSize() override {
    if (currentMode() == noSize) return {0, 200};
    return target();
  }

  void Remove() override {
    attached_ = false;
    stopTimer();
  }

  norvan::Result<> Resize(ed::EditorSize size) override {
    if (ConstrainSize(size) != size) return norvan::Fail("probe size not accepted");
    size_ = size;
    return {};
  }

  bool SupportsPlatform(ed::EditorPlatform platform) override { return platform == ed::PlatformX11EmbedWindowID; }

  void OnFocus(bool) override {}
  bool OnKey(ed::EditorKey key, bool down) override {
    if (key.Character == 'd' && down) return static_cast<bool>(ctx_.MarkDirty());
    return key.Character == 'a';
  }
  bool OnWheel(float distance) override { return distance > 0; }

  ed::EditorSize ConstrainSize(ed::EditorSize s) override {
    return {std::max(100, s.Width / 10 * 10), std::max(50, s.Height)};
  }

  norvan::Result<> SetScaleFactor(float factor) override {
    if (factor > 4) return norvan::Fail("probe scale out of range");
    const float old = scale_;
    scale_ = factor;
    if (attached_ && target() != size_) {
      if (auto r = ctx_.RequestResize(target()); !r) {
        scale_ = old;
        return r;
      }
    }
    return {};
  }

 private:
  ed::EditorSize target() const {
    return {static_cast<int32_t>(std::lround(200.0 * scale_)), static_cast<int32_t>(std::lround(100.0 * scale_))};
  }
  int currentMode() const { return static_cast<int>(reg_->Get(kMode)->GetPlain()); }

  void stopTimer() {
    if (!stop_) return;
    auto stop = std::move(stop_);
    stop_ = nullptr;
    stop();
    stop();  // a second stop must do nothing
  }

  void tick() {
    ++ticks_;
    if (currentMode() == quiet) return;
    if (trail_.size() > 64) trail_.clear();
    (void)ctx_.Parameters.BeginEdit(kValue);
    trail_.push_back(ticks_);
    (void)ctx_.Parameters.PerformEdit(kValue, (ticks_ % 100) / 100.0);
    trail_.push_back(ticks_);
    (void)ctx_.Parameters.EndEdit(kValue);
    trail_.push_back(ticks_);
  }

  ed::EditorContext ctx_;
  norvan::param::Registry* reg_;
  ed::EditorSize size_{200, 100};
  float scale_ = 1;
  bool attached_ = false;
  ed::StopTimer stop_;
  int ticks_ = 0;
  std::vector<int> trail_;
};

class probeProcessor final : public norvan::framework::Processor,
                             public norvan::framework::EditorProvider,
                             public norvan::framework::AutomationParameterProcessor {
 public:
  probeProcessor() : buses_(norvan::bus::Stereo()), registry_(norvan::param::NewRegistry()) {
    (void)registry_->Add({
        norvan::param::New(kValue, "Value").Range(0, 1).Build(),
        norvan::param::Choice(kMode, "Mode", {{normal, "Normal"}, {failAttach, "Fail attach"}, {noSize, "No size"}, {quiet, "Quiet"}})
            .Build(),
    });
  }
  norvan::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  norvan::param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  norvan::Result<> Initialize(double, int32_t) override { return {}; }
  norvan::Result<> SetActive(bool) override { return {}; }
  void ProcessAudio(norvan::process::Context* ctx) override {
    for (auto& channel : ctx->Output) std::fill(channel.begin(), channel.end(), 0.0f);
    if (!ctx->Output.empty()) {
      auto& out = ctx->Output[0];
      std::fill(out.begin(), out.end(), static_cast<float>(automated_.load()));
    }
  }
  void AutomationParameterChanged(uint32_t id, double) override {
    if (id == kValue) automated_.fetch_add(1);
  }

  std::unique_ptr<ed::EditorView> CreateEditor(const ed::EditorContext& ctx) override {
    return std::make_unique<probeEditor>(ctx, registry_.get());
  }

 private:
  norvan::bus::Configuration buses_;
  std::unique_ptr<norvan::param::Registry> registry_;
  std::atomic<int> automated_{0};
};

class probePlugin final : public norvan::framework::Plugin {
 public:
  std::unique_ptr<norvan::framework::Processor> CreateProcessor() override {
    return std::make_unique<probeProcessor>();
  }
  norvan::framework::Info GetInfo() const override {
    return {"com.kelvane.test.viewprobe", "View Probe", "1.0.0", "Kelvane Project", "Fx"};
  }
};

}  // namespace

extern "C" void NorvanModuleInit(void) {
  norvan::framework::Product{"View Probe", {"Kelvane Project", "", ""}, {std::make_shared<probePlugin>()}}
      .MustRegister();
}
