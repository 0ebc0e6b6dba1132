// The component registry: instance ids → componentWrapper.
//
// Ids are issued from 1 upward and never reused. The table is immutable once
// published: every change builds a new one and publishes it through a
// reclaim::Cell, so lookups are lock-free and allocation-free (also on the
// audio thread). A wrapper removed from the table is retired through the same
// domain, so a lookup still holding it never sees freed memory.
//
// The table is indexed by id in chunks of 256 slots, shared between
// successive tables: a change copies the chunk directory and one chunk, not
// a slot per id ever issued, and a chunk whose instances are all gone is
// dropped. A long session that creates and releases many instances thus keeps
// both the cost of a change and the table's size bounded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pkg/base/reclaim.h"
#include "pkg/plugin/component.h"

namespace norvan::plugin {

struct componentTable {
  static constexpr unsigned chunkBits = 8;
  static constexpr uintptr_t chunkSize = uintptr_t{1} << chunkBits;
  struct chunk {
    std::array<componentWrapper*, chunkSize> slots{};  // null when released
    size_t live = 0;
  };
  std::vector<std::shared_ptr<const chunk>> chunks;  // chunk i holds ids i·256 …; null when empty

  componentWrapper* find(uintptr_t id) const {
    const uintptr_t c = id >> chunkBits;
    if (id == 0 || c >= chunks.size() || !chunks[c]) return nullptr;
    return chunks[c]->slots[id & (chunkSize - 1)];
  }
};

// A looked-up instance. The table view's read section also protects the
// wrapper: it stays alive while the reference lives.
class ComponentRef {
 public:
  ComponentRef(const reclaim::Cell<componentTable>& table, uintptr_t id)
      : view_(table.Read()), w_(view_ ? view_->find(id) : nullptr) {}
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
