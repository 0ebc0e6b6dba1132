// Entry handlers: the framework side of every host method (see entry.h).
#include "pkg/plugin/entry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bridge/bridge.h"
#include "pkg/base/fpenv.h"
#include "pkg/plugin/utf16.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/midi/midi.h"
#include "pkg/plugin/component.h"
#include "pkg/plugin/editor_bridge.h"
#include "pkg/plugin/guard.h"
#include "pkg/plugin/handles.h"
#include "pkg/plugin/registry.h"

using norvan::plugin::CheckPtr;
using norvan::plugin::componentImpl;
using norvan::plugin::getComponent;
using norvan::plugin::Guard;
using norvan::plugin::GuardVoid;
namespace fw = norvan::framework;

using norvan::plugin::componentWrapper;
using norvan::plugin::ViewBridge;

namespace {

// The error text is dropped here; the host sees only kResultFalse.
tresult status(const norvan::Result<>& r) { return r ? kResultOk : kResultFalse; }

// Zeroes every output channel of the block. Reads only what the host handed
// over, skipping what is missing. The silence flags are left as they are:
// no other block writes them, so flags raised here would stay on the host's
// records and mark its later blocks silent.
void silenceOutputs(ProcessData* data) noexcept {
  if (!data || !data->outputs || data->numOutputs <= 0 || data->numSamples <= 0) return;
  const size_t frames = static_cast<size_t>(data->numSamples);
  // Any sample size other than kSample64 counts as 32-bit. A block of 512 frames clears 2048 bytes
  // per channel in 32-bit and 4096 in 64-bit. Zero bytes are 0.0 in both formats, so memset is
  // enough.
  const size_t width = data->symbolicSampleSize == kSample64 ? sizeof(Sample64) : sizeof(Sample32);
  for (int32_t b = 0; b < data->numOutputs; ++b) {
    AudioBusBuffers& bus = data->outputs[b];
    void** channels = data->symbolicSampleSize == kSample64 ? reinterpret_cast<void**>(bus.channelBuffers64)
                                                            : reinterpret_cast<void**>(bus.channelBuffers32);
    if (!channels || bus.numChannels <= 0) continue;
    for (int32_t ch = 0; ch < bus.numChannels; ++ch)
      if (channels[ch]) std::memset(channels[ch], 0, frames * width);
  }
}

// Every handler has one of these shapes: a label for the panic line, the
// value it answers when a fault is caught and, for the instance handlers, the
// value for a missing instance. Each runs the body behind the fault barrier
// and in the plug-in's own floating-point environment, which the host's mode
// gets back on every way out.

template <class R, class Body>
R OnModule(const char* label, R fault, Body&& body) noexcept {
  // Declared before the guarded call and so destroyed after it, which keeps the plug-in's
  // floating-point mode in place while a fault is being handled too.
  const norvan::FloatEnvironment fp;
  return Guard(label, fault, std::forward<Body>(body));
}

// The shape for handlers that return nothing, where a fault has no value to answer with and simply
// ends the call.
template <class Body>
void OnModuleVoid(const char* label, Body&& body) noexcept {
  const norvan::FloatEnvironment fp;
  GuardVoid(label, std::forward<Body>(body));
}

// A missing instance (id 0, never issued, released) answers `missing`
// without a log line.
template <class R, class Body>
R OnInstance(const char* label, NorvanInstanceID id, R missing, R fault, Body&& body) noexcept {
  const norvan::FloatEnvironment fp;
  // The lookup runs inside the barrier as well, so a fault in getComponent also answers `fault`.
  return Guard(label, fault, [&]() -> R {
    // Held until the body has returned. ReleaseComponent relies on this: the wrapper is freed only
    // when no lookup holds it any more.
    auto c = getComponent(id);
    if (!c) return missing;
    return body(*c.get());
  });
}

// A removed or never-issued view handle is itself a fault.
template <class R, class Body>
R OnView(const char* label, uintptr_t handle, R fault, Body&& body) noexcept {
  const norvan::FloatEnvironment fp;
  // The temporary that ViewFromHandle returns lives until the end of the full expression, and so
  // through the whole body call.
  return Guard(label, fault, [&]() -> R { return body(*norvan::plugin::ViewFromHandle(handle)); });
}

// A host stream is called through its method table: a missing table, or a
// missing method that the call needs, is a null record from the host and so
// a fault of the handler, not a call through null. A null stream is left to
// the state handlers, which refuse it.
IBStream* readableStream(IBStream* s) {
  if (s == nullptr) return nullptr;
  // All the methods are checked before the state handler starts, because this function runs while
  // its arguments are evaluated. A broken table is therefore found before any state is read or
  // changed.
  const IBStreamVtbl* t = CheckPtr(s->lpVtbl);
  CheckPtr(t->read);
  CheckPtr(t->seek);
  CheckPtr(t->tell);
  return s;
}

IBStream* writableStream(IBStream* s) {
  if (s == nullptr) return nullptr;
  // Saving state needs only write, so a stream without seek or tell is accepted here.
  CheckPtr(CheckPtr(s->lpVtbl)->write);
  return s;
}

}  // namespace

// ---- factory ----

void GetFactoryInfo(PFactoryInfo* info) noexcept {
  OnModuleVoid("GetFactoryInfo", [&] {
    const fw::FactoryInfo fi = fw::GetFactoryInfo();
    PFactoryInfo* out = CheckPtr(info);
    // The size comes from the destination array itself, so each copy is bounded by its own field
    // and a change of a field's length needs no edit here.
    fw::copyStringToChar8(out->vendor, sizeof out->vendor, fi.Vendor);
    fw::copyStringToChar8(out->url, sizeof out->url, fi.URL);
    fw::copyStringToChar8(out->email, sizeof out->email, fi.Email);
    out->flags = kUnicode;
  });
}

int32_t CountClasses() noexcept {
  // No class list, an empty list and a fault all read as 0 classes.
  return OnModule("CountClasses", int32_t{0}, [] {
    auto classes = fw::Classes();
    return classes ? static_cast<int32_t>(classes->size()) : 0;
  });
}

tresult GetClassInfo(int32_t index, PClassInfo* info) noexcept {
  return OnModule("GetClassInfo", tresult{kResultFalse}, [&]() -> tresult {
    PClassInfo* out = CheckPtr(info);
    // Cleared before the index is examined, so a refused index leaves zeros and not the host's old
    // bytes. Fields not set below stay zero.
    std::memset(out, 0, sizeof *out);
    auto classes = fw::Classes();
    // With two classes, 0 and 1 are valid. The negative test comes first because the cast would
    // turn -1 into a huge size_t.
    if (!classes || index < 0 || static_cast<size_t>(index) >= classes->size()) return kResultFalse;
    const fw::factoryClass& c = (*classes)[static_cast<size_t>(index)];
    std::memcpy(out->cid, c.cid.data(), sizeof out->cid);
    out->cardinality = kManyInstances;
    // Every class is listed under this one category, whatever kind of processor it creates.
    fw::copyStringToChar8(out->category, sizeof out->category, kVstAudioEffectClass);
    fw::copyStringToChar8(out->name, sizeof out->name, c.name);
    return kResultOk;
  });
}

// Finds the class, creates its processor and optional programs, joins them in a wrapper, registers
// that and only then creates the C object. Until the wrapper is released to the registry, unique
// pointers free everything on an early return; after that the failure path has to unregister it.
void* CreateInstance(const char* cid) noexcept {
  return OnModule("CreateInstance", static_cast<void*>(nullptr), [&]() -> void* {
    auto classes = fw::Classes();
    if (!classes) return nullptr;
    const unsigned char* want = reinterpret_cast<const unsigned char*>(CheckPtr(cid));
    const fw::factoryClass* match = nullptr;
    for (const auto& c : *classes) {
      // The class ID is 16 raw bytes and may contain zeros, so it is compared as memory and not as
      // a string. If two classes share an ID, the first one wins.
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
      // A program list that cannot be built refuses the whole instance: the reason goes to stderr
      // and the host gets null, rather than a plug-in without its programs.
      if (!built) {
        std::fprintf(stderr, "norvan: %s\n", built.error().Text().c_str());
        return nullptr;
      }
      programs = std::move(*built);
    }
    // programs is null for a processor that provides none, and FactoryProgramListCount later
    // reports 0 for it.
    auto instance = norvan::plugin::newComponent(std::move(processor), std::move(programs));
    auto wrapper = std::make_unique<norvan::plugin::componentWrapper>();
    // A plain pointer for the steps after wrapper.release(), when the unique pointer is empty.
    norvan::plugin::componentWrapper* w = wrapper.get();
    // Optional for a processor. The notifier captures the plain wrapper pointer, which fits
    // because the wrapper holds the component and, through it, the processor that keeps the
    // function.
    if (auto* l = dynamic_cast<fw::LatencyChangeProcessor*>(instance->processor()))
      l->SetLatencyChangeNotifier([w] { w->notifyLatencyChanged(); });
    // The link back to the wrapper must be set before the next line, since the move leaves
    // instance empty.
    instance->wrapper = w;
    w->component = std::move(instance);
    // Registered before the C object is made, because createComponent needs the ID under which the
    // host's calls will look the wrapper up. Ownership passes to the registry here.
    const uintptr_t id = norvan::plugin::registerComponent(wrapper.release());
    void* handle = createComponent(id, &norvanEntryHandlers);
    if (!handle) {
      // unregisterComponent hands the wrapper back and retireComponent frees it, so a failed
      // creation leaves no entry behind.
      norvan::plugin::retireComponent(norvan::plugin::unregisterComponent(id));
      return nullptr;
    }
    w->handle = handle;
    return handle;
  });
}

void ReleaseComponent(NorvanInstanceID id) noexcept {
  OnModuleVoid("ReleaseComponent", [&] {
    if (id == 0) return;
    // Unregistered before Terminate, so calls that arrive from now on find no instance. A second
    // release with the same ID gets null and stops at the next line.
    norvan::plugin::componentWrapper* w = norvan::plugin::unregisterComponent(id);
    if (!w) return;
    // Whatever Terminate does, the handler reference is dropped and the
    // wrapper is freed once no lookup can still hold it.
    struct finish {
      norvan::plugin::componentWrapper* w;
      ~finish() {
        // Must come before retireComponent, which may free the wrapper and the handler slot inside
        // it.
        w->handler.Clear();
        norvan::plugin::retireComponent(w);
      }
    } done{w};
    // The host gets no result from a final release, so an error can only be logged. The instance
    // goes away regardless.
    if (auto r = w->component->Terminate(); !r)
      std::fprintf(stderr, "norvan: terminate component on final release: %s\n", r.error().Text().c_str());
  });
}

// ---- IComponent ----

tresult ComponentInitialize(NorvanInstanceID id, FUnknown* context) noexcept {
  (void)context;  // the host context is not used
  // A fault is an internal error, not success: the instance keeps nothing of
  // the attempt (the bus configuration is stored only once the processor
  // has initialized), so a later initialize may try again.
  return OnInstance("ComponentInitialize", id, tresult{kResultFalse}, tresult{kInternalError},
                    [&](componentWrapper& c) -> tresult { return status(c.component->Initialize()); });
}

tresult ComponentTerminate(NorvanInstanceID id) noexcept {
  // Unlike initialize, a fault here answers the same kResultFalse as a terminate that was refused.
  return OnInstance("ComponentTerminate", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult { return status(c.component->Terminate()); });
}

tresult ComponentSetIoMode(NorvanInstanceID id, int32_t mode) noexcept {
  return OnInstance("ComponentSetIoMode", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult { return status(c.component->SetIOMode(mode)); });
}

int32_t ComponentGetBusCount(NorvanInstanceID id, int32_t type, int32_t dir) noexcept {
  // A missing instance and a fault both answer 0, which the host reads as having no buses.
  return OnInstance("ComponentGetBusCount", id, int32_t{0}, int32_t{0},
                    [&](componentWrapper& c) -> int32_t { return c.component->GetBusCount(type, dir); });
}

tresult ComponentGetBusInfo(NorvanInstanceID id, int32_t type, int32_t dir, int32_t index, BusInfo* bus) noexcept {
  return OnInstance("ComponentGetBusInfo", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      auto info = c.component->GetBusInfo(type, dir, index);
                      if (!info) return kResultFalse;
                      // Checked only once the bus is known to exist. An unknown index is therefore
                      // an ordinary refusal even with a null record, and a refused call leaves the
                      // host's record unwritten.
                      BusInfo* out = CheckPtr(bus);
                      out->mediaType = info->MediaType;
                      out->direction = info->Direction;
                      out->channelCount = info->ChannelCount;
                      // The name is converted to UTF-16 for the host's fixed array; the other
                      // fields are copied as they are.
                      norvan::controller::putUTF16(out->name, info->Name);
                      out->busType = info->BusType;
                      out->flags = info->Flags;
                      return kResultOk;
                    });
}

tresult ComponentActivateBus(NorvanInstanceID id, int32_t type, int32_t dir, int32_t index, TBool state) noexcept {
  // TBool is a number, so any non-zero value counts as on: 2 activates the bus just as 1 does. The
  // other TBool arguments are read the same way.
  return OnInstance(
      "ComponentActivateBus", id, tresult{kResultFalse}, tresult{kResultFalse},
      [&](componentWrapper& c) -> tresult { return status(c.component->ActivateBus(type, dir, index, state != 0)); });
}

tresult ComponentSetActive(NorvanInstanceID id, TBool state) noexcept {
  return OnInstance("ComponentSetActive", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult { return status(c.component->SetActive(state != 0)); });
}

tresult ComponentSetState(NorvanInstanceID id, IBStream* state) noexcept {
  return OnInstance("ComponentSetState", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      // The qualified name is needed because the plain one is this handler itself.
                      // The same holds for the other state handlers.
                      return norvan::controller::ComponentSetState(c.component->StateTarget(&c.handler),
                                                                readableStream(state));
                    });
}

tresult ComponentGetState(NorvanInstanceID id, IBStream* state) noexcept {
  return OnInstance("ComponentGetState", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      // The stream is checked for writing here and for reading in the set
                      // handlers; mixing the two up would demand methods that the call does not
                      // use.
                      return norvan::controller::ComponentGetState(c.component->StateTarget(&c.handler),
                                                                writableStream(state));
                    });
}

// ---- IAudioProcessor ----

tresult AudioSetBusArrangements(NorvanInstanceID id, SpeakerArrangement* inputs, int32_t numIns,
                                SpeakerArrangement* outputs, int32_t numOuts) noexcept {
  return OnInstance("AudioSetBusArrangements", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      // A null array is accepted only with a count of 0. An instrument with no
                      // audio inputs may thus pass null and 0 for inputs, while null with a count
                      // of 1 is refused before a span is built over it.
                      if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
                        return kResultFalse;
                      // The spans only look into the host's arrays and copy nothing, so they are
                      // valid just for the length of this call.
                      std::span<const uint64_t> in(inputs, numIns > 0 ? static_cast<size_t>(numIns) : 0);
                      std::span<const uint64_t> out(outputs, numOuts > 0 ? static_cast<size_t>(numOuts) : 0);
                      return status(c.component->SetBusArrangements(in, out));
                    });
}

tresult AudioGetBusArrangement(NorvanInstanceID id, int32_t dir, int32_t index, SpeakerArrangement* arr) noexcept {
  return OnInstance("AudioGetBusArrangement", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      // arr is touched only after the arrangement was found, so an unknown bus is
                      // a plain refusal and leaves the host's value alone.
                      auto a = c.component->GetBusArrangement(dir, index);
                      if (!a) return kResultFalse;
                      *CheckPtr(arr) = *a;
                      return kResultOk;
                    });
}

tresult AudioCanProcessSampleSize(NorvanInstanceID id, int32_t symbolicSampleSize) noexcept {
  return OnInstance(
      "AudioCanProcessSampleSize", id, tresult{kResultFalse}, tresult{kResultFalse},
      [&](componentWrapper& c) -> tresult { return status(c.component->CanProcessSampleSize(symbolicSampleSize)); });
}

uint32_t AudioGetLatencySamples(NorvanInstanceID id) noexcept {
  // 0 also stands for a missing instance or a fault, so the host then compensates for no delay.
  return OnInstance("AudioGetLatencySamples", id, uint32_t{0}, uint32_t{0},
                    [&](componentWrapper& c) -> uint32_t { return c.component->GetLatencySamples(); });
}

tresult AudioSetupProcessing(NorvanInstanceID id, ProcessSetup* setup) noexcept {
  return OnInstance("AudioSetupProcessing", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      const ProcessSetup* s = CheckPtr(setup);
                      // Converts the host's record to the framework's own type of the same name.
                      // The values are matched by position, so their order must follow that type's
                      // fields. The copy is local, and its address is good only during the call.
                      const norvan::plugin::ProcessSetup copy{s->processMode, s->symbolicSampleSize,
                                                              s->maxSamplesPerBlock, s->sampleRate};
                      return status(c.component->SetupProcessing(&copy));
                    });
}

tresult AudioSetProcessing(NorvanInstanceID id, TBool state) noexcept {
  return OnInstance("AudioSetProcessing", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult { return status(c.component->SetProcessing(state != 0)); });
}

tresult AudioProcess(NorvanInstanceID id, ProcessData* data) noexcept {
  bool inside = false;  // still set when a fault cut the block short
  // A fault answers kResultOk, unlike in the neighbouring handlers, and the block is then silenced
  // below. A missing instance answers kResultFalse and leaves the buffers as they are.
  const tresult r =
      OnInstance("AudioProcess", id, tresult{kResultFalse}, tresult{kResultOk}, [&](componentWrapper& c) -> tresult {
        // Raised only after the instance was found and lowered again on any normal return,
        // including an ordinary error from Process. It stays set only when a fault skips the line
        // that clears it.
        inside = true;
        const tresult s = status(c.component->Process(data));
        inside = false;
        return s;
      });
  // The processor may have written part of the block, or nothing, and the
  // host's buffers hold whatever they held before: a fault gives silence.
  if (inside) silenceOutputs(data);
  return r;
}

uint32_t AudioGetTailSamples(NorvanInstanceID id) noexcept {
  // A missing instance or a fault answers 0, which means no tail.
  return OnInstance("AudioGetTailSamples", id, uint32_t{0}, uint32_t{0},
                    [&](componentWrapper& c) -> uint32_t { return c.component->GetTailSamples(); });
}

// ---- IEditController ----

tresult EditControllerSetComponentState(NorvanInstanceID id, IBStream* state) noexcept {
  return OnInstance("EditControllerSetComponentState", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      return norvan::controller::EditControllerSetComponentState(c.component->StateTarget(&c.handler),
                                                                                 readableStream(state));
                    });
}

tresult EditControllerSetState(NorvanInstanceID id, IBStream* state) noexcept {
  return OnInstance("EditControllerSetState", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      return norvan::controller::EditControllerSetState(c.component->StateTarget(&c.handler),
                                                                     readableStream(state));
                    });
}

tresult EditControllerGetState(NorvanInstanceID id, IBStream* state) noexcept {
  return OnInstance("EditControllerGetState", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      return norvan::controller::EditControllerGetState(c.component->StateTarget(&c.handler),
                                                                     writableStream(state));
                    });
}

int32_t EditControllerGetParameterCount(NorvanInstanceID id) noexcept {
  // Controller calls go to the component's Services(), so one instance ID serves both the
  // component and the controller side.
  return OnInstance("EditControllerGetParameterCount", id, int32_t{0}, int32_t{0},
                    [&](componentWrapper& c) -> int32_t { return c.component->Services().GetParameterCount(); });
}

tresult EditControllerGetParameterInfo(NorvanInstanceID id, int32_t index, ParameterInfo* info) noexcept {
  return OnInstance("EditControllerGetParameterInfo", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      auto p = c.component->Services().GetParameterInfo(index);
                      // An index without a parameter is refused before info is looked at, so the
                      // host's record is then not written.
                      if (!p) return kResultFalse;
                      norvan::controller::CopyToHost(*p, *CheckPtr(info));
                      return kResultOk;
                    });
}

tresult EditControllerGetParamStringByValue(NorvanInstanceID id, ParamID pid, ParamValue value,
                                            TChar* string) noexcept {
  return OnInstance(
      "EditControllerGetParamStringByValue", id, tresult{kResultFalse}, tresult{kResultFalse},
      [&](componentWrapper& c) -> tresult { return c.component->Services().HostStringByValue(pid, value, string); });
}

tresult EditControllerGetParamValueByString(NorvanInstanceID id, ParamID pid, TChar* string,
                                            ParamValue* value) noexcept {
  return OnInstance("EditControllerGetParamValueByString", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      // Parsed into a local first, so the host's value is written only on success.
                      // Text that cannot be parsed leaves it as it was, and a null value pointer
                      // matters only after a successful parse.
                      double parsed = 0;
                      const tresult r = c.component->Services().HostValueByString(pid, string, parsed);
                      if (r != kResultOk) return r;
                      *CheckPtr(value) = parsed;
                      return kResultOk;
                    });
}

ParamValue EditControllerNormalizedParamToPlain(NorvanInstanceID id, ParamID pid, ParamValue value) noexcept {
  // The two fallback values differ: a missing instance hands the value back unconverted, so 0.5
  // stays 0.5, while a fault answers 0.
  return OnInstance(
      "EditControllerNormalizedParamToPlain", id, ParamValue{value}, ParamValue{0},
      [&](componentWrapper& c) -> ParamValue { return c.component->Services().NormalizedParamToPlain(pid, value); });
}

ParamValue EditControllerPlainParamToNormalized(NorvanInstanceID id, ParamID pid, ParamValue value) noexcept {
  // Falls back like the opposite conversion: unchanged without an instance, 0 after a fault.
  return OnInstance(
      "EditControllerPlainParamToNormalized", id, ParamValue{value}, ParamValue{0},
      [&](componentWrapper& c) -> ParamValue { return c.component->Services().PlainParamToNormalized(pid, value); });
}

ParamValue EditControllerGetParamNormalized(NorvanInstanceID id, ParamID pid) noexcept {
  // A fallback of 0 cannot be told apart from a parameter that really stands at 0.
  return OnInstance("EditControllerGetParamNormalized", id, ParamValue{0}, ParamValue{0},
                    [&](componentWrapper& c) -> ParamValue { return c.component->Services().GetParamNormalized(pid); });
}

tresult EditControllerSetParamNormalized(NorvanInstanceID id, ParamID pid, ParamValue value) noexcept {
  return OnInstance(
      "EditControllerSetParamNormalized", id, tresult{kResultFalse}, tresult{kResultFalse},
      [&](componentWrapper& c) -> tresult { return status(c.component->Services().SetParamNormalized(pid, value)); });
}

tresult EditControllerSetComponentHandler(NorvanInstanceID id, IComponentHandler* handler) noexcept {
  return OnInstance("EditControllerSetComponentHandler", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      c.traceHostCall("IEditController.setComponentHandler", handler ? 1 : 0);
                      // A null handler is passed on as well, so the host can withdraw its handler;
                      // the trace line above records 1 or 0 for the two cases.
                      c.handler.Set(handler);
                      return kResultOk;
                    });
}

uintptr_t EditControllerCreateView(NorvanInstanceID id, void* view, TBool* scalable) noexcept {
  // A handle of 0 tells the C side that there is no view, be it for a missing instance, a fault or
  // a processor without an editor.
  return OnInstance("EditControllerCreateView", id, uintptr_t{0}, uintptr_t{0}, [&](componentWrapper& c) -> uintptr_t {
    c.traceHostCall("IEditController.createView", 0);
    return norvan::plugin::CreateEditorViewBridge(&c, view, scalable);
  });
}

// ---- IMidiMapping and IUnitInfo ----

int32_t HasMIDIControllerMapping(NorvanInstanceID id) noexcept {
  return OnInstance("HasMIDIControllerMapping", id, int32_t{0}, int32_t{0}, [&](componentWrapper& c) -> int32_t {
    // Found by what the processor implements, so it needs no separate flag. The answer is a plain
    // 1 or 0 and not a tresult.
    return dynamic_cast<fw::MIDIControllerMapper*>(c.component->processor()) != nullptr ? 1 : 0;
  });
}

tresult GetMIDIControllerAssignment(NorvanInstanceID id, int32_t busIndex, int16_t channel, int16_t controller,
                                    ParamID* pid) noexcept {
  return OnInstance("GetMIDIControllerAssignment", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      return norvan::midi::GetMIDIControllerAssignment(c.component->processor(), c.component->buses(),
                                                                       busIndex, channel, controller, pid);
                    });
}

int32_t FactoryProgramListCount(NorvanInstanceID id) noexcept {
  // An instance has at most one program list, which is why the next handler accepts only index 0.
  return OnInstance("FactoryProgramListCount", id, int32_t{0}, int32_t{0},
                    [&](componentWrapper& c) -> int32_t { return c.component->programs() ? 1 : 0; });
}

tresult FactoryProgramListInfo(NorvanInstanceID id, int32_t index, ProgramListInfo* info) noexcept {
  return OnInstance("FactoryProgramListInfo", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      // programs() is tested first because it is null for a processor without
                      // factory programs.
                      if (!c.component->programs() || index != 0) return kResultFalse;
                      return c.component->programs()->FillListInfo(info);
                    });
}

tresult FactoryProgramName(NorvanInstanceID id, int32_t listId, int32_t index, TChar* name) noexcept {
  return OnInstance("FactoryProgramName", id, tresult{kResultFalse}, tresult{kResultFalse},
                    [&](componentWrapper& c) -> tresult {
                      if (!c.component->programs()) return kResultFalse;
                      return c.component->programs()->FillProgramName(listId, index, name);
                    });
}

// ---- IPlugView and ITimerHandler ----

using norvan::plugin::ViewFromHandle;

void PlugViewDestroy(uintptr_t handle) noexcept {
  OnModuleVoid("PlugViewDestroy", [&] {
    // Kept in a local across both steps. Destroy must come first, while the handle still resolves;
    // after the removal any further call with this handle counts as a fault.
    auto view = ViewFromHandle(handle);
    view->Destroy();
    norvan::plugin::RemoveHandle(handle);
  });
}

tresult PlugViewSupportsPlatform(uintptr_t handle, FIDString type) noexcept {
  return OnView("PlugViewSupportsPlatform", handle, tresult{kResultFalse},
                [&](ViewBridge& v) { return v.SupportsPlatform(type); });
}

tresult PlugViewAttach(uintptr_t handle, void* parent, FIDString type) noexcept {
  // parent and type are passed on unchecked, because the bridge refuses null itself with
  // kInvalidArgument, which is not logged as a fault.
  return OnView("PlugViewAttach", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.Attach(parent, type); });
}

tresult PlugViewRemove(uintptr_t handle) noexcept {
  // kResultFalse covers both a view that was not attached and a fault; only the fault leaves a
  // panic line.
  return OnView("PlugViewRemove", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.Remove(); });
}

tresult PlugViewWheel(uintptr_t handle, float distance) noexcept {
  return OnView("PlugViewWheel", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.Wheel(distance); });
}

tresult PlugViewKey(uintptr_t handle, int16_t key, int16_t keyCode, int16_t modifiers, TBool down) noexcept {
  return OnView("PlugViewKey", handle, tresult{kResultFalse},
                [&](ViewBridge& v) { return v.Key(key, keyCode, modifiers, down != 0); });
}

tresult PlugViewGetSize(uintptr_t handle, ViewRect* rect) noexcept {
  // A null rect is answered by the bridge with kInvalidArgument, so CheckPtr is not used here, nor
  // in the other two rectangle handlers.
  return OnView("PlugViewGetSize", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.GetSize(rect); });
}

tresult PlugViewResize(uintptr_t handle, ViewRect* rect) noexcept {
  return OnView("PlugViewResize", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.Resize(rect); });
}

tresult PlugViewFocus(uintptr_t handle, TBool state) noexcept {
  return OnView("PlugViewFocus", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.Focus(state != 0); });
}

tresult PlugViewCanResize(uintptr_t handle) noexcept {
  return OnView("PlugViewCanResize", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.CanResize(); });
}

tresult PlugViewConstrainSize(uintptr_t handle, ViewRect* rect) noexcept {
  return OnView("PlugViewConstrainSize", handle, tresult{kResultFalse},
                [&](ViewBridge& v) { return v.ConstrainSize(rect); });
}

tresult PlugViewScale(uintptr_t handle, float factor) noexcept {
  // The factor is range-checked in the bridge, so zero, negative, infinite and NaN values arrive
  // there as the host sent them.
  return OnView("PlugViewScale", handle, tresult{kResultFalse}, [&](ViewBridge& v) { return v.Scale(factor); });
}

void PlugViewTimerTick(uintptr_t handle) noexcept {
  OnModuleVoid("PlugViewTimerTick", [&] {
    // Kept in a local while it runs, because a tick may stop its own timer, and that removes this
    // very handle from the table.
    auto tick = norvan::plugin::TickFromHandle(handle);
    (*tick)();
  });
}

// Uses only the name of each listed handler; the result and parameter types are needed by other
// expansions of the list. A handler that is listed but not defined above fails to compile or link.
#define NORVAN_ENTRY_ADDRESS(result, name, params) &name,
// The addresses fill the table by position, so the order of the list must match the order of the
// struct's members. CreateInstance passes this table to createComponent, which is how host calls
// on an instance reach the functions above.
extern "C" const NorvanEntryHandlers norvanEntryHandlers = {NORVAN_ENTRY_HANDLERS(NORVAN_ENTRY_ADDRESS)};
#undef NORVAN_ENTRY_ADDRESS
