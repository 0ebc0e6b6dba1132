/* IComponent: the processing side of a plug-in class, with its buses. */
#ifndef VST3_COMPONENT_H
#define VST3_COMPONENT_H

#include "include/vst3/base.h"
#include "include/vst3/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the processing half of a plug-in as a C method table, together with the bus and
   routing records its methods fill in. A host counts the buses for a media type and direction,
   queries each by index, activates those it wants and then switches the component on. State
   travels through an IBStream in both directions. */
static const TUID IID_IComponent = {VST3_IID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)};

typedef int32_t MediaType;
typedef int32_t BusDirection;
typedef int32_t BusType;
typedef int32_t IoMode;

/* MediaType */
enum { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };

/* BusDirection */
enum { kInput = 0, kOutput = 1 };

/* BusType */
enum { kMain = 0, kAux = 1 };

/* BusInfo.flags */
enum { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };

/* IoMode */
enum { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32_t channelCount;
  String128 name;
  BusType busType;
  uint32_t flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32_t busIndex;
  int32_t channel; /* -1: all channels */
};

struct IComponentVtbl {
  VST3_IPLUGINBASE_SLOTS;
  tresult (*getControllerClassId)(void* self, TUID classId);
  tresult (*setIoMode)(void* self, IoMode mode);
  /* MediaType and BusDirection are both int32_t, so swapped arguments compile: (kAudio, kOutput)
     is (0, 1), while the reverse reads as (kEvent, kInput). */
  int32_t (*getBusCount)(void* self, MediaType type, BusDirection dir);
  tresult (*getBusInfo)(void* self, MediaType type, BusDirection dir, int32_t index, struct BusInfo* bus);
  tresult (*getRoutingInfo)(void* self, struct RoutingInfo* inInfo, struct RoutingInfo* outInfo);
  tresult (*activateBus)(void* self, MediaType type, BusDirection dir, int32_t index, TBool state);
  tresult (*setActive)(void* self, TBool state);
  tresult (*setState)(void* self, struct IBStream* state);
  tresult (*getState)(void* self, struct IBStream* state);
};

struct IComponent {
  const struct IComponentVtbl* lpVtbl;
};

VST3_STATIC_ASSERT(sizeof(struct BusInfo) == 276, "BusInfo");
/* Three 4-byte fields precede the name, which takes 256 bytes, so busType falls at 268 with no
   padding. */
VST3_STATIC_ASSERT(offsetof(struct BusInfo, name) == 12, "BusInfo.name");
VST3_STATIC_ASSERT(offsetof(struct BusInfo, busType) == 268, "BusInfo.busType");
VST3_STATIC_ASSERT(offsetof(struct BusInfo, flags) == 272, "BusInfo.flags");
VST3_STATIC_ASSERT(sizeof(struct RoutingInfo) == 12, "RoutingInfo");
/* Five slots come from VST3_IPLUGINBASE_SLOTS and nine are declared here. */
VST3_STATIC_ASSERT(sizeof(struct IComponentVtbl) == 14 * sizeof(void*), "IComponent slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_COMPONENT_H */
