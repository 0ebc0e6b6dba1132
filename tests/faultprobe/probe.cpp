// A test-only module whose processor throws from every hook once armed, so a
// test can reach the fault barrier of each entry handler through a real
// bundle. Never part of the shipped Thrumbo module.
//
// Class "Fault Probe": parameter 0 ("Arm") arms the instance when set above
// 0.5; from then on every processor hook, its custom state and its host-call
// observer throw. Class "Fault Probe Create": CreateProcessor throws.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "internal/product/product.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/cbridge/cbridge.h"

namespace {

namespace fw = norvan::framework;

class probeProcessor final : public fw::Processor,
                             public fw::HostCallObserver,
                             public fw::StatefulProcessor,
                             public fw::TerminatingProcessor {
 public:
  probeProcessor() : buses_(norvan::bus::Stereo()) {
    arm_ = norvan::param::New(0, "Arm").Range(0, 1).Build();
    (void)registry_.Add({arm_});
  }

  norvan::bus::Configuration* GetBuses() override { return hook("GetBuses"), &buses_; }
  int32_t GetLatencySamples() override { return hook("GetLatencySamples"), 0; }
  norvan::param::Registry* GetParameters() override { return &registry_; }
  int32_t GetTailSamples() override { return hook("GetTailSamples"), 0; }
  norvan::Result<> Initialize(double, int32_t) override { return hook("Initialize"), norvan::Result<>{}; }
  void ProcessAudio(norvan::process::Context*) override { hook("ProcessAudio"); }
  norvan::Result<> SetActive(bool) override { return hook("SetActive"), norvan::Result<>{}; }
  norvan::Result<> Terminate() override { return hook("Terminate"), norvan::Result<>{}; }
  norvan::Result<> LoadCustomState(norvan::vst3::Reader&) override {
    return hook("LoadCustomState"), norvan::Result<>{};
  }
  norvan::Result<> SaveCustomState(norvan::vst3::Writer&) override {
    return hook("SaveCustomState"), norvan::Result<>{};
  }
  void ObserveHostCall(const fw::HostCall& call) override { hook(std::string(call.Method)); }

 private:
  void hook(const std::string& where) {
    if (arm_->GetNormalized() > 0.5) throw std::runtime_error("probe fault in " + where);
  }

  norvan::bus::Configuration buses_;
  norvan::param::Registry registry_;
  std::shared_ptr<norvan::param::Parameter> arm_;
};

class probePlugin final : public fw::Plugin {
 public:
  std::unique_ptr<fw::Processor> CreateProcessor() override { return std::make_unique<probeProcessor>(); }
  fw::Info GetInfo() const override { return {"dev.norvan.test.faultprobe", "Fault Probe", "1", "Norvan", "Fx"}; }
};

class failingCreatePlugin final : public fw::Plugin {
 public:
  std::unique_ptr<fw::Processor> CreateProcessor() override { throw std::runtime_error("probe fault in CreateProcessor"); }
  fw::Info GetInfo() const override {
    return {"dev.norvan.test.faultprobe.create", "Fault Probe Create", "1", "Norvan", "Fx"};
  }
};

}  // namespace

extern "C" void NorvanModuleInit(void) {
  fw::Product{"Fault Probe",
              {"Norvan", "", ""},
              {std::make_shared<probePlugin>(), std::make_shared<failingCreatePlugin>()}}
      .MustRegister();
}
