/* The plug-in view, its content-scale sub-object and the editor timers.
 * The view keeps only the handle of the framework's view bridge; every
 * IPlugView method forwards to the entry handler for that handle. */
#include <stdatomic.h>
#include <stdlib.h>

#include "bridge/bridge.h"
#include "include/vst3/view.h"

/* Presents the framework's editor to the host as a view object and drives its ticks from the
   host's run loop. A view is built around a handle, forwards calls with it, and on its final
   release destroys the handle before dropping the frame and the component. The frame set by the
   host is the way back out: resize requests go to it, and it is queried for the run loop when a
   timer starts. Timers have their own count and must be ended with stopPlugViewTimer, since they
   hold no reference on the view. */
typedef struct PlugView PlugView;

typedef struct ViewScale {
  const struct IPlugViewContentScaleSupportVtbl* iface;
  PlugView* view;
} ViewScale;

struct PlugView {
  const struct IPlugViewVtbl* iface;
  ViewScale scale;
  atomic_uint references; /* shared by the view and its scale sub-object */
  uintptr_t viewHandle;
  struct IEditController* owner; /* holds one reference on the component */
  struct IPlugFrame* frame;      /* one reference held, or null */
  TBool scalable;
  const struct NorvanEntryHandlers* entry;
};

typedef struct PlugViewTimer {
  const struct ITimerHandlerVtbl* iface;
  struct IRunLoop* loop; /* one reference held while the timer runs */
  atomic_uint references;
  _Atomic uintptr_t id; /* handle of the tick function; 0 once stopped */
  const struct NorvanEntryHandlers* entry;
} PlugViewTimer;

static void releaseUnknown(void* obj) {
  struct FUnknown* u = (struct FUnknown*)obj;
  if (u && u->lpVtbl && u->lpVtbl->release) u->lpVtbl->release(u);
}

static void addRefUnknown(void* obj) {
  struct FUnknown* u = (struct FUnknown*)obj;
  if (u && u->lpVtbl && u->lpVtbl->addRef) u->lpVtbl->addRef(u);
}

/* ---- IPlugView ---- */

static uint32_t view_addRef(void* self) {
  PlugView* v = (PlugView*)self;
  return atomic_fetch_add(&v->references, 1) + 1;
}

static uint32_t view_release(void* self) {
  PlugView* v = (PlugView*)self;
  uint32_t n = atomic_fetch_sub(&v->references, 1) - 1;
  if (n == 0) {
    /* The handle goes first, while the frame and the component are still referenced. Releasing the
       owner may in turn destroy the component, and v is freed last because the earlier steps read
       from it. */
    v->entry->PlugViewDestroy(v->viewHandle);
    releaseUnknown(v->frame);
    releaseUnknown(v->owner);
    free(v);
  }
  return n;
}

static tresult view_queryInterface(void* self, const TUID iid, void** obj) {
  PlugView* v = (PlugView*)self;
  if (!obj) return kInvalidArgument;
  if (!iid) {
    *obj = NULL;
    return kInvalidArgument;
  }
  void* found = NULL;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IPlugView)) {
    found = v;
  } else if (vst3_iid_equal(iid, IID_IPlugViewContentScaleSupport) && v->scalable) {
    /* Reached only if the view was created as scalable. Otherwise the host gets kNoInterface. The
       reference taken below is on the view, so scale_release gives it back correctly. */
    found = &v->scale;
  }
  if (!found) {
    *obj = NULL;
    return kNoInterface;
  }
  view_addRef(v);
  *obj = found;
  return kResultOk;
}

#define H(self) (((PlugView*)(self))->viewHandle)
#define ENTRY(self) (((PlugView*)(self))->entry)

static tresult view_isPlatformTypeSupported(void* self, FIDString type) {
  return ENTRY(self)->PlugViewSupportsPlatform(H(self), type);
}
static tresult view_attached(void* self, void* parent, FIDString type) { return ENTRY(self)->PlugViewAttach(H(self), parent, type); }
static tresult view_removed(void* self) { return ENTRY(self)->PlugViewRemove(H(self)); }
static tresult view_onWheel(void* self, float distance) { return ENTRY(self)->PlugViewWheel(H(self), distance); }
static tresult view_onKeyDown(void* self, TChar key, int16_t keyCode, int16_t modifiers) {
  /* Key down and key up share one handler, told apart by the last argument: 1 here, 0 in
     view_onKeyUp. */
  return ENTRY(self)->PlugViewKey(H(self), (int16_t)key, keyCode, modifiers, 1);
}
static tresult view_onKeyUp(void* self, TChar key, int16_t keyCode, int16_t modifiers) {
  return ENTRY(self)->PlugViewKey(H(self), (int16_t)key, keyCode, modifiers, 0);
}
static tresult view_getSize(void* self, struct ViewRect* size) { return ENTRY(self)->PlugViewGetSize(H(self), size); }
static tresult view_onSize(void* self, struct ViewRect* size) { return ENTRY(self)->PlugViewResize(H(self), size); }
static tresult view_onFocus(void* self, TBool state) { return ENTRY(self)->PlugViewFocus(H(self), state); }

static tresult view_setFrame(void* self, struct IPlugFrame* frame) {
  PlugView* v = (PlugView*)self;
  if (frame == v->frame) return kResultOk;
  /* The new frame is referenced and stored before the old one is released, so a call that comes
     back in during that release finds the new frame. A null frame simply clears the field. */
  addRefUnknown(frame);
  struct IPlugFrame* old = v->frame;
  v->frame = frame;
  releaseUnknown(old);
  return kResultOk;
}

static tresult view_canResize(void* self) { return ENTRY(self)->PlugViewCanResize(H(self)); }
static tresult view_checkSizeConstraint(void* self, struct ViewRect* rect) {
  return ENTRY(self)->PlugViewConstrainSize(H(self), rect);
}

static const struct IPlugViewVtbl viewVtbl = {
    view_queryInterface, view_addRef,       view_release,  view_isPlatformTypeSupported,
    view_attached,       view_removed,      view_onWheel,  view_onKeyDown,
    view_onKeyUp,        view_getSize,      view_onSize,   view_onFocus,
    view_setFrame,       view_canResize,    view_checkSizeConstraint,
};

/* ---- IPlugViewContentScaleSupport: acts on the view's count ---- */

#define SV(self) (((ViewScale*)(self))->view)

static tresult scale_queryInterface(void* self, const TUID iid, void** obj) {
  return view_queryInterface(SV(self), iid, obj);
}
static uint32_t scale_addRef(void* self) { return view_addRef(SV(self)); }
static uint32_t scale_release(void* self) { return view_release(SV(self)); }
static tresult scale_setContentScaleFactor(void* self, ScaleFactor factor) {
  return SV(self)->entry->PlugViewScale(SV(self)->viewHandle, factor);
}

static const struct IPlugViewContentScaleSupportVtbl scaleVtbl = {
    scale_queryInterface, scale_addRef, scale_release, scale_setContentScaleFactor,
};

/* Expects a zeroed block, since frame is not set here and must start as null. The view begins with
   one reference, which belongs to whoever receives the pointer. */
static PlugView* initView(PlugView* v, void* owner, uintptr_t viewHandle, const struct NorvanEntryHandlers* entry) {
  v->iface = &viewVtbl;
  v->scale.iface = &scaleVtbl;
  v->scale.view = v;
  atomic_init(&v->references, 1);
  v->viewHandle = viewHandle;
  v->entry = entry;
  v->owner = (struct IEditController*)owner;
  /* The component outlives its views. */
  addRefUnknown(owner);
  return v;
}

void* createPlugView(void* owner, uintptr_t instanceId, const struct NorvanEntryHandlers* entry) {
  PlugView* v = (PlugView*)calloc(1, sizeof *v);
  if (!v) return NULL;
  /* The handler sees the view's address before its method table and count are set, so it may keep
     the pointer but must not call through it yet. The frame is still null, so a resize request or
     timer start at this point is refused. */
  uintptr_t handle = entry->EditControllerCreateView(instanceId, v, &v->scalable);
  if (handle == 0) {
    /* No handle exists and no reference on the owner was taken yet, so a plain free is enough and
       PlugViewDestroy must not run. */
    free(v);
    return NULL;
  }
  return initView(v, owner, handle, entry);
}

void* plugViewWithHandle(void* owner, uintptr_t viewHandle, TBool scalable,
                         const struct NorvanEntryHandlers* entry) {
  PlugView* v = (PlugView*)calloc(1, sizeof *v);
  if (!v) return NULL;
  /* Reduces a true value to 1, so 4 is stored as 1. */
  v->scalable = scalable ? 1 : 0;
  return initView(v, owner, viewHandle, entry);
}

tresult requestPlugViewResize(void* view, struct ViewRect* rect) {
  PlugView* v = (PlugView*)view;
  struct IPlugFrame* f = v->frame;
  if (!f || !f->lpVtbl || !f->lpVtbl->resizeView) return kResultFalse;
  /* The host may replace the frame or release the view from inside resizeView. These two
     references keep both objects alive until the call has returned. */
  addRefUnknown(f);
  view_addRef(v);
  tresult r = f->lpVtbl->resizeView(f, (struct IPlugView*)v, rect);
  releaseUnknown(f);
  view_release(v); /* may destroy the view, as on its final release */
  return r;
}

/* ---- ITimerHandler ---- */

static uint32_t timer_addRef(void* self) {
  PlugViewTimer* t = (PlugViewTimer*)self;
  return atomic_fetch_add(&t->references, 1) + 1;
}

static uint32_t timer_release(void* self) {
  PlugViewTimer* t = (PlugViewTimer*)self;
  uint32_t n = atomic_fetch_sub(&t->references, 1) - 1;
  if (n == 0) free(t);
  return n;
}

static tresult timer_queryInterface(void* self, const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (!iid) {
    *obj = NULL;
    return kInvalidArgument;
  }
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_ITimerHandler)) {
    timer_addRef(self);
    *obj = self;
    return kResultOk;
  }
  *obj = NULL;
  return kNoInterface;
}

static void timer_onTimer(void* self) {
  PlugViewTimer* t = (PlugViewTimer*)self;
  uintptr_t id = atomic_load(&t->id);
  /* 0 marks a stopped timer, so a tick that arrives late does nothing. */
  if (id == 0) return;
  /* A stop from inside the tick must not free the timer under us. */
  timer_addRef(t);
  t->entry->PlugViewTimerTick(id);
  timer_release(t);
}

static const struct ITimerHandlerVtbl timerVtbl = {
    timer_queryInterface, timer_addRef, timer_release, timer_onTimer,
};

/* Returns NULL if there is no frame, no run loop, no memory or the registration fails. tickHandle
   must not be 0, because that value means stopped. */
void* startPlugViewTimer(void* view, uintptr_t tickHandle, uint64_t intervalMs) {
  PlugView* v = (PlugView*)view;
  struct IPlugFrame* f = v->frame;
  if (!f || !f->lpVtbl || !f->lpVtbl->queryInterface) return NULL;
  struct IRunLoop* loop = NULL;
  if (f->lpVtbl->queryInterface(f, IID_IRunLoop, (void**)&loop) != kResultOk || !loop) return NULL;
  PlugViewTimer* t = (PlugViewTimer*)calloc(1, sizeof *t);
  if (!t) {
    releaseUnknown(loop);
    return NULL;
  }
  t->iface = &timerVtbl;
  t->loop = loop; /* the query's reference now belongs to the timer */
  atomic_init(&t->references, 1);
  /* The id and the handler table are set before registration, since the run loop may tick as soon
     as it knows the timer. */
  atomic_init(&t->id, tickHandle);
  t->entry = v->entry;
  tresult r = (loop->lpVtbl && loop->lpVtbl->registerTimer)
                  ? loop->lpVtbl->registerTimer(loop, (struct ITimerHandler*)t, intervalMs)
                  : kResultFalse;
  if (r == kResultOk) return t;
  /* Cleared before the release, so that a tick on a timer the loop still references finds 0. The
     loop's reference is given back separately, because timer_release frees only the timer. */
  atomic_store(&t->id, 0);
  timer_release(t);
  releaseUnknown(loop);
  return NULL;
}

void stopPlugViewTimer(void* timer) {
  PlugViewTimer* t = (PlugViewTimer*)timer;
  if (!t) return;
  /* Cleared before unregistering, so a tick that starts meanwhile returns early. */
  atomic_store(&t->id, 0);
  struct IRunLoop* loop = t->loop;
  if (loop && loop->lpVtbl && loop->lpVtbl->unregisterTimer) loop->lpVtbl->unregisterTimer(loop, (struct ITimerHandler*)t);
  releaseUnknown(loop);
  /* Drops the creation reference. When stopped from inside a tick, with no other references held,
     the count goes from 2 to 1 here and timer_onTimer frees the timer as it leaves. */
  timer_release(t);
}
