/* Core VST3 types: result codes, interface IDs and FUnknown.
 *
 * C layout for Linux x86-64. Every interface is a struct whose first member
 * points to its method table; every method takes the interface pointer it
 * was called through as `self`. Slots are in the order the interface
 * declares them, and each table starts with the three FUnknown slots. */
#ifndef VST3_BASE_H
#define VST3_BASE_H

#include <stdint.h>
#include <stddef.h>
#include <string.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tresult;
typedef uint8_t TBool;
typedef char16_t TChar;            /* one UTF-16 code unit */
typedef TChar String128[128];
typedef const char* FIDString;      /* zero-terminated 8-bit identifier */
typedef const char* CString;
typedef char TUID[16];

/* Result codes as the platform defines them on Linux (not the COM values). */
enum {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6
};

/* Interface ID bytes on Linux: each of the GUID's four 32-bit groups is
 * stored high byte first, so the bytes read in the order the GUID is
 * written. Use inside an initializer: static const TUID x = {VST3_IID(...)}; */
#define VST3_IID_WORD(w) \
  (char)(((w) >> 24) & 0xFF), (char)(((w) >> 16) & 0xFF), (char)(((w) >> 8) & 0xFF), (char)((w) & 0xFF)
#define VST3_IID(l1, l2, l3, l4) VST3_IID_WORD(l1), VST3_IID_WORD(l2), VST3_IID_WORD(l3), VST3_IID_WORD(l4)

/* Interface IDs compare as 16 raw bytes. */
static inline int vst3_iid_equal(const char* a, const char* b) {
  return a != 0 && b != 0 && memcmp(a, b, 16) == 0;
}

static const TUID IID_FUnknown = {VST3_IID(0x00000000, 0x00000000, 0xC0000000, 0x00000046)};

struct FUnknownVtbl {
  tresult (*queryInterface)(void* self, const TUID iid, void** obj);
  uint32_t (*addRef)(void* self);
  uint32_t (*release)(void* self);
};

struct FUnknown {
  const struct FUnknownVtbl* lpVtbl;
};

/* Every method table begins with these three slots. */
#define VST3_FUNKNOWN_SLOTS                                          \
  tresult (*queryInterface)(void* self, const TUID iid, void** obj); \
  uint32_t (*addRef)(void* self);                                    \
  uint32_t (*release)(void* self)

/* IPluginBase: initialize and terminate, shared by components and
 * controllers. */
static const TUID IID_IPluginBase = {VST3_IID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625)};

#define VST3_IPLUGINBASE_SLOTS                         \
  VST3_FUNKNOWN_SLOTS;                                 \
  tresult (*initialize)(void* self, struct FUnknown* context); \
  tresult (*terminate)(void* self)

struct IPluginBaseVtbl {
  VST3_IPLUGINBASE_SLOTS;
};

struct IPluginBase {
  const struct IPluginBaseVtbl* lpVtbl;
};

/* IHostApplication: the context a host hands to initialize(). */
static const TUID IID_IHostApplication = {VST3_IID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5)};

struct IHostApplicationVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*getName)(void* self, String128 name);
  tresult (*createInstance)(void* self, TUID cid, TUID iid, void** obj);
};

struct IHostApplication {
  const struct IHostApplicationVtbl* lpVtbl;
};

/* Layout checks: the ABI on Linux x86-64 is natural alignment. */
#ifdef __cplusplus
#define VST3_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VST3_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
VST3_STATIC_ASSERT(sizeof(TUID) == 16, "TUID");
VST3_STATIC_ASSERT(sizeof(TChar) == 2, "TChar");
VST3_STATIC_ASSERT(sizeof(String128) == 256, "String128");
VST3_STATIC_ASSERT(sizeof(struct FUnknownVtbl) == 3 * sizeof(void*), "FUnknown slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_BASE_H */
