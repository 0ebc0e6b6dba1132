/* A small VST3 module used only to test the host harness itself: one class
 * with one stereo bus each way and one parameter. It multiplies its input
 * by the parameter, echoes note events to the output list and reports its
 * parameter changes back. It counts its live objects so the tests can see
 * whether the harness releases everything it obtained. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/vst3/audio_processor.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/factory.h"

/* Keeps these symbols visible to a loader even if the module is built with hidden visibility. */
#define EXPORT __attribute__((visibility("default")))

/* Counts Standin instances, plus one for the factory while anyone holds a reference to it. */
static atomic_int g_live = 0;
static atomic_int g_entered = 0;

/* Faults a test switches on through StandinSetFaults, to see how the harness
 * copes with a broken module. */
enum {
  /* The values are single bits, so a test can combine several faults in one call. */
  kFaultNegativeChannels = 1, /* the output bus reports -1 channels */
  kFaultHugeChannels = 2,     /* the input bus reports 2^31 - 1 channels */
  kFaultInitialize = 4,       /* initialize fails */
  kFaultProcess = 8,          /* process fails */
};
static atomic_int g_faults = 0;
static int faulty(int fault) { return (atomic_load(&g_faults) & fault) != 0; }

static const TUID kStandinCid = {VST3_IID(0x11111111, 0x22222222, 0x33333333, 0x44444444)};
enum { kGainId = 7 };

struct Standin;
/* What a caller holds as an interface pointer. The table pointer must come first, since callers
   read it at the start of the object; owner leads back to the instance. */
struct Face {
  const void* lpVtbl;
  struct Standin* owner;
};

/* One allocation carries three interfaces with one shared reference count, so a reference taken
   through any face keeps all of them alive. */
struct Standin {
  struct Face component, processor, controller;
  atomic_int refs;
  int initialized;
  int processing;
  double gain;
  double sampleRate;
  /* Holds a reference of its own, taken in e_setComponentHandler and given back on replacement or
     in the last s_release. */
  struct IComponentHandler* handler;
  char hostName[64];
};

/* Works for any of the three faces, because each stores the same owner. The pointer must be a
   face, never an arbitrary object. */
static struct Standin* from(void* self) { return ((struct Face*)self)->owner; }

/* Shared by all three tables. FUnknown resolves to the component face whichever face is asked, so
   a caller can compare those pointers to tell whether two interfaces belong to one object. */
static tresult s_query(void* self, const TUID iid, void** obj) {
  struct Standin* s = from(self);
  if (obj == NULL || iid == NULL) return kInvalidArgument;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IPluginBase) ||
      vst3_iid_equal(iid, IID_IComponent)) {
    *obj = &s->component;
  } else if (vst3_iid_equal(iid, IID_IAudioProcessor)) {
    *obj = &s->processor;
  } else if (vst3_iid_equal(iid, IID_IEditController)) {
    *obj = &s->controller;
  } else {
    *obj = NULL;
    return kNoInterface;
  }
  atomic_fetch_add(&s->refs, 1);
  return kResultOk;
}

static uint32_t s_addRef(void* self) { return (uint32_t)atomic_fetch_add(&from(self)->refs, 1) + 1; }

static uint32_t s_release(void* self) {
  struct Standin* s = from(self);
  /* fetch_sub returns the value before the change, hence the extra - 1. The result is kept in a
     local because s may be freed before the return. */
  int n = atomic_fetch_sub(&s->refs, 1) - 1;
  if (n == 0) {
    /* The handler has to be released before free, as the pointer to it lives in s. */
    if (s->handler != NULL) s->handler->lpVtbl->release(s->handler);
    free(s);
    atomic_fetch_sub(&g_live, 1);
  }
  return (uint32_t)n;
}

/* ---- IComponent */

static tresult c_initialize(void* self, struct FUnknown* context) {
  struct Standin* s = from(self);
  /* A second call without c_terminate in between is refused. With the fault on, initialized stays
     0, so c_terminate refuses as well. */
  if (s->initialized || faulty(kFaultInitialize)) return kResultFalse;
  s->initialized = 1;
  if (context != NULL) {
    struct IHostApplication* app = NULL;
    /* The host application is optional: without it, or without a name, initialize still succeeds
       and hostName keeps its earlier content. */
    if (context->lpVtbl->queryInterface(context, IID_IHostApplication, (void**)&app) == kResultOk) {
      String128 name;
      if (app->lpVtbl->getName(app, name) == kResultOk) {
        int i = 0;
        /* Stopping at 63 leaves room for the terminator in the 64-byte field. Each unit is
           narrowed to one char, which leaves ASCII names unchanged. */
        for (; i < 63 && name[i] != 0; ++i) s->hostName[i] = (char)name[i];
        s->hostName[i] = 0;
      }
      /* Gives back the reference that queryInterface handed out; otherwise the host's object would
         never reach zero. */
      app->lpVtbl->release(app);
    }
  }
  return kResultOk;
}

static tresult c_terminate(void* self) {
  struct Standin* s = from(self);
  if (!s->initialized) return kResultFalse;
  s->initialized = 0;
  return kResultOk;
}

static tresult c_getControllerClassId(void* self, TUID id) {
  (void)self;
  (void)id;
  return kNotImplemented;
}
static tresult c_setIoMode(void* self, IoMode m) {
  (void)self;
  (void)m;
  return kResultOk;
}
static int32_t c_getBusCount(void* self, MediaType t, BusDirection d) {
  (void)self;
  (void)d;
  return t == kAudio ? 1 : 0;
}

static tresult c_getBusInfo(void* self, MediaType t, BusDirection d, int32_t index, struct BusInfo* bus) {
  (void)self;
  if (bus == NULL) return kInvalidArgument;
  if (t != kAudio || index != 0) return kResultFalse;
  /* Zeroing first also ends the name, since the copy loop below does not write a terminator. */
  memset(bus, 0, sizeof *bus);
  bus->mediaType = kAudio;
  bus->direction = d;
  bus->channelCount = 2;
  /* The faults replace the normal count of 2 and the call still reports success, so the harness
     has to judge the number itself. */
  if (d == kOutput && faulty(kFaultNegativeChannels)) bus->channelCount = -1;
  if (d == kInput && faulty(kFaultHugeChannels)) bus->channelCount = 0x7fffffff;
  const char* name = d == kInput ? "In" : "Out";
  for (int i = 0; name[i] != 0; ++i) bus->name[i] = (TChar)name[i];
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}

static tresult c_getRoutingInfo(void* self, struct RoutingInfo* a, struct RoutingInfo* b) {
  (void)self;
  (void)a;
  (void)b;
  return kNotImplemented;
}
static tresult c_activateBus(void* self, MediaType t, BusDirection d, int32_t i, TBool st) {
  (void)self;
  (void)d;
  (void)st;
  return t == kAudio && i == 0 ? kResultOk : kResultFalse;
}
static tresult c_setActive(void* self, TBool state) {
  (void)self;
  (void)state;
  return kResultOk;
}

static tresult c_setState(void* self, struct IBStream* stream) {
  struct Standin* s = from(self);
  if (stream == NULL) return kInvalidArgument;
  /* Reads into a local, so a failed or short read leaves the current gain as it was. The state is
     the raw bytes of one double, just as c_getState writes them. */
  double g = 0;
  int32_t n = 0;
  if (stream->lpVtbl->read(stream, &g, (int32_t)sizeof g, &n) != kResultOk || n != (int32_t)sizeof g) return kResultFalse;
  s->gain = g;
  return kResultOk;
}

static tresult c_getState(void* self, struct IBStream* stream) {
  struct Standin* s = from(self);
  if (stream == NULL) return kInvalidArgument;
  int32_t n = 0;
  /* Both the result and the count are checked, because a stream may report success after storing
     only part of the bytes. */
  if (stream->lpVtbl->write(stream, &s->gain, (int32_t)sizeof s->gain, &n) != kResultOk || n != (int32_t)sizeof s->gain)
    return kResultFalse;
  return kResultOk;
}

/* Entries are matched by position, so their order must follow the struct's declaration. */
static const struct IComponentVtbl kComponentVtbl = {
    s_query,           s_addRef,     s_release,     c_initialize,   c_terminate,
    c_getControllerClassId, c_setIoMode, c_getBusCount, c_getBusInfo, c_getRoutingInfo,
    c_activateBus,     c_setActive,  c_setState,    c_getState,
};

/* ---- IAudioProcessor */

static tresult p_setBusArrangements(void* self, SpeakerArrangement* in, int32_t nIn, SpeakerArrangement* out,
                                    int32_t nOut) {
  (void)self;
  /* Only one stereo bus in each direction is accepted; any other layout is refused and nothing is
     stored. */
  if (nIn != 1 || nOut != 1 || in == NULL || out == NULL) return kResultFalse;
  return in[0] == kSpeakerArrStereo && out[0] == kSpeakerArrStereo ? kResultOk : kResultFalse;
}
static tresult p_getBusArrangement(void* self, BusDirection d, int32_t index, SpeakerArrangement* arr) {
  (void)self;
  (void)d;
  if (arr == NULL) return kInvalidArgument;
  if (index != 0) return kResultFalse;
  *arr = kSpeakerArrStereo;
  return kResultOk;
}
static tresult p_canProcessSampleSize(void* self, int32_t size) {
  (void)self;
  return size == kSample32 ? kResultOk : kResultFalse;
}
static uint32_t p_getLatencySamples(void* self) {
  (void)self;
  return 0;
}
static tresult p_setupProcessing(void* self, struct ProcessSetup* setup) {
  if (setup == NULL) return kInvalidArgument;
  from(self)->sampleRate = setup->sampleRate;
  return kResultOk;
}
static tresult p_setProcessing(void* self, TBool state) {
  from(self)->processing = state != 0;
  return kResultOk;
}

static tresult p_process(void* self, struct ProcessData* data) {
  struct Standin* s = from(self);
  if (data == NULL) return kInvalidArgument;
  /* Processing needs p_setProcessing with a non-zero state first. This check comes before the
     fault, so kFaultProcess shows only while processing is on. */
  if (!s->processing) return kResultFalse;
  if (faulty(kFaultProcess)) return kInternalError;
  struct IParameterChanges* changes = data->inputParameterChanges;
  if (changes != NULL) {
    int32_t n = changes->lpVtbl->getParameterCount(changes);
    for (int32_t i = 0; i < n; ++i) {
      struct IParamValueQueue* q = changes->lpVtbl->getParameterData(changes, i);
      /* A list may count an entry whose queue is null, so the pointer is tested before the id is
         read. */
      if (q == NULL || q->lpVtbl->getParameterId(q) != kGainId) continue;
      int32_t points = q->lpVtbl->getPointCount(q);
      for (int32_t p = 0; p < points; ++p) {
        int32_t offset = 0;
        double v = 0;
        /* Offsets are ignored and each readable point overwrites the last. Points of 0.25 at
           offset 10 and 0.5 at offset 20 therefore give the whole block a gain of 0.5. */
        if (q->lpVtbl->getPoint(q, p, &offset, &v) == kResultOk) s->gain = v;
      }
    }
  }
  if (data->numInputs > 0 && data->numOutputs > 0) {
    struct AudioBusBuffers* in = &data->inputs[0];
    struct AudioBusBuffers* out = &data->outputs[0];
    /* Runs over the smaller of the two channel counts and leaves further output channels
       untouched. A negative count makes the loop run zero times. */
    for (int32_t c = 0; c < in->numChannels && c < out->numChannels; ++c) {
      for (int32_t i = 0; i < data->numSamples; ++i)
        out->channelBuffers32[c][i] = (float)(in->channelBuffers32[c][i] * s->gain);
    }
  }
  if (data->inputEvents != NULL && data->outputEvents != NULL) {
    int32_t n = data->inputEvents->lpVtbl->getEventCount(data->inputEvents);
    for (int32_t i = 0; i < n; ++i) {
      struct Event e;
      /* The result of addEvent is ignored, so events that no longer fit in the output list are
         dropped without failing the block. */
      if (data->inputEvents->lpVtbl->getEvent(data->inputEvents, i, &e) == kResultOk)
        data->outputEvents->lpVtbl->addEvent(data->outputEvents, &e);
    }
  }
  if (data->outputParameterChanges != NULL) {
    int32_t index = 0;
    ParamID id = kGainId;
    struct IParamValueQueue* q = data->outputParameterChanges->lpVtbl->addParameterData(data->outputParameterChanges, &id, &index);
    /* The gain is reported at offset 0 for each processed block, even when no input change
       arrived. index is reused for the point's index, and its value is not needed. */
    if (q != NULL) q->lpVtbl->addPoint(q, 0, s->gain, &index);
  }
  return kResultOk;
}

static uint32_t p_getTailSamples(void* self) {
  (void)self;
  return 0;
}

static const struct IAudioProcessorVtbl kProcessorVtbl = {
    s_query,           s_addRef,          s_release,           p_setBusArrangements,
    p_getBusArrangement, p_canProcessSampleSize, p_getLatencySamples, p_setupProcessing,
    p_setProcessing,   p_process,         p_getTailSamples,
};

/* ---- IEditController */

static tresult e_initialize(void* self, struct FUnknown* ctx) {
  (void)self;
  (void)ctx;
  /* Component and controller are one object, so the set-up and the initialized flag belong to
     c_initialize, and a harness may call both. */
  return kResultOk;
}
static tresult e_terminate(void* self) {
  (void)self;
  return kResultOk;
}
static tresult e_setComponentState(void* self, struct IBStream* st) {
  (void)self;
  (void)st;
  /* Nothing has to be copied over: the controller reads the same gain field that c_setState has
     already filled. */
  return kResultOk;
}
static tresult e_setState(void* self, struct IBStream* st) {
  (void)self;
  (void)st;
  return kResultOk;
}
static tresult e_getState(void* self, struct IBStream* st) {
  (void)self;
  (void)st;
  return kResultOk;
}
static int32_t e_getParameterCount(void* self) {
  (void)self;
  return 1;
}

/* Writes at most 127 units and a terminator, so dst must have room for 128. */
static void put(TChar* dst, const char* src) {
  int i = 0;
  for (; src[i] != 0 && i < 127; ++i) dst[i] = (TChar)src[i];
  dst[i] = 0;
}

static tresult e_getParameterInfo(void* self, int32_t index, struct ParameterInfo* info) {
  (void)self;
  if (info == NULL) return kInvalidArgument;
  if (index != 0) return kResultFalse;
  memset(info, 0, sizeof *info);
  info->id = kGainId;
  put(info->title, "Gain");
  put(info->shortTitle, "G");
  put(info->units, "x");
  /* Matches the gain that f_createInstance gives a new instance. */
  info->defaultNormalizedValue = 1.0;
  info->flags = kCanAutomate;
  return kResultOk;
}

static tresult e_getParamStringByValue(void* self, ParamID id, ParamValue v, String128 out) {
  (void)self;
  if (id != kGainId) return kResultFalse;
  char buf[32];
  /* Formats the normalized value as it is, not the doubled plain one: 0.5 becomes "0.50". */
  snprintf(buf, sizeof buf, "%.2f", v);
  put(out, buf);
  return kResultOk;
}

static tresult e_getParamValueByString(void* self, ParamID id, TChar* text, ParamValue* v) {
  (void)self;
  if (id != kGainId || text == NULL || v == NULL) return kResultFalse;
  char buf[128];
  int i = 0;
  for (; i < 127 && text[i] != 0; ++i) buf[i] = (char)text[i];
  buf[i] = 0;
  char* end = NULL;
  double d = strtod(buf, &end);
  /* strtod leaves end at the start when it finds no number. Text after a number is ignored, so
     "0.5 x" gives 0.5. */
  if (end == buf) return kResultFalse;
  *v = d;
  return kResultOk;
}

static ParamValue e_normalizedParamToPlain(void* self, ParamID id, ParamValue v) {
  (void)self;
  (void)id;
  /* The plain range is twice the normalized one, so 0.25 becomes 0.5, and e_plainParamToNormalized
     undoes it. */
  return v * 2;
}
static ParamValue e_plainParamToNormalized(void* self, ParamID id, ParamValue v) {
  (void)self;
  (void)id;
  return v / 2;
}
static ParamValue e_getParamNormalized(void* self, ParamID id) { return id == kGainId ? from(self)->gain : 0; }
static tresult e_setParamNormalized(void* self, ParamID id, ParamValue v) {
  if (id != kGainId) return kResultFalse;
  /* The gain is stored before performEdit, so a handler that reads the parameter back during the
     call sees the new value. */
  from(self)->gain = v;
  struct IComponentHandler* h = from(self)->handler;
  if (h != NULL) h->lpVtbl->performEdit(h, id, v);
  return kResultOk;
}

static tresult e_setComponentHandler(void* self, struct IComponentHandler* handler) {
  struct Standin* s = from(self);
  /* The new handler is referenced before the old one is released. If both are the same object, the
     reverse order could destroy it in between. Null just detaches the old one. */
  if (handler != NULL) handler->lpVtbl->addRef(handler);
  if (s->handler != NULL) s->handler->lpVtbl->release(s->handler);
  s->handler = handler;
  return kResultOk;
}

static struct IPlugView* e_createView(void* self, FIDString name) {
  (void)self;
  (void)name;
  /* There is no editor, so a caller must be prepared for a null view. */
  return NULL;
}

static const struct IEditControllerVtbl kControllerVtbl = {
    s_query,
    s_addRef,
    s_release,
    e_initialize,
    e_terminate,
    e_setComponentState,
    e_setState,
    e_getState,
    e_getParameterCount,
    e_getParameterInfo,
    e_getParamStringByValue,
    e_getParamValueByString,
    e_normalizedParamToPlain,
    e_plainParamToNormalized,
    e_getParamNormalized,
    e_setParamNormalized,
    e_setComponentHandler,
    e_createView,
};

/* ---- Factory */

static atomic_int g_factoryRefs = 0;
/* The one factory is a static object: its references are counted for the leak check, but nothing
   is freed. */
struct Factory {
  const struct IPluginFactoryVtbl* lpVtbl;
};

static tresult f_query(void* self, const TUID iid, void** obj);
static uint32_t f_addRef(void* self) {
  (void)self;
  return (uint32_t)atomic_fetch_add(&g_factoryRefs, 1) + 1;
}
static uint32_t f_release(void* self) {
  (void)self;
  int n = atomic_fetch_sub(&g_factoryRefs, 1) - 1;
  /* The last release takes the factory out of the live count; a later GetPluginFactory puts it
     back. */
  if (n == 0) atomic_fetch_sub(&g_live, 1);
  return (uint32_t)n;
}

static tresult f_getFactoryInfo(void* self, struct PFactoryInfo* info) {
  (void)self;
  if (info == NULL) return kInvalidArgument;
  memset(info, 0, sizeof *info);
  strcpy(info->vendor, "Stand-in Vendor");
  strcpy(info->url, "https://example.invalid");
  info->flags = kUnicode;
  return kResultOk;
}

static int32_t f_countClasses(void* self) {
  (void)self;
  return 1;
}

static tresult f_getClassInfo(void* self, int32_t index, struct PClassInfo* info) {
  (void)self;
  if (info == NULL) return kInvalidArgument;
  /* Cleared before the index is checked, so an index out of range leaves a zeroed struct along
     with kResultFalse. */
  memset(info, 0, sizeof *info);
  if (index != 0) return kResultFalse;
  memcpy(info->cid, kStandinCid, 16);
  info->cardinality = kManyInstances;
  strcpy(info->category, kVstAudioEffectClass);
  strcpy(info->name, "Stand-in");
  return kResultOk;
}

static tresult f_createInstance(void* self, FIDString cid, FIDString iid, void** obj) {
  (void)self;
  if (obj == NULL) return kInvalidArgument;
  *obj = NULL;
  if (cid == NULL || iid == NULL) return kInvalidArgument;
  if (!vst3_iid_equal(cid, kStandinCid)) return kNoInterface;
  /* Zeroed memory gives the starting state: not initialized, no handler and an empty host name. */
  struct Standin* s = calloc(1, sizeof *s);
  if (s == NULL) return kOutOfMemory;
  s->component.lpVtbl = &kComponentVtbl;
  s->processor.lpVtbl = &kProcessorVtbl;
  s->controller.lpVtbl = &kControllerVtbl;
  s->component.owner = s->processor.owner = s->controller.owner = s;
  s->gain = 1.0;
  atomic_store(&s->refs, 1);
  atomic_fetch_add(&g_live, 1);
  /* The new object starts with one reference held by this function. A successful query adds the
     caller's, and the release below drops ours: 1, 2, 1. If the interface is unknown, the same
     release goes from 1 to 0, frees the object and restores g_live. */
  tresult r = s_query(&s->component, iid, obj);
  s_release(&s->component);
  return r;
}

static const struct IPluginFactoryVtbl kFactoryVtbl = {
    f_query, f_addRef, f_release, f_getFactoryInfo, f_countClasses, f_getClassInfo, f_createInstance,
};
static struct Factory g_factory = {&kFactoryVtbl};

static tresult f_query(void* self, const TUID iid, void** obj) {
  if (obj == NULL || iid == NULL) return kInvalidArgument;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IPluginFactory)) {
    f_addRef(self);
    *obj = self;
    return kResultOk;
  }
  *obj = NULL;
  return kNoInterface;
}

EXPORT TBool ModuleEntry(void* handle) {
  (void)handle;
  atomic_fetch_add(&g_entered, 1);
  return 1;
}

EXPORT TBool ModuleExit(void) {
  atomic_fetch_sub(&g_entered, 1);
  return 1;
}

EXPORT struct IPluginFactory* GetPluginFactory(void) {
  /* Only the step from 0 to 1 adds the factory to the live count. Three calls make one live
     object, yet each call needs its own release. */
  if (atomic_fetch_add(&g_factoryRefs, 1) == 0) atomic_fetch_add(&g_live, 1);
  return (struct IPluginFactory*)&g_factory;
}

/* Test hooks: objects not yet released, and ModuleEntry calls not matched
 * by ModuleExit. */
EXPORT int StandinLiveObjects(void) { return atomic_load(&g_live); }
EXPORT int StandinEntered(void) { return atomic_load(&g_entered); }
/* Replaces the whole set of faults, so passing 0 switches them all off. */
EXPORT void StandinSetFaults(int faults) { atomic_store(&g_faults, faults); }
/* Accepts any face of an instance. The text lies inside that instance, so the pointer is good only
   until the last release. */
EXPORT const char* StandinHostName(void* component) { return from(component)->hostName; }
EXPORT double StandinSampleRate(void* component) { return from(component)->sampleRate; }
