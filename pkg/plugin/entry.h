/* Entry handlers: one per host method, called by the C layer (bridge/) with
 * the instance id kept in its objects and the host's C arguments.
 *
 * Each handler looks the instance up in the component registry, calls the
 * framework and turns the outcome into the C result. It runs behind the fault
 * barrier: any fault is logged once to standard error and the handler returns
 * its fault value instead (see pkg/plugin/guard.h). A missing instance (id 0,
 * never issued, or released) gives the handler's failure value and no log.
 * No handler ever lets an exception escape. */
#ifndef NORVAN_PLUGIN_ENTRY_H
#define NORVAN_PLUGIN_ENTRY_H

#include <stdint.h>

#include "include/vst3/audio_processor.h"
#include "include/vst3/base.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/factory.h"
#include "include/vst3/stream.h"
#include "include/vst3/view.h"

#ifdef __cplusplus
extern "C" {
#define NORVAN_NOEXCEPT noexcept
#else
#define NORVAN_NOEXCEPT
#endif

typedef uintptr_t NorvanInstanceID;

/* Factory. The C layer has already rejected null records. */
void GetFactoryInfo(struct PFactoryInfo* info) NORVAN_NOEXCEPT;
int32_t CountClasses(void) NORVAN_NOEXCEPT;
tresult GetClassInfo(int32_t index, struct PClassInfo* info) NORVAN_NOEXCEPT;
/* The new C component object (count 1) for the 16 class-ID bytes, or null. */
void* CreateInstance(const char* cid) NORVAN_NOEXCEPT;
/* Final release of a component object. */
void ReleaseComponent(NorvanInstanceID id) NORVAN_NOEXCEPT;

/* IComponent */
tresult ComponentInitialize(NorvanInstanceID id, struct FUnknown* context) NORVAN_NOEXCEPT;
tresult ComponentTerminate(NorvanInstanceID id) NORVAN_NOEXCEPT;
tresult ComponentSetIoMode(NorvanInstanceID id, int32_t mode) NORVAN_NOEXCEPT;
int32_t ComponentGetBusCount(NorvanInstanceID id, int32_t type, int32_t dir) NORVAN_NOEXCEPT;
tresult ComponentGetBusInfo(NorvanInstanceID id, int32_t type, int32_t dir, int32_t index,
                            struct BusInfo* bus) NORVAN_NOEXCEPT;
tresult ComponentActivateBus(NorvanInstanceID id, int32_t type, int32_t dir, int32_t index,
                             TBool state) NORVAN_NOEXCEPT;
tresult ComponentSetActive(NorvanInstanceID id, TBool state) NORVAN_NOEXCEPT;
tresult ComponentSetState(NorvanInstanceID id, struct IBStream* state) NORVAN_NOEXCEPT;
tresult ComponentGetState(NorvanInstanceID id, struct IBStream* state) NORVAN_NOEXCEPT;

/* IAudioProcessor */
tresult AudioSetBusArrangements(NorvanInstanceID id, SpeakerArrangement* inputs, int32_t numIns,
                                SpeakerArrangement* outputs, int32_t numOuts) NORVAN_NOEXCEPT;
tresult AudioGetBusArrangement(NorvanInstanceID id, int32_t dir, int32_t index,
                               SpeakerArrangement* arr) NORVAN_NOEXCEPT;
tresult AudioCanProcessSampleSize(NorvanInstanceID id, int32_t symbolicSampleSize) NORVAN_NOEXCEPT;
uint32_t AudioGetLatencySamples(NorvanInstanceID id) NORVAN_NOEXCEPT;
tresult AudioSetupProcessing(NorvanInstanceID id, struct ProcessSetup* setup) NORVAN_NOEXCEPT;
tresult AudioSetProcessing(NorvanInstanceID id, TBool state) NORVAN_NOEXCEPT;
tresult AudioProcess(NorvanInstanceID id, struct ProcessData* data) NORVAN_NOEXCEPT;
uint32_t AudioGetTailSamples(NorvanInstanceID id) NORVAN_NOEXCEPT;

/* IEditController */
tresult EditControllerSetComponentState(NorvanInstanceID id, struct IBStream* state) NORVAN_NOEXCEPT;
tresult EditControllerSetState(NorvanInstanceID id, struct IBStream* state) NORVAN_NOEXCEPT;
tresult EditControllerGetState(NorvanInstanceID id, struct IBStream* state) NORVAN_NOEXCEPT;
int32_t EditControllerGetParameterCount(NorvanInstanceID id) NORVAN_NOEXCEPT;
tresult EditControllerGetParameterInfo(NorvanInstanceID id, int32_t index,
                                       struct ParameterInfo* info) NORVAN_NOEXCEPT;
tresult EditControllerGetParamStringByValue(NorvanInstanceID id, ParamID pid, ParamValue value,
                                            TChar* string) NORVAN_NOEXCEPT;
tresult EditControllerGetParamValueByString(NorvanInstanceID id, ParamID pid, TChar* string,
                                            ParamValue* value) NORVAN_NOEXCEPT;
ParamValue EditControllerNormalizedParamToPlain(NorvanInstanceID id, ParamID pid, ParamValue value) NORVAN_NOEXCEPT;
ParamValue EditControllerPlainParamToNormalized(NorvanInstanceID id, ParamID pid, ParamValue value) NORVAN_NOEXCEPT;
ParamValue EditControllerGetParamNormalized(NorvanInstanceID id, ParamID pid) NORVAN_NOEXCEPT;
tresult EditControllerSetParamNormalized(NorvanInstanceID id, ParamID pid, ParamValue value) NORVAN_NOEXCEPT;
tresult EditControllerSetComponentHandler(NorvanInstanceID id, struct IComponentHandler* handler) NORVAN_NOEXCEPT;
/* The editor's view handle for a new PlugView, or 0 when there is no editor;
 * *scalable tells whether the view offers content scaling. */
uintptr_t EditControllerCreateView(NorvanInstanceID id, void* view, TBool* scalable) NORVAN_NOEXCEPT;

/* IMidiMapping and IUnitInfo */
int32_t HasMIDIControllerMapping(NorvanInstanceID id) NORVAN_NOEXCEPT;
tresult GetMIDIControllerAssignment(NorvanInstanceID id, int32_t busIndex, int16_t channel, int16_t controller,
                                    ParamID* pid) NORVAN_NOEXCEPT;
int32_t FactoryProgramListCount(NorvanInstanceID id) NORVAN_NOEXCEPT;
tresult FactoryProgramListInfo(NorvanInstanceID id, int32_t index, struct ProgramListInfo* info) NORVAN_NOEXCEPT;
tresult FactoryProgramName(NorvanInstanceID id, int32_t listId, int32_t index, TChar* name) NORVAN_NOEXCEPT;

/* IPlugView and ITimerHandler, by the handle of the view bridge or tick
 * function. A removed handle is a fault (logged, fault value). */
void PlugViewDestroy(uintptr_t handle) NORVAN_NOEXCEPT;
tresult PlugViewSupportsPlatform(uintptr_t handle, FIDString type) NORVAN_NOEXCEPT;
tresult PlugViewAttach(uintptr_t handle, void* parent, FIDString type) NORVAN_NOEXCEPT;
tresult PlugViewRemove(uintptr_t handle) NORVAN_NOEXCEPT;
tresult PlugViewWheel(uintptr_t handle, float distance) NORVAN_NOEXCEPT;
tresult PlugViewKey(uintptr_t handle, int16_t key, int16_t keyCode, int16_t modifiers, TBool down) NORVAN_NOEXCEPT;
tresult PlugViewGetSize(uintptr_t handle, struct ViewRect* rect) NORVAN_NOEXCEPT;
tresult PlugViewResize(uintptr_t handle, struct ViewRect* rect) NORVAN_NOEXCEPT;
tresult PlugViewFocus(uintptr_t handle, TBool state) NORVAN_NOEXCEPT;
tresult PlugViewCanResize(uintptr_t handle) NORVAN_NOEXCEPT;
tresult PlugViewConstrainSize(uintptr_t handle, struct ViewRect* rect) NORVAN_NOEXCEPT;
tresult PlugViewScale(uintptr_t handle, float factor) NORVAN_NOEXCEPT;
void PlugViewTimerTick(uintptr_t handle) NORVAN_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NORVAN_PLUGIN_ENTRY_H */
