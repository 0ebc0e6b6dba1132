// Entry handlers: the framework side of every host method (see entry.h).
#include "pkg/plugin/entry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bridge/bridge.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/plugin/component.h"
#include "pkg/plugin/editor_bridge.h"
#include "pkg/plugin/guard.h"
#include "pkg/plugin/handles.h"
#include "pkg/plugin/registry.h"
#include "pkg/framework/controller/utf16.h"
#include "pkg/midi/midi.h"

using norvan::plugin::CheckPtr;
using norvan::plugin::componentImpl;
using norvan::plugin::getComponent;
using norvan::plugin::Guard;
using norvan::plugin::GuardVoid;
namespace fw = norvan::framework;

namespace {

tresult status(const norvan::Result<>& r) { return r ? kResultOk : kResultFalse; }

}  // namespace

// ---- factory ----

void GetFactoryInfo(PFactoryInfo* info) noexcept {
  GuardVoid("GetFactoryInfo", [&] {
    const fw::FactoryInfo fi = fw::GetFactoryInfo();
    PFactoryInfo* out = CheckPtr(info);
    fw::copyStringToChar8(out->vendor, sizeof out->vendor, fi.Vendor);
    fw::copyStringToChar8(out->url, sizeof out->url, fi.URL);
    fw::copyStringToChar8(out->email, sizeof out->email, fi.Email);
    out->flags = kUnicode;
  });
}

int32_t CountClasses() noexcept {
  return Guard("CountClasses", int32_t{0}, [] {
    auto classes = fw::Classes();
    return classes ? static_cast<int32_t>(classes->size()) : 0;
  });
}

tresult GetClassInfo(int32_t index, PClassInfo* info) noexcept {
  return Guard("GetClassInfo", tresult{kResultFalse}, [&]() -> tresult {
    PClassInfo* out = CheckPtr(info);
    std::memset(out, 0, sizeof *out);
    auto classes = fw::Classes();
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) return kResultFalse;
    const fw::factoryClass& c = (*classes)[static_cast<size_t>(index)];
    std::memcpy(out->cid, c.cid.data(), sizeof out->cid);
    out->cardinality = kManyInstances;
    fw::copyStringToChar8(out->category, sizeof out->category, kVstAudioEffectClass);
    fw::copyStringToChar8(out->name, sizeof out->name, c.name);
    return kResultOk;
  });
}

void* CreateInstance(const char* cid) noexcept {
  return Guard("CreateInstance", static_cast<void*>(nullptr), [&]() -> void* {
    auto classes = fw::Classes();
    if (!classes) return nullptr;
    const unsigned char* want = reinterpret_cast<const unsigned char*>(CheckPtr(cid));
    const fw::factoryClass* match = nullptr;
    for (const auto& c : *classes) {
      if (std::memcmp(c.cid.data(), want, 16) == 0) {
        match = &c;
        break;
      }
    }
    if (!match) return nullptr;
    std::unique_ptr<fw::Processor> processor = match->plugin->CreateProcessor();
    if (!processor) return nullptr;
    std::unique_ptr<norvan::programs::FactoryPrograms> programs;
    if (auto* provider = dynamic_cast<fw::FactoryProgramProvider*>(processor.get())) {
      auto built = norvan::programs::FactoryPrograms::New(*provider, processor->GetParameters());
      if (!built) {
        std::fprintf(stderr, "norvan: %s\n", built.error().Text().c_str());
        return nullptr;
      }
      programs = std::move(*built);
    }
    auto instance = norvan::plugin::newComponent(std::move(processor), std::move(programs));
    auto wrapper = std::make_unique<norvan::plugin::componentWrapper>();
    norvan::plugin::componentWrapper* w = wrapper.get();
    if (auto* l = dynamic_cast<fw::LatencyChangeProcessor*>(instance->processor()))
      l->SetLatencyChangeNotifier([w] { w->notifyLatencyChanged(); });
    instance->wrapper = w;
    w->component = std::move(instance);
    const uintptr_t id = norvan::plugin::registerComponent(wrapper.release());
    void* handle = createComponent(id, &norvanEntryHandlers);
    if (!handle) {
      norvan::plugin::retireComponent(norvan::plugin::unregisterComponent(id));
      return nullptr;
    }
    w->handle = handle;
    return handle;
  });
}

void ReleaseComponent(NorvanInstanceID id) noexcept {
  GuardVoid("ReleaseComponent", [&] {
    if (id == 0) return;
    norvan::plugin::componentWrapper* w = norvan::plugin::unregisterComponent(id);
    if (!w) return;
    // Whatever Terminate does, the handler reference is dropped and the
    // wrapper is freed once no lookup can still hold it.
    struct finish {
      norvan::plugin::componentWrapper* w;
      ~finish() {
        w->handler.Clear();
        norvan::plugin::retireComponent(w);
      }
    } done{w};
    if (auto r = w->component->Terminate(); !r)
      std::fprintf(stderr, "norvan: terminate component on final release: %s\n", r.error().Text().c_str());
  });
}

// ---- IComponent ----

tresult ComponentInitialize(NorvanInstanceID id, FUnknown* context) noexcept {
  (void)context;  // the host context is not used
  return Guard("ComponentInitialize", tresult{kResultOk}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->Initialize());
  });
}

tresult ComponentTerminate(NorvanInstanceID id) noexcept {
  return Guard("ComponentTerminate", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->Terminate());
  });
}

tresult ComponentSetIoMode(NorvanInstanceID id, int32_t mode) noexcept {
  return Guard("ComponentSetIoMode", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->SetIOMode(mode));
  });
}

int32_t ComponentGetBusCount(NorvanInstanceID id, int32_t type, int32_t dir) noexcept {
  return Guard("ComponentGetBusCount", int32_t{0}, [&]() -> int32_t {
    auto c = getComponent(id);
    if (!c) return 0;
    return c->component->GetBusCount(type, dir);
  });
}

tresult ComponentGetBusInfo(NorvanInstanceID id, int32_t type, int32_t dir, int32_t index, BusInfo* bus) noexcept {
  return Guard("ComponentGetBusInfo", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    auto info = c->component->GetBusInfo(type, dir, index);
    if (!info) return kResultFalse;
    BusInfo* out = CheckPtr(bus);
    out->mediaType = info->MediaType;
    out->direction = info->Direction;
    out->channelCount = info->ChannelCount;
    norvan::controller::putUTF16(out->name, info->Name);
    out->busType = info->BusType;
    out->flags = info->Flags;
    return kResultOk;
  });
}

tresult ComponentActivateBus(NorvanInstanceID id, int32_t type, int32_t dir, int32_t index, TBool state) noexcept {
  return Guard("ComponentActivateBus", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->ActivateBus(type, dir, index, state != 0));
  });
}

tresult ComponentSetActive(NorvanInstanceID id, TBool state) noexcept {
  return Guard("ComponentSetActive", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->SetActive(state != 0));
  });
}

tresult ComponentSetState(NorvanInstanceID id, IBStream* state) noexcept {
  return Guard("ComponentSetState", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return norvan::controller::ComponentSetState(c->component->StateTarget(&c->handler), state);
  });
}

tresult ComponentGetState(NorvanInstanceID id, IBStream* state) noexcept {
  return Guard("ComponentGetState", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return norvan::controller::ComponentGetState(c->component->StateTarget(&c->handler), state);
  });
}

// ---- IAudioProcessor ----

tresult AudioSetBusArrangements(NorvanInstanceID id, SpeakerArrangement* inputs, int32_t numIns,
                                SpeakerArrangement* outputs, int32_t numOuts) noexcept {
  return Guard("AudioSetBusArrangements", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;
    std::span<const uint64_t> in(inputs, numIns > 0 ? static_cast<size_t>(numIns) : 0);
    std::span<const uint64_t> out(outputs, numOuts > 0 ? static_cast<size_t>(numOuts) : 0);
    return status(c->component->SetBusArrangements(in, out));
  });
}

tresult AudioGetBusArrangement(NorvanInstanceID id, int32_t dir, int32_t index, SpeakerArrangement* arr) noexcept {
  return Guard("AudioGetBusArrangement", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    auto a = c->component->GetBusArrangement(dir, index);
    if (!a) return kResultFalse;
    *CheckPtr(arr) = *a;
    return kResultOk;
  });
}

tresult AudioCanProcessSampleSize(NorvanInstanceID id, int32_t symbolicSampleSize) noexcept {
  return Guard("AudioCanProcessSampleSize", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->CanProcessSampleSize(symbolicSampleSize));
  });
}

uint32_t AudioGetLatencySamples(NorvanInstanceID id) noexcept {
  return Guard("AudioGetLatencySamples", uint32_t{0}, [&]() -> uint32_t {
    auto c = getComponent(id);
    if (!c) return 0;
    return c->component->GetLatencySamples();
  });
}

tresult AudioSetupProcessing(NorvanInstanceID id, ProcessSetup* setup) noexcept {
  return Guard("AudioSetupProcessing", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    const ProcessSetup* s = CheckPtr(setup);
    const norvan::plugin::ProcessSetup copy{s->processMode, s->symbolicSampleSize, s->maxSamplesPerBlock,
                                            s->sampleRate};
    return status(c->component->SetupProcessing(&copy));
  });
}

tresult AudioSetProcessing(NorvanInstanceID id, TBool state) noexcept {
  return Guard("AudioSetProcessing", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->SetProcessing(state != 0));
  });
}

tresult AudioProcess(NorvanInstanceID id, ProcessData* data) noexcept {
  return Guard("AudioProcess", tresult{kResultOk}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->Process(data));
  });
}

uint32_t AudioGetTailSamples(NorvanInstanceID id) noexcept {
  return Guard("AudioGetTailSamples", uint32_t{0}, [&]() -> uint32_t {
    auto c = getComponent(id);
    if (!c) return 0;
    return c->component->GetTailSamples();
  });
}

// ---- IEditController ----

tresult EditControllerSetComponentState(NorvanInstanceID id, IBStream* state) noexcept {
  return Guard("EditControllerSetComponentState", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return norvan::controller::EditControllerSetComponentState(c->component->StateTarget(&c->handler), state);
  });
}

tresult EditControllerSetState(NorvanInstanceID id, IBStream* state) noexcept {
  return Guard("EditControllerSetState", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return norvan::controller::EditControllerSetState(c->component->StateTarget(&c->handler), state);
  });
}

tresult EditControllerGetState(NorvanInstanceID id, IBStream* state) noexcept {
  return Guard("EditControllerGetState", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return norvan::controller::EditControllerGetState(c->component->StateTarget(&c->handler), state);
  });
}

int32_t EditControllerGetParameterCount(NorvanInstanceID id) noexcept {
  return Guard("EditControllerGetParameterCount", int32_t{0}, [&]() -> int32_t {
    auto c = getComponent(id);
    if (!c) return 0;
    return c->component->Services().GetParameterCount();
  });
}

tresult EditControllerGetParameterInfo(NorvanInstanceID id, int32_t index, ParameterInfo* info) noexcept {
  return Guard("EditControllerGetParameterInfo", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    auto p = c->component->Services().GetParameterInfo(index);
    if (!p) return kResultFalse;
    norvan::controller::CopyToHost(*p, *CheckPtr(info));
    return kResultOk;
  });
}

tresult EditControllerGetParamStringByValue(NorvanInstanceID id, ParamID pid, ParamValue value,
                                            TChar* string) noexcept {
  return Guard("EditControllerGetParamStringByValue", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return c->component->Services().HostStringByValue(pid, value, string);
  });
}

tresult EditControllerGetParamValueByString(NorvanInstanceID id, ParamID pid, TChar* string,
                                            ParamValue* value) noexcept {
  return Guard("EditControllerGetParamValueByString", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    double parsed = 0;
    const tresult r = c->component->Services().HostValueByString(pid, string, parsed);
    if (r != kResultOk) return r;
    *CheckPtr(value) = parsed;
    return kResultOk;
  });
}

ParamValue EditControllerNormalizedParamToPlain(NorvanInstanceID id, ParamID pid, ParamValue value) noexcept {
  return Guard("EditControllerNormalizedParamToPlain", ParamValue{0}, [&]() -> ParamValue {
    auto c = getComponent(id);
    if (!c) return value;
    return c->component->Services().NormalizedParamToPlain(pid, value);
  });
}

ParamValue EditControllerPlainParamToNormalized(NorvanInstanceID id, ParamID pid, ParamValue value) noexcept {
  return Guard("EditControllerPlainParamToNormalized", ParamValue{0}, [&]() -> ParamValue {
    auto c = getComponent(id);
    if (!c) return value;
    return c->component->Services().PlainParamToNormalized(pid, value);
  });
}

ParamValue EditControllerGetParamNormalized(NorvanInstanceID id, ParamID pid) noexcept {
  return Guard("EditControllerGetParamNormalized", ParamValue{0}, [&]() -> ParamValue {
    auto c = getComponent(id);
    if (!c) return 0;
    return c->component->Services().GetParamNormalized(pid);
  });
}

tresult EditControllerSetParamNormalized(NorvanInstanceID id, ParamID pid, ParamValue value) noexcept {
  return Guard("EditControllerSetParamNormalized", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return status(c->component->Services().SetParamNormalized(pid, value));
  });
}

tresult EditControllerSetComponentHandler(NorvanInstanceID id, IComponentHandler* handler) noexcept {
  return Guard("EditControllerSetComponentHandler", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    c->traceHostCall("IEditController.setComponentHandler", handler ? 1 : 0);
    c->handler.Set(handler);
    return kResultOk;
  });
}

uintptr_t EditControllerCreateView(NorvanInstanceID id, void* view, TBool* scalable) noexcept {
  return Guard("EditControllerCreateView", uintptr_t{0}, [&]() -> uintptr_t {
    auto c = getComponent(id);
    if (!c) return 0;
    c->traceHostCall("IEditController.createView", 0);
    return norvan::plugin::CreateEditorViewBridge(c.get(), view, scalable);
  });
}

// ---- IMidiMapping and IUnitInfo ----

int32_t HasMIDIControllerMapping(NorvanInstanceID id) noexcept {
  return Guard("HasMIDIControllerMapping", int32_t{0}, [&]() -> int32_t {
    auto c = getComponent(id);
    if (!c) return 0;
    return dynamic_cast<fw::MIDIControllerMapper*>(c->component->processor()) != nullptr ? 1 : 0;
  });
}

tresult GetMIDIControllerAssignment(NorvanInstanceID id, int32_t busIndex, int16_t channel, int16_t controller,
                                    ParamID* pid) noexcept {
  return Guard("GetMIDIControllerAssignment", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c) return kResultFalse;
    return norvan::midi::GetMIDIControllerAssignment(c->component->processor(), c->component->buses(), busIndex,
                                                     channel, controller, pid);
  });
}

int32_t FactoryProgramListCount(NorvanInstanceID id) noexcept {
  return Guard("FactoryProgramListCount", int32_t{0}, [&]() -> int32_t {
    auto c = getComponent(id);
    if (!c) return 0;
    return c->component->programs() ? 1 : 0;
  });
}

tresult FactoryProgramListInfo(NorvanInstanceID id, int32_t index, ProgramListInfo* info) noexcept {
  return Guard("FactoryProgramListInfo", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c || !c->component->programs() || index != 0) return kResultFalse;
    return c->component->programs()->FillListInfo(info);
  });
}

tresult FactoryProgramName(NorvanInstanceID id, int32_t listId, int32_t index, TChar* name) noexcept {
  return Guard("FactoryProgramName", tresult{kResultFalse}, [&]() -> tresult {
    auto c = getComponent(id);
    if (!c || !c->component->programs()) return kResultFalse;
    return c->component->programs()->FillProgramName(listId, index, name);
  });
}

// ---- IPlugView and ITimerHandler ----

using norvan::plugin::ViewFromHandle;

void PlugViewDestroy(uintptr_t handle) noexcept {
  GuardVoid("PlugViewDestroy", [&] {
    auto view = ViewFromHandle(handle);
    view->Destroy();
    norvan::plugin::RemoveHandle(handle);
  });
}

tresult PlugViewSupportsPlatform(uintptr_t handle, FIDString type) noexcept {
  return Guard("PlugViewSupportsPlatform", tresult{kResultFalse},
               [&] { return ViewFromHandle(handle)->SupportsPlatform(type); });
}

tresult PlugViewAttach(uintptr_t handle, void* parent, FIDString type) noexcept {
  return Guard("PlugViewAttach", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->Attach(parent, type); });
}

tresult PlugViewRemove(uintptr_t handle) noexcept {
  return Guard("PlugViewRemove", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->Remove(); });
}

tresult PlugViewWheel(uintptr_t handle, float distance) noexcept {
  return Guard("PlugViewWheel", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->Wheel(distance); });
}

tresult PlugViewKey(uintptr_t handle, int16_t key, int16_t keyCode, int16_t modifiers, TBool down) noexcept {
  return Guard("PlugViewKey", tresult{kResultFalse},
               [&] { return ViewFromHandle(handle)->Key(key, keyCode, modifiers, down != 0); });
}

tresult PlugViewGetSize(uintptr_t handle, ViewRect* rect) noexcept {
  return Guard("PlugViewGetSize", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->GetSize(rect); });
}

tresult PlugViewResize(uintptr_t handle, ViewRect* rect) noexcept {
  return Guard("PlugViewResize", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->Resize(rect); });
}

tresult PlugViewFocus(uintptr_t handle, TBool state) noexcept {
  return Guard("PlugViewFocus", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->Focus(state != 0); });
}

tresult PlugViewCanResize(uintptr_t handle) noexcept {
  return Guard("PlugViewCanResize", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->CanResize(); });
}

tresult PlugViewConstrainSize(uintptr_t handle, ViewRect* rect) noexcept {
  return Guard("PlugViewConstrainSize", tresult{kResultFalse},
               [&] { return ViewFromHandle(handle)->ConstrainSize(rect); });
}

tresult PlugViewScale(uintptr_t handle, float factor) noexcept {
  return Guard("PlugViewScale", tresult{kResultFalse}, [&] { return ViewFromHandle(handle)->Scale(factor); });
}

void PlugViewTimerTick(uintptr_t handle) noexcept {
  GuardVoid("PlugViewTimerTick", [&] {
    auto tick = norvan::plugin::TickFromHandle(handle);
    (*tick)();
  });
}

#define NORVAN_ENTRY_ADDRESS(result, name, params) &name,
extern "C" const NorvanEntryHandlers norvanEntryHandlers = {NORVAN_ENTRY_HANDLERS(NORVAN_ENTRY_ADDRESS)};
#undef NORVAN_ENTRY_ADDRESS
