/* The component object: one C record per plug-in instance that answers
 * IComponent, IAudioProcessor, IEditController, IUnitInfo and IMidiMapping.
 * All sub-objects share the record's one atomic reference count. The record
 * keeps only the instance id; every method forwards to the framework's entry
 * handler for it. */
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/bridge.h"
#include "include/vst3/audio_processor.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"

/* Gives the host one heap record that acts as five interfaces at once. Each sub-object starts with
   its own method table, so its address serves as an interface pointer, and its methods find their
   way back to the record to count references or to reach the instance id and handler table. Most
   methods then forward through that table, while the others return fixed answers. createComponent
   builds the record with one reference, a successful queryInterface on any of the interfaces adds
   to the same count, and the release that brings it to 0 tells the framework and frees the record. */
typedef struct Component Component;

/* The table pointer has to stay the first field, because the host calls through the address of
   this struct as if it were the interface. The back-pointer holds no reference, since it points at
   the record that contains it. */
typedef struct AudioProcessorInterface {
  const struct IAudioProcessorVtbl* lpVtbl;
  Component* component;
} AudioProcessorInterface;

typedef struct EditControllerInterface {
  const struct IEditControllerVtbl* iface;
  Component* component;
} EditControllerInterface;

typedef struct MIDIMappingInterface {
  const struct IMidiMappingVtbl* iface;
  Component* component;
} MIDIMappingInterface;

/* Unlike the other sub-objects, this one carries its own copies of the instance id and handler
   table, and reaches the shared count through the owner's method table. createComponent fills the
   copies from the same arguments as the record's own fields, and they must stay equal. */
typedef struct ProgramInfoInterface {
  const struct IUnitInfoVtbl* iface;
  struct FUnknown* owner;
  uintptr_t componentID;
  const struct NorvanEntryHandlers* entry;
} ProgramInfoInterface;

/* lpVtbl must come first, because a Component pointer is itself handed out as IComponent and
   FUnknown. The sub-objects are embedded rather than allocated, so a reference on one of them
   keeps the whole block alive. */
struct Component {
  const struct IComponentVtbl* lpVtbl;
  AudioProcessorInterface audioProcessor;
  EditControllerInterface editController;
  MIDIMappingInterface midiMapping;
  ProgramInfoInterface programs;
  atomic_int refCount;
  uintptr_t instanceId;
  const struct NorvanEntryHandlers* entry;
};

/* The record behind a sub-object pointer: each sub-object's second field is
 * its back-pointer. */
#define AP(self) (((AudioProcessorInterface*)(self))->component)
#define EC(self) (((EditControllerInterface*)(self))->component)
#define MM(self) (((MIDIMappingInterface*)(self))->component)
/* Yields the sub-object, not the record, because the IUnitInfo methods use the copies stored
   there. ID takes a record pointer and does not fit it. */
#define PI(self) ((ProgramInfoInterface*)(self))
#define ID(c) ((c)->instanceId)
#define ENTRY(c) ((c)->entry)

/* ---- FUnknown, shared by every sub-object ---- */

static uint32_t component_addRef(void* self) {
  Component* c = (Component*)self;
  /* atomic_fetch_add returns the old count, so 1 is added to report the new one: with one
     reference held it yields 1 and the caller gets 2. */
  return (uint32_t)(atomic_fetch_add(&c->refCount, 1) + 1);
}

static uint32_t component_release(void* self) {
  Component* c = (Component*)self;
  /* The decision to destroy rests on this one atomic result, not on a second read of the count. If
     two threads drop the last two references, the old values are 2 and 1, so n is 1 for one thread
     and 0 for the other, and just one of them frees. */
  int n = atomic_fetch_sub(&c->refCount, 1) - 1;
  if (n == 0) {
    /* The handler table and the id are both read from the record, so this call has to come before
       free. */
    c->entry->ReleaseComponent(c->instanceId);
    free(c);
  }
  return (uint32_t)n;
}

/* The sub-objects' queryInterface methods all end up here with the record pointer, so each
   interface gives the same answers. Asking any of them for FUnknown returns the record's address,
   which lets a host compare object identity. Whenever obj is not null it is written: the interface
   on success, NULL on failure. */
static tresult component_queryInterface(void* self, const TUID iid, void** obj) {
  Component* c = (Component*)self;
  if (!obj) return kInvalidArgument;
  if (!iid) {
    *obj = NULL;
    return kInvalidArgument;
  }
  void* found = NULL;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IPluginBase) ||
      vst3_iid_equal(iid, IID_IComponent)) {
    found = c;
  } else if (vst3_iid_equal(iid, IID_IAudioProcessor)) {
    found = &c->audioProcessor;
  } else if (vst3_iid_equal(iid, IID_IEditController)) {
    found = &c->editController;
  } else if (vst3_iid_equal(iid, IID_IUnitInfo)) {
    /* Offered only when the handler reports a nonzero list count. Otherwise found stays NULL and
       the host gets kNoInterface, just as for an unknown id. The handler is asked again at each
       query. */
    if (c->entry->FactoryProgramListCount(c->instanceId) != 0) found = &c->programs;
  } else if (vst3_iid_equal(iid, IID_IMidiMapping)) {
    if (c->entry->HasMIDIControllerMapping(c->instanceId) != 0) found = &c->midiMapping;
  }
  if (!found) {
    *obj = NULL;
    return kNoInterface;
  }
  /* The reference is counted on the record whichever sub-object is returned, so the matching
     release may come through any of the interfaces. */
  component_addRef(c);
  *obj = found;
  return kResultOk;
}

/* ---- IComponent ---- */

static tresult component_initialize(void* self, struct FUnknown* context) {
  /* An IComponent pointer is the record itself, so a cast is enough here. The IAudioProcessor,
     IEditController and IMidiMapping methods must go through AP, EC or MM instead. */
  return ENTRY((Component*)self)->ComponentInitialize(ID((Component*)self), context);
}
static tresult component_terminate(void* self) { return ENTRY((Component*)self)->ComponentTerminate(ID((Component*)self)); }
static tresult component_getControllerClassId(void* self, TUID classId) {
  /* The component is its own edit controller. */
  (void)self;
  (void)classId;
  /* classId is left unwritten, so the caller has to go by the result code. */
  return kNotImplemented;
}
static tresult component_setIoMode(void* self, IoMode mode) { return ENTRY((Component*)self)->ComponentSetIoMode(ID((Component*)self), mode); }
static int32_t component_getBusCount(void* self, MediaType type, BusDirection dir) {
  return ENTRY((Component*)self)->ComponentGetBusCount(ID((Component*)self), type, dir);
}
static tresult component_getBusInfo(void* self, MediaType type, BusDirection dir, int32_t index,
                                    struct BusInfo* bus) {
  return ENTRY((Component*)self)->ComponentGetBusInfo(ID((Component*)self), type, dir, index, bus);
}
static tresult component_getRoutingInfo(void* self, struct RoutingInfo* in, struct RoutingInfo* out) {
  (void)self;
  (void)in;
  (void)out;
  return kNotImplemented;
}
static tresult component_activateBus(void* self, MediaType type, BusDirection dir, int32_t index, TBool state) {
  return ENTRY((Component*)self)->ComponentActivateBus(ID((Component*)self), type, dir, index, state);
}
static tresult component_setActive(void* self, TBool state) { return ENTRY((Component*)self)->ComponentSetActive(ID((Component*)self), state); }
static tresult component_setState(void* self, struct IBStream* state) {
  return ENTRY((Component*)self)->ComponentSetState(ID((Component*)self), state);
}
static tresult component_getState(void* self, struct IBStream* state) {
  return ENTRY((Component*)self)->ComponentGetState(ID((Component*)self), state);
}

/* The entries are positional and must follow the order of IComponentVtbl. component_setState and
   component_getState have the same signature, so swapping them would still compile and would send
   loads to the save handler. */
static const struct IComponentVtbl componentVtbl = {
    component_queryInterface, component_addRef,       component_release,
    component_initialize,     component_terminate,    component_getControllerClassId,
    component_setIoMode,      component_getBusCount,  component_getBusInfo,
    component_getRoutingInfo, component_activateBus,  component_setActive,
    component_setState,       component_getState,
};

/* ---- IAudioProcessor ---- */

static tresult audio_queryInterface(void* self, const TUID iid, void** obj) {
  /* AP turns the sub-object's address into the record's. Passing self on unchanged would make
     component_queryInterface read the count and handler table at the wrong offsets. */
  return component_queryInterface(AP(self), iid, obj);
}
static uint32_t audio_addRef(void* self) { return component_addRef(AP(self)); }
static uint32_t audio_release(void* self) { return component_release(AP(self)); }
static tresult audio_setBusArrangements(void* self, SpeakerArrangement* inputs, int32_t numIns,
                                        SpeakerArrangement* outputs, int32_t numOuts) {
  return ENTRY(AP(self))->AudioSetBusArrangements(ID(AP(self)), inputs, numIns, outputs, numOuts);
}
static tresult audio_getBusArrangement(void* self, BusDirection dir, int32_t index, SpeakerArrangement* arr) {
  return ENTRY(AP(self))->AudioGetBusArrangement(ID(AP(self)), dir, index, arr);
}
static tresult audio_canProcessSampleSize(void* self, int32_t size) {
  return ENTRY(AP(self))->AudioCanProcessSampleSize(ID(AP(self)), size);
}
static uint32_t audio_getLatencySamples(void* self) { return ENTRY(AP(self))->AudioGetLatencySamples(ID(AP(self))); }
static tresult audio_setupProcessing(void* self, struct ProcessSetup* setup) {
  return ENTRY(AP(self))->AudioSetupProcessing(ID(AP(self)), setup);
}
static tresult audio_setProcessing(void* self, TBool state) { return ENTRY(AP(self))->AudioSetProcessing(ID(AP(self)), state); }
/* This layer adds no lock, allocation or copy to the audio path: data goes straight to the
   handler. */
static tresult audio_process(void* self, struct ProcessData* data) { return ENTRY(AP(self))->AudioProcess(ID(AP(self)), data); }
static uint32_t audio_getTailSamples(void* self) { return ENTRY(AP(self))->AudioGetTailSamples(ID(AP(self))); }

static const struct IAudioProcessorVtbl audioVtbl = {
    audio_queryInterface,       audio_addRef,            audio_release,       audio_setBusArrangements,
    audio_getBusArrangement,    audio_canProcessSampleSize, audio_getLatencySamples, audio_setupProcessing,
    audio_setProcessing,        audio_process,           audio_getTailSamples,
};

/* ---- IEditController ---- */

static tresult ec_queryInterface(void* self, const TUID iid, void** obj) {
  return component_queryInterface(EC(self), iid, obj);
}
static uint32_t ec_addRef(void* self) { return component_addRef(EC(self)); }
static uint32_t ec_release(void* self) { return component_release(EC(self)); }
static tresult ec_initialize(void* self, struct FUnknown* context) {
  /* The component's initialize does the work. */
  (void)self;
  (void)context;
  return kResultOk;
}
/* Succeeds without a handler call, so a host that terminates both the component and the controller
   reaches ComponentTerminate once, through component_terminate. */
static tresult ec_terminate(void* self) {
  (void)self;
  return kResultOk;
}
/* Goes to a different handler from ec_setState, and both differ from the one behind
   component_setState. The three take the same arguments, so a mix-up would compile. */
static tresult ec_setComponentState(void* self, struct IBStream* state) {
  return ENTRY(EC(self))->EditControllerSetComponentState(ID(EC(self)), state);
}
static tresult ec_setState(void* self, struct IBStream* state) { return ENTRY(EC(self))->EditControllerSetState(ID(EC(self)), state); }
static tresult ec_getState(void* self, struct IBStream* state) { return ENTRY(EC(self))->EditControllerGetState(ID(EC(self)), state); }
static int32_t ec_getParameterCount(void* self) { return ENTRY(EC(self))->EditControllerGetParameterCount(ID(EC(self))); }
static tresult ec_getParameterInfo(void* self, int32_t index, struct ParameterInfo* info) {
  return ENTRY(EC(self))->EditControllerGetParameterInfo(ID(EC(self)), index, info);
}
static tresult ec_getParamStringByValue(void* self, ParamID id, ParamValue value, String128 string) {
  return ENTRY(EC(self))->EditControllerGetParamStringByValue(ID(EC(self)), id, value, string);
}
static tresult ec_getParamValueByString(void* self, ParamID id, TChar* string, ParamValue* value) {
  return ENTRY(EC(self))->EditControllerGetParamValueByString(ID(EC(self)), id, string, value);
}
static ParamValue ec_normalizedParamToPlain(void* self, ParamID id, ParamValue value) {
  return ENTRY(EC(self))->EditControllerNormalizedParamToPlain(ID(EC(self)), id, value);
}
static ParamValue ec_plainParamToNormalized(void* self, ParamID id, ParamValue value) {
  return ENTRY(EC(self))->EditControllerPlainParamToNormalized(ID(EC(self)), id, value);
}
static ParamValue ec_getParamNormalized(void* self, ParamID id) {
  return ENTRY(EC(self))->EditControllerGetParamNormalized(ID(EC(self)), id);
}
static tresult ec_setParamNormalized(void* self, ParamID id, ParamValue value) {
  return ENTRY(EC(self))->EditControllerSetParamNormalized(ID(EC(self)), id, value);
}
static tresult ec_setComponentHandler(void* self, struct IComponentHandler* handler) {
  return ENTRY(EC(self))->EditControllerSetComponentHandler(ID(EC(self)), handler);
}
static struct IPlugView* ec_createView(void* self, FIDString name) {
  /* The match is exact and case-sensitive: "Editor" or a null name returns NULL before any handler
     runs. */
  if (!name || strcmp(name, "editor") != 0) return NULL;
  /* The owner passed on is the edit-controller pointer, not the record. The view takes its
     reference through ec_addRef, which lands on the shared count and so keeps the whole component
     alive until the view's final release. */
  return (struct IPlugView*)createPlugView(self, ID(EC(self)), ENTRY(EC(self)));
}

static const struct IEditControllerVtbl editControllerVtbl = {
    ec_queryInterface,        ec_addRef,
    ec_release,               ec_initialize,
    ec_terminate,             ec_setComponentState,
    ec_setState,              ec_getState,
    ec_getParameterCount,     ec_getParameterInfo,
    ec_getParamStringByValue, ec_getParamValueByString,
    ec_normalizedParamToPlain, ec_plainParamToNormalized,
    ec_getParamNormalized,    ec_setParamNormalized,
    ec_setComponentHandler,   ec_createView,
};

/* ---- IMidiMapping ---- */

static tresult mm_queryInterface(void* self, const TUID iid, void** obj) {
  return component_queryInterface(MM(self), iid, obj);
}
static uint32_t mm_addRef(void* self) { return component_addRef(MM(self)); }
static uint32_t mm_release(void* self) { return component_release(MM(self)); }
static tresult mm_getMidiControllerAssignment(void* self, int32_t busIndex, int16_t channel, CtrlNumber cc,
                                              ParamID* id) {
  /* Only the output pointer is tested here. The bus, channel and controller numbers reach the
     handler as the host gave them. */
  if (!id) return kInvalidArgument;
  return ENTRY(MM(self))->GetMIDIControllerAssignment(ID(MM(self)), busIndex, channel, cc, id);
}

static const struct IMidiMappingVtbl midiMappingVtbl = {
    mm_queryInterface, mm_addRef, mm_release, mm_getMidiControllerAssignment,
};

/* ---- IUnitInfo: one root unit whose program list is the factory programs ---- */

static tresult unit_queryInterface(void* self, const TUID iid, void** obj) {
  /* The object passed along must be the owner, not self, because the method comes from the owner's
     table. createComponent makes the record the owner, so the call arrives at
     component_queryInterface all the same. */
  struct FUnknown* o = PI(self)->owner;
  return o->lpVtbl->queryInterface(o, iid, obj);
}
static uint32_t unit_addRef(void* self) {
  struct FUnknown* o = PI(self)->owner;
  return o->lpVtbl->addRef(o);
}
static uint32_t unit_release(void* self) {
  struct FUnknown* o = PI(self)->owner;
  return o->lpVtbl->release(o);
}
static int32_t unit_getUnitCount(void* self) {
  (void)self;
  return 1;
}
static tresult unit_getUnitInfo(void* self, int32_t index, struct UnitInfo* info) {
  /* unit_getUnitCount is fixed at 1, so 0 is the one valid index. */
  if (index != 0 || !info) return kInvalidArgument;
  struct ProgramListInfo list;
  /* Cleared first so that a field the handler leaves unset reads as 0 rather than as stack
     contents. */
  memset(&list, 0, sizeof list);
  tresult r = PI(self)->entry->FactoryProgramListInfo(PI(self)->componentID, 0, &list);
  /* On failure info stays as the host passed it, since it is cleared only after this check. */
  if (r != kResultOk) return r;
  memset(info, 0, sizeof *info);
  info->id = kRootUnitId;
  info->parentUnitId = kNoParentUnitId;
  /* The root unit takes the program list's name. The byte count is the destination's, so the
     list's name field must be at least as large. */
  memcpy(info->name, list.name, sizeof info->name);
  /* Links the root unit to its programs: the host can pass this id back to unit_getProgramName,
     which forwards it to the handler. */
  info->programListId = list.id;
  return kResultOk;
}
static int32_t unit_getProgramListCount(void* self) { return PI(self)->entry->FactoryProgramListCount(PI(self)->componentID); }
static tresult unit_getProgramListInfo(void* self, int32_t index, struct ProgramListInfo* info) {
  if (index != 0 || !info) return kInvalidArgument;
  return PI(self)->entry->FactoryProgramListInfo(PI(self)->componentID, index, info);
}
static tresult unit_getProgramName(void* self, ProgramListID listId, int32_t index, String128 name) {
  if (!name) return kInvalidArgument;
  return PI(self)->entry->FactoryProgramName(PI(self)->componentID, listId, index, name);
}
static tresult unit_getProgramInfo(void* self, ProgramListID listId, int32_t index, CString attr, String128 value) {
  (void)self;
  (void)listId;
  (void)index;
  (void)attr;
  (void)value;
  /* Reports that there is no such attribute and leaves value unwritten. */
  return kResultFalse;
}
static tresult unit_hasProgramPitchNames(void* self, ProgramListID listId, int32_t index) {
  (void)self;
  (void)listId;
  (void)index;
  return kResultFalse;
}
static tresult unit_getProgramPitchName(void* self, ProgramListID listId, int32_t index, int16_t pitch,
                                        String128 name) {
  (void)self;
  (void)listId;
  (void)index;
  (void)pitch;
  (void)name;
  return kResultFalse;
}
static UnitID unit_getSelectedUnit(void* self) {
  (void)self;
  return kRootUnitId;
}
static tresult unit_selectUnit(void* self, UnitID id) {
  (void)self;
  /* Nothing is stored, because unit_getSelectedUnit reports the root in every case. Selecting the
     root is a successful no-op, and another id is refused. */
  return id == kRootUnitId ? kResultOk : kInvalidArgument;
}
static tresult unit_getUnitByBus(void* self, MediaType type, BusDirection dir, int32_t bus, int32_t channel,
                                 UnitID* unit) {
  (void)self;
  (void)type;
  (void)dir;
  (void)bus;
  (void)channel;
  (void)unit;
  return kResultFalse;
}
static tresult unit_setUnitProgramData(void* self, int32_t listOrUnit, int32_t index, struct IBStream* data) {
  (void)self;
  (void)listOrUnit;
  (void)index;
  (void)data;
  return kNotImplemented;
}

static const struct IUnitInfoVtbl unitInfoVtbl = {
    unit_queryInterface,     unit_addRef,          unit_release,
    unit_getUnitCount,       unit_getUnitInfo,     unit_getProgramListCount,
    unit_getProgramListInfo, unit_getProgramName,  unit_getProgramInfo,
    unit_hasProgramPitchNames, unit_getProgramPitchName, unit_getSelectedUnit,
    unit_selectUnit,         unit_getUnitByBus,    unit_setUnitProgramData,
};

/* The caller owns the single initial reference. The factory's createInstance shows the count at
   work: 1 at creation, 2 after a successful query, 1 after it releases its own, or 0 and
   destruction if the query failed. When allocation fails, the result is NULL and no handler is
   called. */
void* createComponent(uintptr_t instanceId, const struct NorvanEntryHandlers* entry) {
  /* malloc leaves the block uninitialised, so a field added to the record also needs an assignment
     below. */
  Component* c = (Component*)malloc(sizeof *c);
  if (!c) return NULL;
  c->lpVtbl = &componentVtbl;
  c->audioProcessor.lpVtbl = &audioVtbl;
  c->audioProcessor.component = c;
  c->editController.iface = &editControllerVtbl;
  c->editController.component = c;
  c->midiMapping.iface = &midiMappingVtbl;
  c->midiMapping.component = c;
  c->programs.iface = &unitInfoVtbl;
  /* The cast works because lpVtbl is the first field and its table opens with queryInterface,
     addRef and release. No reference is taken: a record that counted itself would never reach 0. */
  c->programs.owner = (struct FUnknown*)c;
  c->programs.componentID = instanceId;
  c->programs.entry = entry;
  atomic_init(&c->refCount, 1);
  c->instanceId = instanceId;
  c->entry = entry;
  return c;
}

/* Expects the record pointer that createComponent returned. A sub-object's address would make the
   read land on the wrong bytes. Null gives 0. */
uintptr_t bridgeComponentInstanceId(void* component) { return component ? ((Component*)component)->instanceId : 0; }
