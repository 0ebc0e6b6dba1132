/* The entry handlers the C layer forwards every host method to, as one table
 * of function pointers. The framework (pkg/plugin) fills the table and hands
 * it to the C layer when it builds the factory or a component, so the C layer
 * never links against the framework by name.
 *
 * Each handler takes the instance id kept in the C object (or a view or tick
 * handle) and the host's C arguments, and never lets a fault escape: see
 * pkg/plugin/entry.h for the failure values. */
#ifndef NORVAN_BRIDGE_HANDLERS_H
#define NORVAN_BRIDGE_HANDLERS_H

#include <stdint.h>

#include "include/vst3/audio_processor.h"
#include "include/vst3/base.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/factory.h"
#include "include/vst3/stream.h"
#include "include/vst3/view.h"

typedef uintptr_t NorvanInstanceID;

/* X(result type, handler name, (parameters)) for every handler, in table
 * order. */
#define NORVAN_ENTRY_HANDLERS(X) \
  /* Factory. The C layer has already rejected null records. */ \
  X(void, GetFactoryInfo, (struct PFactoryInfo* info)) \
  X(int32_t, CountClasses, (void)) \
  X(tresult, GetClassInfo, (int32_t index, struct PClassInfo* info)) \
  /* The new C component object (count 1) for the 16 class-ID bytes, or null. */ \
  X(void*, CreateInstance, (const char* cid)) \
  /* Final release of a component object. */ \
  X(void, ReleaseComponent, (NorvanInstanceID id)) \
  /* IComponent */ \
  X(tresult, ComponentInitialize, (NorvanInstanceID id, struct FUnknown* context)) \
  X(tresult, ComponentTerminate, (NorvanInstanceID id)) \
  X(tresult, ComponentSetIoMode, (NorvanInstanceID id, int32_t mode)) \
  X(int32_t, ComponentGetBusCount, (NorvanInstanceID id, int32_t type, int32_t dir)) \
  X(tresult, ComponentGetBusInfo, (NorvanInstanceID id, int32_t type, int32_t dir, int32_t index, struct BusInfo* bus)) \
  X(tresult, ComponentActivateBus, (NorvanInstanceID id, int32_t type, int32_t dir, int32_t index, TBool state)) \
  X(tresult, ComponentSetActive, (NorvanInstanceID id, TBool state)) \
  X(tresult, ComponentSetState, (NorvanInstanceID id, struct IBStream* state)) \
  X(tresult, ComponentGetState, (NorvanInstanceID id, struct IBStream* state)) \
  /* IAudioProcessor */ \
  X(tresult, AudioSetBusArrangements, (NorvanInstanceID id, SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs, int32_t numOuts)) \
  X(tresult, AudioGetBusArrangement, (NorvanInstanceID id, int32_t dir, int32_t index, SpeakerArrangement* arr)) \
  X(tresult, AudioCanProcessSampleSize, (NorvanInstanceID id, int32_t symbolicSampleSize)) \
  X(uint32_t, AudioGetLatencySamples, (NorvanInstanceID id)) \
  X(tresult, AudioSetupProcessing, (NorvanInstanceID id, struct ProcessSetup* setup)) \
  X(tresult, AudioSetProcessing, (NorvanInstanceID id, TBool state)) \
  X(tresult, AudioProcess, (NorvanInstanceID id, struct ProcessData* data)) \
  X(uint32_t, AudioGetTailSamples, (NorvanInstanceID id)) \
  /* IEditController */ \
  X(tresult, EditControllerSetComponentState, (NorvanInstanceID id, struct IBStream* state)) \
  X(tresult, EditControllerSetState, (NorvanInstanceID id, struct IBStream* state)) \
  X(tresult, EditControllerGetState, (NorvanInstanceID id, struct IBStream* state)) \
  X(int32_t, EditControllerGetParameterCount, (NorvanInstanceID id)) \
  X(tresult, EditControllerGetParameterInfo, (NorvanInstanceID id, int32_t index, struct ParameterInfo* info)) \
  X(tresult, EditControllerGetParamStringByValue, (NorvanInstanceID id, ParamID pid, ParamValue value, TChar* string)) \
  X(tresult, EditControllerGetParamValueByString, (NorvanInstanceID id, ParamID pid, TChar* string, ParamValue* value)) \
  X(ParamValue, EditControllerNormalizedParamToPlain, (NorvanInstanceID id, ParamID pid, ParamValue value)) \
  X(ParamValue, EditControllerPlainParamToNormalized, (NorvanInstanceID id, ParamID pid, ParamValue value)) \
  X(ParamValue, EditControllerGetParamNormalized, (NorvanInstanceID id, ParamID pid)) \
  X(tresult, EditControllerSetParamNormalized, (NorvanInstanceID id, ParamID pid, ParamValue value)) \
  X(tresult, EditControllerSetComponentHandler, (NorvanInstanceID id, struct IComponentHandler* handler)) \
  /* The editor's view handle for a new PlugView, or 0 when there is no editor; \
   * *scalable tells whether the view offers content scaling. */ \
  X(uintptr_t, EditControllerCreateView, (NorvanInstanceID id, void* view, TBool* scalable)) \
  /* IMidiMapping and IUnitInfo */ \
  X(int32_t, HasMIDIControllerMapping, (NorvanInstanceID id)) \
  X(tresult, GetMIDIControllerAssignment, (NorvanInstanceID id, int32_t busIndex, int16_t channel, int16_t controller, ParamID* pid)) \
  X(int32_t, FactoryProgramListCount, (NorvanInstanceID id)) \
  X(tresult, FactoryProgramListInfo, (NorvanInstanceID id, int32_t index, struct ProgramListInfo* info)) \
  X(tresult, FactoryProgramName, (NorvanInstanceID id, int32_t listId, int32_t index, TChar* name)) \
  /* IPlugView and ITimerHandler, by the handle of the view bridge or tick \
   * function. A removed handle is a fault (logged, fault value). */ \
  X(void, PlugViewDestroy, (uintptr_t handle)) \
  X(tresult, PlugViewSupportsPlatform, (uintptr_t handle, FIDString type)) \
  X(tresult, PlugViewAttach, (uintptr_t handle, void* parent, FIDString type)) \
  X(tresult, PlugViewRemove, (uintptr_t handle)) \
  X(tresult, PlugViewWheel, (uintptr_t handle, float distance)) \
  X(tresult, PlugViewKey, (uintptr_t handle, int16_t key, int16_t keyCode, int16_t modifiers, TBool down)) \
  X(tresult, PlugViewGetSize, (uintptr_t handle, struct ViewRect* rect)) \
  X(tresult, PlugViewResize, (uintptr_t handle, struct ViewRect* rect)) \
  X(tresult, PlugViewFocus, (uintptr_t handle, TBool state)) \
  X(tresult, PlugViewCanResize, (uintptr_t handle)) \
  X(tresult, PlugViewConstrainSize, (uintptr_t handle, struct ViewRect* rect)) \
  X(tresult, PlugViewScale, (uintptr_t handle, float factor)) \
  X(void, PlugViewTimerTick, (uintptr_t handle))

#ifdef __cplusplus
#define NORVAN_ENTRY_NOEXCEPT noexcept
#else
#define NORVAN_ENTRY_NOEXCEPT
#endif

#define NORVAN_ENTRY_FIELD(result, name, params) result(*name) params NORVAN_ENTRY_NOEXCEPT;
struct NorvanEntryHandlers {
  NORVAN_ENTRY_HANDLERS(NORVAN_ENTRY_FIELD)
};
#undef NORVAN_ENTRY_FIELD

#endif /* NORVAN_BRIDGE_HANDLERS_H */
