/* Calls on host objects that the framework holds. */
#include "bridge/bridge.h"

/* Lets the framework call methods on host objects it holds as pointers. Each function tests the
   object, its method table and the slot it needs first, so a null becomes a no-op or kResultFalse. */
void hostAddRef(void* unknown) {
  struct FUnknown* u = (struct FUnknown*)unknown;
  if (u && u->lpVtbl && u->lpVtbl->addRef) u->lpVtbl->addRef(u);
}

void hostRelease(void* unknown) {
  struct FUnknown* u = (struct FUnknown*)unknown;
  if (u && u->lpVtbl && u->lpVtbl->release) u->lpVtbl->release(u);
}

tresult handlerBeginEdit(struct IComponentHandler* h, ParamID id) {
  if (!h || !h->lpVtbl || !h->lpVtbl->beginEdit) return kResultFalse;
  return h->lpVtbl->beginEdit(h, id);
}

tresult handlerPerformEdit(struct IComponentHandler* h, ParamID id, ParamValue value) {
  if (!h || !h->lpVtbl || !h->lpVtbl->performEdit) return kResultFalse;
  return h->lpVtbl->performEdit(h, id, value);
}

tresult handlerEndEdit(struct IComponentHandler* h, ParamID id) {
  if (!h || !h->lpVtbl || !h->lpVtbl->endEdit) return kResultFalse;
  return h->lpVtbl->endEdit(h, id);
}

tresult handlerRestartComponent(struct IComponentHandler* h, int32_t flags) {
  if (!h || !h->lpVtbl || !h->lpVtbl->restartComponent) return kResultFalse;
  return h->lpVtbl->restartComponent(h, flags);
}

tresult handlerSetDirty(struct IComponentHandler* h) {
  if (!h || !h->lpVtbl || !h->lpVtbl->queryInterface) return kResultFalse;
  struct IComponentHandler2* h2 = NULL;
  /* setDirty belongs to IComponentHandler2, so the handler is queried for it. A host without that
     interface yields kNotImplemented, distinct from the kResultFalse for an unusable handler. */
  if (h->lpVtbl->queryInterface(h, IID_IComponentHandler2, (void**)&h2) != kResultOk || !h2) return kNotImplemented;
  tresult r = (h2->lpVtbl && h2->lpVtbl->setDirty) ? h2->lpVtbl->setDirty(h2, 1) : kResultFalse;
  /* Returns the query's reference, whether or not setDirty ran. */
  hostRelease(h2);
  return r;
}
