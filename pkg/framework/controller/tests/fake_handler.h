// A host component handler for unit tests: counts references and calls, and
// notes whether the plug-in's handler lock was held during any call.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "include/vst3/edit_controller.h"

namespace norvan::controller::testing {

// Stands in for a host object with two COM-style interfaces. Each face starts with its function
// table pointer, as callers of the interface expect, and the owner pointer behind it leads the
// static callbacks back to this object. Both faces share one reference count.
struct FakeHandler {
  struct Face1 {
    const IComponentHandlerVtbl* lpVtbl;
    FakeHandler* owner;
  } face1;
  struct Face2 {
    const IComponentHandler2Vtbl* lpVtbl;
    FakeHandler* owner;
  } face2;
  // Starts at 1 for the test's own reference, so balanced use ends at 1 again. Reaching 0 frees
  // nothing; the object belongs to the test's scope.
  std::atomic<int> refs{1};
  std::atomic<int> begin{0}, perform{0}, end{0}, restart{0}, dirty{0};
  int lastRestartFlags = 0;
  double lastValue = -1;
  bool offerHandler2 = true;
  tresult dirtyResult = kResultOk;
  // Called inside every recorded host call (e.g. to check a lock).
  std::function<void()> during;

  explicit FakeHandler(bool handler2 = true) : face1{&kVtbl, this}, face2{&kVtbl2, this}, offerHandler2(handler2) {}
  // Hands out the first face without adding a reference.
  IComponentHandler* get() { return reinterpret_cast<IComponentHandler*>(&face1); }

  // self must be the face whose table was called: of() goes with kVtbl and of2() with kVtbl2.
  static FakeHandler* of(void* self) { return static_cast<Face1*>(self)->owner; }
  static FakeHandler* of2(void* self) { return static_cast<Face2*>(self)->owner; }
  void hook() {
    if (during) during();
  }

  // Follows the COM rule: success adds a reference the caller must release, and failure sets the
  // result to null and leaves the count alone. With offerHandler2 off, the second interface is
  // refused, like a host that lacks it.
  static tresult query(FakeHandler* h, const TUID iid, void** obj) {
    if (std::memcmp(iid, IID_IComponentHandler, 16) == 0 || std::memcmp(iid, IID_FUnknown, 16) == 0) {
      *obj = &h->face1;
    } else if (h->offerHandler2 && std::memcmp(iid, IID_IComponentHandler2, 16) == 0) {
      *obj = &h->face2;
    } else {
      *obj = nullptr;
      return kNoInterface;
    }
    h->refs.fetch_add(1);
    return kResultOk;
  }
  static inline const IComponentHandlerVtbl kVtbl = {
      [](void* s, const TUID iid, void** obj) { return query(of(s), iid, obj); },
      [](void* s) -> uint32_t { return static_cast<uint32_t>(++of(s)->refs); },
      [](void* s) -> uint32_t { return static_cast<uint32_t>(--of(s)->refs); },
      [](void* s, ParamID) -> tresult {
        // The hook runs before the call is counted, so code inside it still sees the old count.
        of(s)->hook();
        ++of(s)->begin;
        return kResultOk;
      },
      [](void* s, ParamID, ParamValue v) -> tresult {
        of(s)->hook();
        of(s)->lastValue = v;
        ++of(s)->perform;
        return kResultOk;
      },
      [](void* s, ParamID) -> tresult {
        of(s)->hook();
        ++of(s)->end;
        return kResultOk;
      },
      [](void* s, int32_t flags) -> tresult {
        of(s)->hook();
        of(s)->lastRestartFlags = flags;
        ++of(s)->restart;
        return kResultOk;
      },
  };
  // Only the first four slots are filled. The last three are null, so code under test has to check
  // a slot before calling through it.
  static inline const IComponentHandler2Vtbl kVtbl2 = {
      [](void* s, const TUID iid, void** obj) { return query(of2(s), iid, obj); },
      [](void* s) -> uint32_t { return static_cast<uint32_t>(++of2(s)->refs); },
      [](void* s) -> uint32_t { return static_cast<uint32_t>(--of2(s)->refs); },
      [](void* s, TBool) -> tresult {
        of2(s)->hook();
        ++of2(s)->dirty;
        return of2(s)->dirtyResult;
      },
      nullptr,
      nullptr,
      nullptr,
  };
};

}  // namespace norvan::controller::testing
