/* Module state and the plug-in factory object. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

#include "bridge/bridge.h"
#include "include/vst3/factory.h"

typedef struct PluginFactory {
  const struct IPluginFactoryVtbl* vtbl;
  atomic_int refCount;
  const struct NorvanEntryHandlers* entry;
} PluginFactory;

/* The live factory, or null. Handing it out and retiring it both happen under
 * factoryLock, so a caller never takes a reference on a factory whose final
 * release is freeing it, and two first callers cannot both build one. */
static pthread_mutex_t factoryLock = PTHREAD_MUTEX_INITIALIZER;
static PluginFactory* globalFactory;
static atomic_int moduleInitialized;

static uint32_t factory_addRef(void* self) {
  PluginFactory* f = (PluginFactory*)self;
  return (uint32_t)(atomic_fetch_add(&f->refCount, 1) + 1);
}

static uint32_t factory_release(void* self) {
  PluginFactory* f = (PluginFactory*)self;
  int n = atomic_fetch_sub(&f->refCount, 1) - 1;
  if (n == 0) {
    pthread_mutex_lock(&factoryLock);
    if (globalFactory == f) globalFactory = NULL;
    pthread_mutex_unlock(&factoryLock);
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
  if (!info) return kInvalidArgument;
  ((PluginFactory*)self)->entry->GetFactoryInfo(info);
  return kResultOk;
}

static int32_t factory_countClasses(void* self) { return ((PluginFactory*)self)->entry->CountClasses(); }

static tresult factory_getClassInfo(void* self, int32_t index, struct PClassInfo* info) {
  if (!info) return kInvalidArgument;
  return ((PluginFactory*)self)->entry->GetClassInfo(index, info);
}

static tresult factory_createInstance(void* self, FIDString cid, FIDString iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = NULL;
  if (!cid || !iid) return kInvalidArgument;
  struct FUnknown* c = (struct FUnknown*)((PluginFactory*)self)->entry->CreateInstance(cid);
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

/* A reference on f unless its count already reached 0 (its final release is
 * under way). */
static int takeLiveReference(PluginFactory* f) {
  int n = atomic_load(&f->refCount);
  while (n > 0)
    if (atomic_compare_exchange_weak(&f->refCount, &n, n + 1)) return 1;
  return 0;
}

struct IPluginFactory* bridgeGetPluginFactory(const struct NorvanEntryHandlers* entry) {
  pthread_mutex_lock(&factoryLock);
  PluginFactory* f = globalFactory;
  if (!f || !takeLiveReference(f)) {
    f = (PluginFactory*)malloc(sizeof *f);
    if (f) {
      f->vtbl = &factoryVtbl;
      atomic_init(&f->refCount, 1);
      f->entry = entry;
    }
    globalFactory = f;
  }
  pthread_mutex_unlock(&factoryLock);
  return (struct IPluginFactory*)f;
}
