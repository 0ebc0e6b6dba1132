// The host's component handler as an instance holds it, and the
// notifications sent through it.
//
// The lock guards only the pointer. Every notification takes its own
// reference under the read lock and makes the host call after unlocking, so a
// host call is never made while the lock is held (a host may call back into
// the plug-in from beginEdit) and a concurrent SetHandler cannot free the
// handler in use.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "include/vst3/edit_controller.h"
#include "pkg/base/error.h"

namespace norvan::controller {

// The component-handler calls on a host object; each checks the handler, its
// method table and the slot for null first (kResultFalse).
tresult callBeginEdit(IComponentHandler* h, ParamID id);
tresult callPerformEdit(IComponentHandler* h, ParamID id, ParamValue valueNormalized);
tresult callEndEdit(IComponentHandler* h, ParamID id);
tresult callRestartComponent(IComponentHandler* h, int32_t flags);
// setDirty(true) through IComponentHandler2: kNotImplemented when the handler
// does not answer it; the queried interface is released afterwards.
tresult callSetDirty(IComponentHandler* h);
// FUnknown addRef/release on any host object, skipping null.
void addRefUnknown(void* obj);
void releaseUnknown(void* obj);

class HandlerSlot {
 public:
  HandlerSlot() = default;
  HandlerSlot(const HandlerSlot&) = delete;
  HandlerSlot& operator=(const HandlerSlot&) = delete;
  // Releases the held handler (the instance's final release).
  ~HandlerSlot() { Clear(); }

  // addRef the new handler, swap it in under the write lock, release the old
  // one after unlocking. Null just drops the old handler.
  void Set(IComponentHandler* handler);
  void Clear() { Set(nullptr); }
  bool HasHandler() const;

  // Each a no-op without a handler; the host's results are ignored.
  void NotifyBeginEdit(ParamID id) const;
  void NotifyPerformEdit(ParamID id, ParamValue valueNormalized) const;
  void NotifyEndEdit(ParamID id) const;
  void NotifyLatencyChanged() const;  // restartComponent(kLatencyChanged)
  // setDirty(true); "not implemented" without a handler, without
  // IComponentHandler2 or for any host result but kResultOk.
  Result<> MarkEditorDirty() const;

  // True while the lock is held in any mode (for tests that check that host
  // calls happen outside it). Inline, so only the tests that call it carry it.
  bool LockedForTest() const {
    if (!mu_.try_lock()) return true;
    mu_.unlock();
    return false;
  }

 private:
  // The handler with a reference of the caller's own, or null.
  IComponentHandler* acquire() const;

  mutable std::shared_mutex mu_;
  IComponentHandler* handler_ = nullptr;
};

}  // namespace norvan::controller
