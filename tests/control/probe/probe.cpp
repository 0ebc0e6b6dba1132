// A test-only plug-in with three factory programs, to watch from outside
// when and where a program is applied. It is never part of the shipped
// bundle.
//
// Output channel 0 carries, per sample, the program parameter's plain value
// as ProcessAudio saw it; output channel 1 carries in the last two samples of
// each piece (so of each block) the number of programs applied so far and the
// number applied while ProcessAudio was running (which must stay 0).
//
// Parameter 1 carries texts longer than the host's 128-unit fields, with a
// character outside the basic plane where the cut falls.
//
// Its latency is set from the controller: storing Level (ID 0) makes the
// latency round(100 × Level) samples and reports the change to the host; the
// custom state carries the latency as one byte.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "internal/product/product.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/programs.h"
#include "pkg/plugin/cbridge/cbridge.h"

namespace {

constexpr uint32_t kProgramParam = 100;
const std::string kGuitar = "\xF0\x9F\x8E\xB8";  // U+1F3B8: two UTF-16 units

class probeProcessor final : public norvan::framework::Processor,
                             public norvan::framework::FactoryProgramProvider,
                             public norvan::framework::LatencyChangeProcessor,
                             public norvan::framework::ControllerParameterProcessor,
                             public norvan::framework::StatefulProcessor {
 public:
  probeProcessor() : buses_(norvan::bus::Stereo()), registry_(norvan::param::NewRegistry()) {
    (void)registry_->Add({
        norvan::param::New(0, "Level").Range(0, 1).Build(),
        norvan::param::Choice(1, std::string(126, 'a') + kGuitar + "tail",
                              {{0, std::string(200, 'x'), {std::string(128, 'k')}},
                               {1, std::string(126, 'b') + kGuitar, {}}})
            .Unit(std::string(125, 'u') + kGuitar)
            .Build(),
    });
  }
  norvan::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return latency_.load(); }
  norvan::param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  norvan::Result<> Initialize(double, int32_t) override { return {}; }
  norvan::Result<> SetActive(bool) override { return {}; }

  void ProcessAudio(norvan::process::Context* ctx) override {
    inProcess_.store(true);
    if (ctx->Output.size() == 2) {
      const float program = static_cast<float>(registry_->Get(kProgramParam)->GetPlain());
      auto& out0 = ctx->Output[0];
      auto& out1 = ctx->Output[1];
      std::fill(out0.begin(), out0.end(), program);
      std::fill(out1.begin(), out1.end(), 0.0f);
      if (out1.size() >= 2) {
        out1[out1.size() - 2] = static_cast<float>(applied_.load());
        out1[out1.size() - 1] = static_cast<float>(appliedDuringProcess_.load());
      }
    }
    inProcess_.store(false);
  }

  void ApplyFactoryProgram(int32_t) override {
    if (inProcess_.load()) appliedDuringProcess_.fetch_add(1);
    // Slow on purpose, so that overlapping with a block would be caught.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (inProcess_.load()) appliedDuringProcess_.fetch_add(1);
    applied_.fetch_add(1);
  }
  void SetLatencyChangeNotifier(std::function<void()> notify) override { notify_ = std::move(notify); }
  void ControllerParameterChanged(uint32_t id, double normalized) override {
    if (id != 0) return;
    latency_.store(static_cast<int32_t>(std::lround(normalized * 100)));
    if (notify_) notify_();
  }
  norvan::Result<> SaveCustomState(norvan::vst3::Writer& w) override {
    const uint8_t b = static_cast<uint8_t>(latency_.load());
    return norvan::vst3::WriteAll(w, {&b, 1});
  }
  norvan::Result<> LoadCustomState(norvan::vst3::Reader& r) override {
    uint8_t b = 0;
    if (auto ok = norvan::vst3::ReadFull(r, {&b, 1}); !ok) return ok;
    latency_.store(b);
    return {};
  }

  norvan::programs::FactoryProgramList FactoryPrograms() override {
    return {4, "Probe Programs", kProgramParam, {"Low", "Mid", "High"}, 0};
  }

 private:
  norvan::bus::Configuration buses_;
  std::unique_ptr<norvan::param::Registry> registry_;
  std::function<void()> notify_;
  std::atomic<int32_t> latency_{0};
  std::atomic<bool> inProcess_{false};
  std::atomic<int> applied_{0};
  std::atomic<int> appliedDuringProcess_{0};
};

class probePlugin final : public norvan::framework::Plugin {
 public:
  std::unique_ptr<norvan::framework::Processor> CreateProcessor() override {
    return std::make_unique<probeProcessor>();
  }
  norvan::framework::Info GetInfo() const override {
    return {"com.kelvane.test.programprobe", "Program Probe", "1.0.0", "Kelvane Project", "Fx"};
  }
};

}  // namespace

extern "C" void NorvanModuleInit(void) {
  norvan::framework::Product{"Program Probe", {"Kelvane Project", "", ""}, {std::make_shared<probePlugin>()}}
      .MustRegister();
}
