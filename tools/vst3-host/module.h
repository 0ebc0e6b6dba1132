// Loading a VST3 module and talking to its factory and instances the way a
// host does. Objects that point into the module keep it loaded: the module
// is exited and unloaded only after the last of them is gone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/base/error.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/ptr.h"

namespace vst3host {

using norvan::Error;
using norvan::Result;

// The shared library inside a bundle: "<dir>/X.vst3" resolves to
// "<dir>/X.vst3/Contents/x86_64-linux/X.so"; a path to a file is used as is.
Result<std::string> ResolveModulePath(std::string_view bundleOrLibrary);

class Factory;

class Module : public std::enable_shared_from_this<Module> {
 public:
  struct Options {
    bool callEntry = true;  // call ModuleEntry right after loading
    // dlclose when the last holder is gone. Under a sanitizer the module
    // stays mapped: its globals must stay visible to the leak checker (or
    // everything they own reads as leaked) and its frames symbolized.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    bool unload = false;
#else
    bool unload = true;
#endif
  };
  // dlopen the module and call ModuleEntry. Fails when the file cannot be
  // loaded, one of the three module functions is missing or ModuleEntry
  // returns false.
  static Result<std::shared_ptr<Module>> Load(std::string_view path);
  static Result<std::shared_ptr<Module>> Load(std::string_view path, Options options);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const { return path_; }
  void* Handle() const { return handle_; }
  void* Symbol(const char* name) const;

  // The module functions themselves, for tests of their contract.
  bool Entry();
  bool Exit();
  // One call of GetPluginFactory: the caller owns the reference returned.
  IPluginFactory* RawGetPluginFactory();

  // A factory wrapper holding one reference.
  Result<Factory> GetFactory();

 private:
  Module() = default;
  std::string path_;
  void* handle_ = nullptr;
  Options options_;
  bool entered_ = false;
  ModuleEntryFunc entry_ = nullptr;
  ModuleExitFunc exit_ = nullptr;
  GetFactoryProc getFactory_ = nullptr;
};

struct FactoryInfo {
  std::string vendor, url, email;
  int32_t flags = 0;
};

struct ClassInfo {
  std::array<uint8_t, 16> cid{};
  int32_t cardinality = 0;
  std::string category;
  std::string name;
};

class Instance;

class Factory {
 public:
  Factory(std::shared_ptr<Module> module, Ptr<IPluginFactory> factory)
      : module_(std::move(module)), factory_(std::move(factory)) {}

  IPluginFactory* get() const { return factory_.get(); }
  const std::shared_ptr<Module>& module() const { return module_; }

  Result<FactoryInfo> Info() const;
  int32_t CountClasses() const;
  Result<ClassInfo> GetClassInfo(int32_t index) const;
  Result<std::vector<ClassInfo>> Classes() const;
  // createInstance as the host calls it; `*obj` receives the new reference.
  tresult CreateRaw(const uint8_t* cid, const char* iid, void** obj) const;
  // An instance of `cid` (as IComponent) with its other interfaces queried.
  Result<Instance> CreateInstance(const std::array<uint8_t, 16>& cid) const;

 private:
  std::shared_ptr<Module> module_;  // first: destroyed last
  Ptr<IPluginFactory> factory_;
};

// A speaker arrangement has one bit per speaker: no bus has more channels.
constexpr int32_t kMostBusChannels = 64;

struct Bus {
  MediaType mediaType = 0;
  BusDirection direction = 0;
  int32_t channelCount = 0;
  std::string name;
  BusType busType = 0;
  uint32_t flags = 0;
};

struct Parameter {
  ParamID id = 0;
  std::string title, shortTitle, units;
  int32_t stepCount = 0;
  double defaultNormalizedValue = 0;
  UnitID unitId = 0;
  int32_t flags = 0;
};

// Failure of a host call: the method name and the result code, with the
// text "<method>: <result name>".
Error CallError(std::string_view method, tresult r);
// The result code of a CallError chain, if any.
std::optional<tresult> CallResult(const Error& e);

// One plug-in instance: its component with the audio processor and edit
// controller queried from it (and unit info and MIDI mapping when offered).
// Tracks the life-cycle state so that closing goes back in host order.
class Instance {
 public:
  Instance(std::shared_ptr<Module> module, Ptr<IComponent> component);
  Instance(Instance&& o) noexcept;
  Instance& operator=(Instance&& o) noexcept;
  ~Instance();

  const Ptr<IComponent>& component() const { return component_; }
  const Ptr<IAudioProcessor>& processor() const { return processor_; }
  const Ptr<IEditController>& controller() const { return controller_; }
  const Ptr<IUnitInfo>& units() const { return units_; }
  const Ptr<IMidiMapping>& midi() const { return midi_; }
  HostApplication& host() { return *host_; }

  // Life cycle, in host order. Each returns the call's failure as an Error.
  Result<void> Initialize();
  Result<void> Initialize(FUnknown* context);
  Result<void> Terminate();
  Result<void> SetupProcessing(double sampleRate, int32_t maxBlock, int32_t mode = kRealtime,
                               int32_t sampleSize = kSample32);
  Result<void> SetActive(bool state);
  Result<void> SetProcessing(bool state);
  // setupProcessing, setActive(true), setProcessing(true).
  Result<void> Start(double sampleRate, int32_t maxBlock);
  // setProcessing(false) and setActive(false) for what was started.
  void Stop();
  // Stop, terminate and release every interface, in host order.
  void Close();
  bool Initialized() const { return initialized_; }
  bool Active() const { return active_; }
  bool Processing() const { return processing_; }

  // Buses.
  int32_t BusCount(MediaType type, BusDirection dir) const;
  Result<Bus> GetBusInfo(MediaType type, BusDirection dir, int32_t index) const;
  std::vector<Bus> Buses(MediaType type, BusDirection dir) const;
  // The channel count of every audio bus of `dir` in bus order, for process
  // buffers. Fails when a bus cannot be described or reports a count that no
  // speaker arrangement has (below 0 or above kMostBusChannels): buffers are
  // allocated for what the plug-in says.
  Result<std::vector<int32_t>> AudioChannels(BusDirection dir) const;
  Result<SpeakerArrangement> GetBusArrangement(BusDirection dir, int32_t index) const;
  tresult SetBusArrangements(std::vector<SpeakerArrangement> inputs, std::vector<SpeakerArrangement> outputs) const;
  tresult ActivateBus(MediaType type, BusDirection dir, int32_t index, bool state) const;
  tresult CanProcessSampleSize(int32_t size) const;
  uint32_t LatencySamples() const;
  uint32_t TailSamples() const;
  tresult Process(ProcessData& data) const;

  // Controller.
  int32_t ParameterCount() const;
  Result<Parameter> GetParameterInfo(int32_t index) const;
  Result<std::vector<Parameter>> Parameters() const;
  Result<std::string> ParamStringByValue(ParamID id, double normalized) const;
  Result<double> ParamValueByString(ParamID id, std::string_view text) const;
  double NormalizedToPlain(ParamID id, double normalized) const;
  double PlainToNormalized(ParamID id, double plain) const;
  double ParamNormalized(ParamID id) const;
  tresult SetParamNormalized(ParamID id, double value) const;
  tresult SetComponentHandler(IComponentHandler* handler) const;

  // State through the component (getState/setState) and the controller
  // (getState/setState/setComponentState), over a well-behaved memory
  // stream. For misbehaving streams call the interfaces directly.
  Result<std::vector<uint8_t>> GetState() const;
  Result<void> SetState(const std::vector<uint8_t>& bytes) const;
  Result<std::vector<uint8_t>> GetControllerState() const;
  Result<void> SetControllerState(const std::vector<uint8_t>& bytes) const;
  Result<void> SetComponentState(const std::vector<uint8_t>& bytes) const;

  // createView on the controller; empty when the plug-in returns null.
  Ptr<IPlugView> CreateView(const char* name) const;

  // Units and program lists, when the instance offers IUnitInfo.
  struct ProgramList {
    ProgramListID id = 0;
    std::string name;
    std::vector<std::string> programs;
  };
  Result<std::vector<ProgramList>> ProgramLists() const;

 private:
  std::shared_ptr<Module> module_;  // first: destroyed last
  Ref<HostApplication> host_;
  Ptr<IComponent> component_;
  Ptr<IAudioProcessor> processor_;
  Ptr<IEditController> controller_;
  Ptr<IUnitInfo> units_;
  Ptr<IMidiMapping> midi_;
  bool initialized_ = false;
  bool active_ = false;
  bool processing_ = false;
};

// Real buffers for a processing block: one float array per channel of each
// bus, the host's AudioBusBuffers records, parameter changes, input and
// output events and a transport context, tied together in one ProcessData.
class AudioBlock {
 public:
  AudioBlock(std::vector<int32_t> inputChannels, std::vector<int32_t> outputChannels, int32_t maxSamples);
  AudioBlock(const AudioBlock&) = delete;
  AudioBlock& operator=(const AudioBlock&) = delete;

  float* In(int bus, int channel) { return inputs_[bus][channel].data(); }
  float* Out(int bus, int channel) { return outputs_[bus][channel].data(); }
  int32_t MaxSamples() const { return maxSamples_; }
  // Sets every sample of every input channel with f(channel, sample).
  template <class F>
  void FillInputs(F f) {
    for (auto& bus : inputs_) {
      for (size_t c = 0; c < bus.size(); ++c) {
        for (int32_t i = 0; i < maxSamples_; ++i) bus[c][i] = f(static_cast<int>(c), i);
      }
    }
  }
  void FillOutputs(float value);

  ParameterChanges& InputChanges() { return *inChanges_; }
  ParameterChanges& OutputChanges() { return *outChanges_; }
  EventList& InputEvents() { return *inEvents_; }
  EventList& OutputEvents() { return *outEvents_; }
  ProcessContext& Context() { return context_; }

  // The ProcessData for `numSamples` with everything attached; the
  // pointers stay valid until the next call or the block's end. Fields may
  // be changed afterwards to model a misbehaving host.
  ProcessData& Data(int32_t numSamples);

 private:
  int32_t maxSamples_;
  std::vector<std::vector<std::vector<float>>> inputs_, outputs_;
  std::vector<std::vector<float*>> inPtrs_, outPtrs_;
  std::vector<AudioBusBuffers> inBuses_, outBuses_;
  Ref<ParameterChanges> inChanges_, outChanges_;
  Ref<EventList> inEvents_, outEvents_;
  ProcessContext context_{};
  ProcessData data_{};
};

// What most hosts and tests start from: the bundle loaded, an instance of
// its first class created and initialized.
Result<Instance> OpenFirstInstance(std::string_view path);

}  // namespace vst3host
