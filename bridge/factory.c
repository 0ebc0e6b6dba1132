/* Module state and the plug-in factory object. */
#include <stdatomic.h>
#include <stdlib.h>

#include "bridge/bridge.h"
#include "include/vst3/factory.h"
#include "pkg/plugin/entry.h"

typedef struct PluginFactory {
  const struct IPluginFactoryVtbl* vtbl;
  atomic_int refCount;
} PluginFactory;

/* Hosts call the module functions from one thread; the atomics only keep
 * concurrent misuse from tearing the pointer. */
static _Atomic(PluginFactory*) globalFactory;
static atomic_int moduleInitialized;

static uint32_t factory_addRef(void* self) {
  PluginFactory* f = (PluginFactory*)self;
  return (uint32_t)(atomic_fetch_add(&f->refCount, 1) + 1);
}

static uint32_t factory_release(void* self) {
  PluginFactory* f = (PluginFactory*)self;
  int n = atomic_fetch_sub(&f->refCount, 1) - 1;
  if (n == 0) {
    PluginFactory* expected = f;
    atomic_compare_exchange_strong(&globalFactory, &expected, NULL);
    free(f);
  }
  return (uint32_t)n;
}

static tresult factory_queryInterface(void* self, const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (!iid) {
    *obj = NULL;
    return kInvalidArgument;
  }
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IPluginFactory)) {
    factory_addRef(self);
    *obj = self;
    return kResultOk;
  }
  *obj = NULL;
  return kNoInterface;
}

static tresult factory_getFactoryInfo(void* self, struct PFactoryInfo* info) {
  (void)self;
  if (!info) return kInvalidArgument;
  GetFactoryInfo(info);
  return kResultOk;
}

static int32_t factory_countClasses(void* self) {
  (void)self;
  return CountClasses();
}

static tresult factory_getClassInfo(void* self, int32_t index, struct PClassInfo* info) {
  (void)self;
  if (!info) return kInvalidArgument;
  return GetClassInfo(index, info);
}

static tresult factory_createInstance(void* self, FIDString cid, FIDString iid, void** obj) {
  (void)self;
  if (!obj) return kInvalidArgument;
  *obj = NULL;
  if (!cid || !iid) return kInvalidArgument;
  struct FUnknown* c = (struct FUnknown*)CreateInstance(cid);
  if (!c) return kNoInterface;
  tresult r = c->lpVtbl->queryInterface(c, iid, obj);
  /* Swap the creation reference for the query's: with a failed query this is
   * the last release, and the instance is terminated and destroyed now. */
  c->lpVtbl->release(c);
  if (r != kResultOk) {
    *obj = NULL;
    return kNoInterface;
  }
  return kResultOk;
}

static const struct IPluginFactoryVtbl factoryVtbl = {
    factory_queryInterface, factory_addRef,         factory_release,        factory_getFactoryInfo,
    factory_countClasses,   factory_getClassInfo,   factory_createInstance,
};

TBool bridgeModuleEntry(void* sharedLibraryHandle) {
  (void)sharedLibraryHandle;
  int expected = 0;
  atomic_compare_exchange_strong(&moduleInitialized, &expected, 1);
  return 1;
}

TBool bridgeModuleExit(void) {
  atomic_store(&moduleInitialized, 0);
  return 1;
}

struct IPluginFactory* bridgeGetPluginFactory(void) {
  PluginFactory* f = atomic_load(&globalFactory);
  if (f) {
    factory_addRef(f);
    return (struct IPluginFactory*)f;
  }
  f = (PluginFactory*)malloc(sizeof *f);
  if (!f) return NULL;
  f->vtbl = &factoryVtbl;
  atomic_init(&f->refCount, 1);
  atomic_store(&globalFactory, f);
  return (struct IPluginFactory*)f;
}

uint32_t bridgeFactoryRefCountForTest(void) {
  PluginFactory* f = atomic_load(&globalFactory);
  return f ? (uint32_t)atomic_load(&f->refCount) : 0;
}

int bridgeModuleInitializedForTest(void) { return atomic_load(&moduleInitialized); }
