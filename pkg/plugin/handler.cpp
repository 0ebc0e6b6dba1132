/*
 * Calls the host's component handler through its C method table and holds one counted reference to
 * it. Set swaps that reference, while each notification borrows its own through acquire, passes it
 * to the matching call function and lets Held drop it on scope exit. A handler swapped out in the
 * middle of a call therefore lives on until its last borrower releases it.
 */
#include "pkg/plugin/handler.h"

#include <mutex>
#include <utility>

#include "pkg/vst3/errors.h"

namespace norvan::controller {

namespace {

// Drops the reference taken by HandlerSlot::acquire when the call is done.
struct Held {
  IComponentHandler* h;
  ~Held() { releaseUnknown(h); }
};

}  // namespace

void addRefUnknown(void* obj) {
  if (obj == nullptr) return;
  // This view works for different host interfaces because their method tables all begin with the
  // FUnknown entries.
  auto* u = static_cast<FUnknown*>(obj);
  if (u->lpVtbl != nullptr && u->lpVtbl->addRef != nullptr) u->lpVtbl->addRef(obj);
}

void releaseUnknown(void* obj) {
  if (obj == nullptr) return;
  auto* u = static_cast<FUnknown*>(obj);
  if (u->lpVtbl != nullptr && u->lpVtbl->release != nullptr) u->lpVtbl->release(obj);
}

tresult callBeginEdit(IComponentHandler* h, ParamID id) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->beginEdit == nullptr) return kResultFalse;
  return h->lpVtbl->beginEdit(h, id);
}

tresult callPerformEdit(IComponentHandler* h, ParamID id, ParamValue valueNormalized) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->performEdit == nullptr) return kResultFalse;
  return h->lpVtbl->performEdit(h, id, valueNormalized);
}

tresult callEndEdit(IComponentHandler* h, ParamID id) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->endEdit == nullptr) return kResultFalse;
  return h->lpVtbl->endEdit(h, id);
}

tresult callRestartComponent(IComponentHandler* h, int32_t flags) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->restartComponent == nullptr) return kResultFalse;
  return h->lpVtbl->restartComponent(h, flags);
}

tresult callSetDirty(IComponentHandler* h) {
  if (h == nullptr || h->lpVtbl == nullptr || h->lpVtbl->queryInterface == nullptr) return kResultFalse;
  void* obj = nullptr;
  if (h->lpVtbl->queryInterface(h, IID_IComponentHandler2, &obj) != kResultOk || obj == nullptr) {
    return kNotImplemented;
  }
  // The successful query handed over a reference, so every path from here on must reach
  // releaseUnknown.
  auto* h2 = static_cast<IComponentHandler2*>(obj);
  tresult r = kResultFalse;
  if (h2->lpVtbl != nullptr && h2->lpVtbl->setDirty != nullptr) r = h2->lpVtbl->setDirty(h2, 1);
  releaseUnknown(h2);
  return r;
}

void HandlerSlot::Set(IComponentHandler* handler) {
  // Taking the new reference first matters when the same handler is set again: with only the slot
  // holding it, the count goes 1, 2, 1 and never touches 0.
  addRefUnknown(handler);
  IComponentHandler* old;
  {
    std::unique_lock lock(mu_);
    old = std::exchange(handler_, handler);
  }
  releaseUnknown(old);
}

bool HandlerSlot::HasHandler() const {
  std::shared_lock lock(mu_);
  return handler_ != nullptr;
}

IComponentHandler* HandlerSlot::acquire() const {
  std::shared_lock lock(mu_);
  // Must come before unlocking: Set needs the exclusive lock to take the pointer out, so the
  // slot's own reference still keeps the object alive here.
  addRefUnknown(handler_);
  return handler_;
}

void HandlerSlot::NotifyBeginEdit(ParamID id) const {
  Held held{acquire()};
  if (held.h != nullptr) callBeginEdit(held.h, id);
}

void HandlerSlot::NotifyPerformEdit(ParamID id, ParamValue valueNormalized) const {
  Held held{acquire()};
  if (held.h != nullptr) callPerformEdit(held.h, id, valueNormalized);
}

void HandlerSlot::NotifyEndEdit(ParamID id) const {
  Held held{acquire()};
  if (held.h != nullptr) callEndEdit(held.h, id);
}

void HandlerSlot::NotifyLatencyChanged() const {
  Held held{acquire()};
  if (held.h != nullptr) callRestartComponent(held.h, kLatencyChanged);
}

Result<> HandlerSlot::MarkEditorDirty() const {
  Held held{acquire()};
  // kResultFalse and kNotImplemented from callSetDirty both end in this one error.
  if (held.h == nullptr || callSetDirty(held.h) != kResultOk) return Fail(vst3::ErrNotImplemented);
  return {};
}

}  // namespace norvan::controller
