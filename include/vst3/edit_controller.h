/* IEditController and its companions: parameters, the host's component
 * handler, units and program lists, MIDI controller mapping. */
#ifndef VST3_EDIT_CONTROLLER_H
#define VST3_EDIT_CONTROLLER_H

#include "include/vst3/base.h"
#include "include/vst3/stream.h"
#include "include/vst3/component.h"
#include "include/vst3/audio_processor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the editing half of a plug-in and the host callbacks it reports to, as C method tables.
   The host enumerates parameters by index and from then on addresses them by ParamID, with values
   crossing the boundary in normalized form. Edits made in the plug-in's own view flow back through
   the handler given to setComponentHandler(). Units, program lists and MIDI mapping are separate
   interfaces with their own IDs, obtained through queryInterface. */
static const TUID IID_IEditController = {VST3_IID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E)};
static const TUID IID_IComponentHandler = {VST3_IID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6)};
static const TUID IID_IComponentHandler2 = {VST3_IID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC)};
static const TUID IID_IUnitInfo = {VST3_IID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1)};
static const TUID IID_IMidiMapping = {VST3_IID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5)};

struct IPlugView;
/* Needed ahead of IEditControllerVtbl: in C, a struct tag that first appears in a parameter list
   is scoped to that prototype, so setComponentHandler would take a type unrelated to the struct
   defined later. */
struct IComponentHandler;

typedef int32_t UnitID;
typedef int32_t ProgramListID;
typedef int16_t CtrlNumber;

/* ParameterInfo.flags */
enum {
  kNoFlags = 0,
  kCanAutomate = 1 << 0,
  kIsReadOnly = 1 << 1,
  kIsWrapAround = 1 << 2,
  kIsList = 1 << 3,
  kIsHidden = 1 << 4,
  kIsProgramChange = 1 << 15,
  /* Bit 16 does not fit in 16 bits, so flags must stay 32 bits wide. An automatable bypass
     parameter carries 0x10001. */
  kIsBypass = 1 << 16
};

/* The id is a stable key and need not equal the index passed to getParameterInfo(). Hosts store it
   with automation, so renumbering parameters breaks saved projects. */
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  /* Counts steps, not states: 1 is a switch, and 3 gives four states at normalized 0, 1/3, 2/3 and
     1. */
  int32_t stepCount; /* 0: continuous */
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32_t flags;
};

/* IComponentHandler::restartComponent flags */
enum {
  /* Causes combine by OR into one restartComponent() call: changed values and latency together are
     4 | 8 = 12. */
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
  kParamIDMappingChanged = 1 << 11
};

struct IEditControllerVtbl {
  VST3_IPLUGINBASE_SLOTS;
  /* Receives the stream written by the component's getState(), so the controller must parse the
     component's format here. setState() and getState() below carry the controller's own data
     instead. */
  tresult (*setComponentState)(void* self, struct IBStream* state);
  tresult (*setState)(void* self, struct IBStream* state);
  tresult (*getState)(void* self, struct IBStream* state);
  int32_t (*getParameterCount)(void* self);
  tresult (*getParameterInfo)(void* self, int32_t paramIndex, struct ParameterInfo* info);
  /* An array parameter decays to a pointer, so sizeof(string) inside an implementation is 8, not
     256. Bound writes by 128 TChar units, terminator included. */
  tresult (*getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized, String128 string);
  tresult (*getParamValueByString)(void* self, ParamID id, TChar* string, ParamValue* valueNormalized);
  /* Returns the value itself rather than a tresult, so there is no way to report an unknown id.
     plainParamToNormalized() is the inverse and has to agree with it. */
  ParamValue (*normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
  ParamValue (*plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
  ParamValue (*getParamNormalized)(void* self, ParamID id);
  /* Updates the controller's copy of a value and must not call performEdit(), or a host change
     would echo back to the host. */
  tresult (*setParamNormalized)(void* self, ParamID id, ParamValue value);
  tresult (*setComponentHandler)(void* self, struct IComponentHandler* handler);
  struct IPlugView* (*createView)(void* self, FIDString name);
};

struct IEditController {
  const struct IEditControllerVtbl* lpVtbl;
};

/* The host's side of parameter editing. */
struct IComponentHandlerVtbl {
  VST3_FUNKNOWN_SLOTS;
  /* An edit is a bracket: beginEdit(), then performEdit() as often as the value moves, then
     endEdit(), with the same id throughout. An unclosed bracket leaves the host treating the
     control as still held. */
  tresult (*beginEdit)(void* self, ParamID id);
  tresult (*performEdit)(void* self, ParamID id, ParamValue valueNormalized);
  tresult (*endEdit)(void* self, ParamID id);
  tresult (*restartComponent)(void* self, int32_t flags);
};

struct IComponentHandler {
  const struct IComponentHandlerVtbl* lpVtbl;
};

/* Not an extension of IComponentHandlerVtbl: the first slot after FUnknown is setDirty here and
   beginEdit there. Obtain it through queryInterface, since a cast would call the wrong method. */
struct IComponentHandler2Vtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*setDirty)(void* self, TBool state);
  tresult (*requestOpenEditor)(void* self, FIDString name);
  tresult (*startGroupEdit)(void* self);
  tresult (*finishGroupEdit)(void* self);
};

struct IComponentHandler2 {
  const struct IComponentHandler2Vtbl* lpVtbl;
};

/* Units and program lists. */
enum { kRootUnitId = 0, kNoParentUnitId = -1, kNoProgramListId = -1, kAllProgramInvalid = -1 };

/* Units form a tree linked by parentUnitId. The root has id 0 and parent -1, and a unit without
   programs has programListId -1. */
struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32_t programCount;
};

struct IUnitInfoVtbl {
  VST3_FUNKNOWN_SLOTS;
  int32_t (*getUnitCount)(void* self);
  tresult (*getUnitInfo)(void* self, int32_t unitIndex, struct UnitInfo* info);
  int32_t (*getProgramListCount)(void* self);
  tresult (*getProgramListInfo)(void* self, int32_t listIndex, struct ProgramListInfo* info);
  tresult (*getProgramName)(void* self, ProgramListID listId, int32_t programIndex, String128 name);
  tresult (*getProgramInfo)(void* self, ProgramListID listId, int32_t programIndex, CString attributeId,
                            String128 attributeValue);
  tresult (*hasProgramPitchNames)(void* self, ProgramListID listId, int32_t programIndex);
  tresult (*getProgramPitchName)(void* self, ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                 String128 name);
  /* The result is a unit id, not a status: 0 means the root unit here, not kResultOk. */
  UnitID (*getSelectedUnit)(void* self);
  tresult (*selectUnit)(void* self, UnitID unitId);
  tresult (*getUnitByBus)(void* self, MediaType type, BusDirection dir, int32_t busIndex, int32_t channel,
                          UnitID* unitId);
  /* listOrUnitId can carry either kind of id because both are int32_t. A programIndex of 0 or more
     marks it as a program list id, a negative one as a unit id. */
  tresult (*setUnitProgramData)(void* self, int32_t listOrUnitId, int32_t programIndex, struct IBStream* data);
};

struct IUnitInfo {
  const struct IUnitInfoVtbl* lpVtbl;
};

/* MIDI controller numbers; 128 and 129 are pseudo-controllers for channel
 * aftertouch and pitch bend. */
enum {
  kCtrlBankSelectMSB = 0,
  kCtrlModWheel = 1,
  kCtrlBreath = 2,
  kCtrlFoot = 4,
  kCtrlPortaTime = 5,
  kCtrlDataEntryMSB = 6,
  kCtrlVolume = 7,
  kCtrlBalance = 8,
  kCtrlPan = 10,
  kCtrlExpression = 11,
  kCtrlEffect1 = 12,
  kCtrlEffect2 = 13,
  kCtrlBankSelectLSB = 32,
  kCtrlDataEntryLSB = 38,
  kCtrlSustainOnOff = 64,
  kCtrlPortaOnOff = 65,
  kCtrlSustenutoOnOff = 66,
  kCtrlSoftPedalOnOff = 67,
  kCtrlLegatoFootSwOnOff = 68,
  kCtrlHold2OnOff = 69,
  kCtrlAllSoundsOff = 120,
  kCtrlResetAllCtrlers = 121,
  kCtrlLocalCtrlOnOff = 122,
  kCtrlAllNotesOff = 123,
  kCtrlOmniModeOff = 124,
  kCtrlOmniModeOn = 125,
  kCtrlPolyModeOnOff = 126,
  kCtrlPolyModeOn = 127,
  kAfterTouch = 128,
  kPitchBend = 129,
  /* One past kPitchBend, so it can size a table indexed 0 to 129. It shares the value 130 with
     kCtrlProgramChange, so the two cannot both be case labels in one switch, and the entries from
     130 up fall outside such a table. */
  kCountCtrlNumber = 130,
  kCtrlProgramChange = 130,
  kCtrlPolyPressure = 131,
  kCtrlQuarterFrame = 132
};

struct IMidiMappingVtbl {
  VST3_FUNKNOWN_SLOTS;
  /* The return code tells whether a mapping exists. Read id only after kResultTrue, which is 0. */
  tresult (*getMidiControllerAssignment)(void* self, int32_t busIndex, int16_t channel, CtrlNumber midiControllerNumber,
                                         ParamID* id);
};

struct IMidiMapping {
  const struct IMidiMappingVtbl* lpVtbl;
};

VST3_STATIC_ASSERT(offsetof(struct ParameterInfo, title) == 4, "ParameterInfo.title");
VST3_STATIC_ASSERT(offsetof(struct ParameterInfo, shortTitle) == 260, "ParameterInfo.shortTitle");
VST3_STATIC_ASSERT(offsetof(struct ParameterInfo, units) == 516, "ParameterInfo.units");
VST3_STATIC_ASSERT(offsetof(struct ParameterInfo, stepCount) == 772, "ParameterInfo.stepCount");
/* The three strings and stepCount end at 776, already a multiple of 8, so the double needs no
   padding before it. */
VST3_STATIC_ASSERT(offsetof(struct ParameterInfo, defaultNormalizedValue) == 776, "ParameterInfo.default");
VST3_STATIC_ASSERT(offsetof(struct ParameterInfo, unitId) == 784, "ParameterInfo.unitId");
VST3_STATIC_ASSERT(sizeof(struct ParameterInfo) == 792, "ParameterInfo");
VST3_STATIC_ASSERT(sizeof(struct UnitInfo) == 268, "UnitInfo");
VST3_STATIC_ASSERT(sizeof(struct ProgramListInfo) == 264, "ProgramListInfo");
VST3_STATIC_ASSERT(sizeof(struct IEditControllerVtbl) == 18 * sizeof(void*), "IEditController slots");
VST3_STATIC_ASSERT(sizeof(struct IComponentHandlerVtbl) == 7 * sizeof(void*), "IComponentHandler slots");
VST3_STATIC_ASSERT(sizeof(struct IUnitInfoVtbl) == 15 * sizeof(void*), "IUnitInfo slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_EDIT_CONTROLLER_H */
