// The component registry: instance ids → componentWrapper.
//
// Ids are issued from 1 upward and never reused. The table is an immutable
// array indexed by id, copied on every change and published through a
// reclaim::Cell, so lookups are lock-free and allocation-free (also on the
// audio thread). A wrapper removed from the table is retired through the same
// domain, so a lookup still holding it never sees freed memory.
#pragma once

#include <cstdint>
#include <vector>

#include "pkg/base/reclaim.h"
#include "pkg/plugin/component.h"

namespace norvan::plugin {

struct componentTable {
  std::vector<componentWrapper*> slots;  // index = id; null when released
};

// A looked-up instance. The table view's read section also protects the
// wrapper: it stays alive while the reference lives.
class ComponentRef {
 public:
  ComponentRef(const reclaim::Cell<componentTable>& table, uintptr_t id)
      : view_(table.Read()), w_(view_ && id != 0 && id < view_->slots.size() ? view_->slots[id] : nullptr) {}
  ComponentRef(const ComponentRef&) = delete;
  ComponentRef& operator=(const ComponentRef&) = delete;
  componentWrapper* get() const { return w_; }
  componentWrapper* operator->() const { return w_; }
  explicit operator bool() const { return w_ != nullptr; }

 private:
  reclaim::Cell<componentTable>::View view_;
  componentWrapper* w_;
};

// Takes ownership of the wrapper, stores its new id in it and returns the id.
uintptr_t registerComponent(componentWrapper* wrapper);
// Removes the id; returns its wrapper (still to be retired by the caller),
// or null for id 0, an id never issued or one already removed.
componentWrapper* unregisterComponent(uintptr_t id);
// Frees the wrapper once no lookup can hold it any more.
void retireComponent(componentWrapper* wrapper);
// Lock-free lookup; empty for a missing instance.
ComponentRef getComponent(uintptr_t id);

}  // namespace norvan::plugin
