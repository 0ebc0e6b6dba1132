// componentImpl: one plug-in instance, the VST3 component, audio processor
// and edit controller at once, wrapping one framework::Processor; and
// componentWrapper, the record the component registry holds for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

#include "include/vst3/audio_processor.h"
#include "include/vst3/edit_controller.h"
#include "pkg/base/error.h"
#include "pkg/base/reclaim.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/framework/process/context.h"
#include "pkg/framework/process/driver.h"
#include "pkg/plugin/editor_parameters.h"
#include "pkg/plugin/handler.h"
#include "pkg/plugin/programs.h"
#include "pkg/plugin/services.h"
#include "pkg/plugin/state_entry.h"

namespace norvan::plugin {

// Framework copies of host records.
struct BusInfo {
  int32_t MediaType = 0;
  int32_t Direction = 0;
  int32_t ChannelCount = 0;
  std::string Name;
  int32_t BusType = 0;
  uint32_t Flags = 0;
};

struct ProcessSetup {
  int32_t ProcessMode = 0;
  int32_t SymbolicSampleSize = 0;
  int32_t MaxSamplesPerBlock = 0;
  double SampleRate = 0;
};

struct componentWrapper;

class componentImpl {
 public:
  // `programs` is the processor's factory-program state, or null.
  componentImpl(std::unique_ptr<framework::Processor> processor, std::unique_ptr<programs::FactoryPrograms> programs);
  componentImpl(const componentImpl&) = delete;
  componentImpl& operator=(const componentImpl&) = delete;

  // Life cycle.
  Result<> Initialize();
  Result<> Terminate();
  Result<> SetIOMode(int32_t mode);
  Result<> SetActive(bool active);

  // Buses.
  int32_t GetBusCount(int32_t mediaType, int32_t direction);
  Result<BusInfo> GetBusInfo(int32_t mediaType, int32_t direction, int32_t index);
  Result<> ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state);
  Result<uint64_t> GetBusArrangement(int32_t direction, int32_t index);
  Result<> SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs);

  // Processing setup.
  Result<> CanProcessSampleSize(int32_t symbolicSampleSize);
  uint32_t GetLatencySamples();
  uint32_t GetTailSamples();
  framework::ClassID GetControllerClassID() const { return {}; }
  // A null setup fails; otherwise builds and publishes a new process context.
  Result<> SetupProcessing(const ProcessSetup* setup);
  Result<> SetProcessing(bool state);
  // One host block on the audio thread: never allocates and takes no lock of
  // the instance; parameter lookups take their registry's shared lock.
  Result<> Process(const ProcessData* data);

  // The controller's parameter services over this instance.
  const controller::Services& Services() const { return services_; }
  // What the state paths need; `handler` is the instance's component handler.
  controller::StateTarget StateTarget(const controller::HandlerSlot* handler) const {
    return {processor_.get(), programs_.get(), handler};
  }
  programs::FactoryPrograms* programs() const { return programs_.get(); }
  // The bus configuration the host's queries see.
  bus::Configuration* buses();

  // Reports a host call to the processor's observer, if it has one.
  void traceHostCall(std::string_view method, int64_t a = 0, int64_t b = 0, int64_t d = 0, double value = 0);

  framework::Processor* processor() const { return processor_.get(); }
  framework::HostCallObserver* hostCallObserver() const { return hostCallObserver_; }

  // What the process driver reads on the audio thread, each atomically.
  // A context view stays valid while it lives, even if setupProcessing
  // publishes a new context meanwhile.
  reclaim::Cell<process::Context>::View LoadContext() const { return processCtx_.Read(); }
  double SampleRate() const;
  bool Processing() const { return processing_.load(std::memory_order_acquire); }

  // State visible to tests and to the next stages of the framework.
  int32_t maxBlockSize() const { return maxBlockSize_; }
  bool active() const { return active_; }
  bool terminated() const { return terminated_; }
  // The first event output bus as of the last setupProcessing, and the room
  // for output events it asked for (0 without such a bus).
  const std::optional<bus::Info>& noteOutputBus() const { return noteOutputBus_; }
  int outputEventCapacity() const { return outputEventCapacity_; }

  componentWrapper* wrapper = nullptr;  // back-pointer to the instance record


 private:
  std::unique_ptr<framework::Processor> processor_;
  std::unique_ptr<programs::FactoryPrograms> programs_;
  framework::HostCallObserver* hostCallObserver_ = nullptr;
  controller::Services services_;
  process::Driver driver_;
  reclaim::Cell<process::Context> processCtx_;
  // Fetched at Initialize; atomic so that bus queries on another thread see
  // either no configuration or the whole one.
  std::atomic<bus::Configuration*> busConfig_{nullptr};
  std::atomic<uint64_t> sampleRateBits_{0};
  std::atomic<bool> processing_{false};
  int32_t maxBlockSize_ = 8192;
  bool active_ = false;
  bool terminated_ = false;
  // Serialises SetActive, SetupProcessing and Terminate. Never taken on the audio thread.
  std::mutex mu_;
  std::optional<bus::Info> noteOutputBus_;
  int outputEventCapacity_ = 0;
};

// Builds an instance around the processor with a first process context of
// 8192 samples (change capacity 8192, no bus views).
std::unique_ptr<componentImpl> newComponent(std::unique_ptr<framework::Processor> processor,
                                            std::unique_ptr<programs::FactoryPrograms> programs = nullptr);

// The per-instance record the component registry holds. It is also what an
// editor edits through (EditorParameters).
struct componentWrapper final : controller::EditTarget {
  std::unique_ptr<componentImpl> component;
  void* handle = nullptr;  // the C component object
  uintptr_t id = 0;
  // The host's component handler, one reference held; its lock guards only
  // the pointer and is never held across a host call.
  controller::HandlerSlot handler;

  void notifyLatencyChanged() const { handler.NotifyLatencyChanged(); }
  // The handler-level trace with one integer argument.
  void traceHostCall(std::string_view method, int64_t argument);
  controller::EditorParameters Parameters() { return controller::EditorParameters{this}; }

  param::Registry* EditRegistry() override;
  Result<> EditSetParamNormalized(uint32_t paramID, double normalized) override;
  const controller::HandlerSlot& EditHandler() override { return handler; }
};

}  // namespace norvan::plugin
