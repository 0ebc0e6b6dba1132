/* The plug-in factory: the object GetPluginFactory returns. */
#ifndef VST3_FACTORY_H
#define VST3_FACTORY_H

#include "include/vst3/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the object from which a host learns what a module contains and creates instances.
   After calling the module's entry function, the host fetches the factory, reads class records by
   index and passes a chosen class ID to createInstance. Later factory versions add richer records
   and a host context, and are reached through queryInterface. */
static const TUID IID_IPluginFactory = {VST3_IID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F)};
static const TUID IID_IPluginFactory2 = {VST3_IID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB)};
static const TUID IID_IPluginFactory3 = {VST3_IID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931)};

/* Field sizes of the factory and class records. */
enum {
  /* Sizes are counted in array elements and include the terminator. A 64-element field holds 63
     characters, which is 64 bytes as char but 128 as TChar. */
  kFactoryVendorSize = 64,
  kFactoryURLSize = 256,
  kFactoryEmailSize = 128,
  kClassCategorySize = 32,
  kClassNameSize = 64,
  kClassSubCategoriesSize = 128,
  kClassVendorSize = 64,
  kClassVersionSize = 64
};

/* PFactoryInfo.flags */
enum {
  kClassesDiscardable = 1 << 0,
  kLicenseCheck = 1 << 1,
  kComponentNonDiscardable = 1 << 3,
  kUnicode = 1 << 4
};

/* PClassInfo.cardinality */
enum { kManyInstances = 0x7FFFFFFF };

/* The class category of audio components. */
static const char kVstAudioEffectClass[] = "Audio Module Class";

struct PFactoryInfo {
  char vendor[kFactoryVendorSize];
  char url[kFactoryURLSize];
  char email[kFactoryEmailSize];
  int32_t flags;
};

struct PClassInfo {
  TUID cid;
  int32_t cardinality;
  char category[kClassCategorySize];
  char name[kClassNameSize];
};

/* Starts with the same fields as PClassInfo, ending at 116, and appends the rest to reach 440
   bytes. */
struct PClassInfo2 {
  TUID cid;
  int32_t cardinality;
  char category[kClassCategorySize];
  char name[kClassNameSize];
  uint32_t classFlags;
  char subCategories[kClassSubCategoriesSize];
  char vendor[kClassVendorSize];
  char version[kClassVersionSize];
  char sdkVersion[kClassVersionSize];
};

/* Only name, vendor, version and sdkVersion widen to TChar. category and subCategories remain
   8-bit, so a converter must treat the two groups differently. */
struct PClassInfoW {
  TUID cid;
  int32_t cardinality;
  char category[kClassCategorySize];
  TChar name[kClassNameSize];
  uint32_t classFlags;
  char subCategories[kClassSubCategoriesSize];
  TChar vendor[kClassVendorSize];
  TChar version[kClassVersionSize];
  TChar sdkVersion[kClassVersionSize];
};

/* Despite their FIDString type, cid and iid point to 16 raw bytes, not text. They may contain
   zeros: IID_IPluginFactory2 begins with 0x00, so strlen would report 0. Compare them with
   vst3_iid_equal. */
#define VST3_IPLUGINFACTORY_SLOTS                                                   \
  VST3_FUNKNOWN_SLOTS;                                                              \
  tresult (*getFactoryInfo)(void* self, struct PFactoryInfo* info);                 \
  int32_t (*countClasses)(void* self);                                              \
  tresult (*getClassInfo)(void* self, int32_t index, struct PClassInfo* info);      \
  tresult (*createInstance)(void* self, FIDString cid, FIDString iid, void** obj)

struct IPluginFactoryVtbl {
  VST3_IPLUGINFACTORY_SLOTS;
};

struct IPluginFactory {
  const struct IPluginFactoryVtbl* lpVtbl;
};

struct IPluginFactory2Vtbl {
  VST3_IPLUGINFACTORY_SLOTS;
  tresult (*getClassInfo2)(void* self, int32_t index, struct PClassInfo2* info);
};

struct IPluginFactory2 {
  const struct IPluginFactory2Vtbl* lpVtbl;
};

/* Repeats the slots of the earlier versions in the same order, so one table can serve callers of
   all three. New slots may only go at the end. */
struct IPluginFactory3Vtbl {
  VST3_IPLUGINFACTORY_SLOTS;
  tresult (*getClassInfo2)(void* self, int32_t index, struct PClassInfo2* info);
  tresult (*getClassInfoUnicode)(void* self, int32_t index, struct PClassInfoW* info);
  tresult (*setHostContext)(void* self, struct FUnknown* context);
};

struct IPluginFactory3 {
  const struct IPluginFactory3Vtbl* lpVtbl;
};

/* Module functions exported by a Linux plug-in module. */
typedef TBool (*ModuleEntryFunc)(void* sharedLibraryHandle);
/* Called last, once the factory and the objects created from it have been released, because their
   method tables live in the module. */
typedef TBool (*ModuleExitFunc)(void);
typedef struct IPluginFactory* (*GetFactoryProc)(void);

VST3_STATIC_ASSERT(sizeof(struct PFactoryInfo) == 452, "PFactoryInfo");
VST3_STATIC_ASSERT(offsetof(struct PFactoryInfo, flags) == 448, "PFactoryInfo.flags");
VST3_STATIC_ASSERT(sizeof(struct PClassInfo) == 116, "PClassInfo");
VST3_STATIC_ASSERT(offsetof(struct PClassInfo, cardinality) == 16, "PClassInfo.cardinality");
VST3_STATIC_ASSERT(offsetof(struct PClassInfo, category) == 20, "PClassInfo.category");
VST3_STATIC_ASSERT(offsetof(struct PClassInfo, name) == 52, "PClassInfo.name");
VST3_STATIC_ASSERT(sizeof(struct PClassInfo2) == 440, "PClassInfo2");
/* Widening four 64-element fields adds 4 * 64 = 256 bytes to the 440 of PClassInfo2. */
VST3_STATIC_ASSERT(sizeof(struct PClassInfoW) == 696, "PClassInfoW");
VST3_STATIC_ASSERT(sizeof(struct IPluginFactoryVtbl) == 7 * sizeof(void*), "IPluginFactory slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_FACTORY_H */
