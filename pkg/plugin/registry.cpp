#include "pkg/plugin/registry.h"

#include <mutex>

namespace norvan::plugin {
namespace {

struct componentRegistry {
  reclaim::Cell<componentTable> table;
  std::mutex componentsMu;  // serialises register and unregister
  uintptr_t nextId = 1;
};

componentRegistry& reg() {
  // Never destroyed: hosts may release instances from their own static
  // destructors after ours have run.
  static auto* r = new componentRegistry();
  return *r;
}

// The table with slot `id` set to `w`, sharing every other chunk with `old`.
componentTable* withSlot(const componentTable* old, uintptr_t id, componentWrapper* w) {
  auto next = std::make_unique<componentTable>();
  if (old) next->chunks = old->chunks;
  const size_t c = id >> componentTable::chunkBits;
  if (next->chunks.size() <= c) next->chunks.resize(c + 1);
  auto ch = next->chunks[c] ? std::make_shared<componentTable::chunk>(*next->chunks[c])
                            : std::make_shared<componentTable::chunk>();
  componentWrapper*& slot = ch->slots[id & (componentTable::chunkSize - 1)];
  if (!slot && w) ch->live++;
  if (slot && !w) ch->live--;
  slot = w;
  if (ch->live == 0) {
    next->chunks[c] = nullptr;
  } else {
    next->chunks[c] = std::move(ch);
  }
  return next.release();
}

}  // namespace

uintptr_t registerComponent(componentWrapper* wrapper) {
  auto& r = reg();
  std::lock_guard lk(r.componentsMu);
  const uintptr_t id = r.nextId++;
  wrapper->id = id;
  r.table.Publish(withSlot(r.table.Unsafe(), id, wrapper));
  return id;
}

componentWrapper* unregisterComponent(uintptr_t id) {
  auto& r = reg();
  std::lock_guard lk(r.componentsMu);
  const componentTable* old = r.table.Unsafe();
  componentWrapper* w = old ? old->find(id) : nullptr;
  if (!w) return nullptr;
  r.table.Publish(withSlot(old, id, nullptr));
  return w;
}

void retireComponent(componentWrapper* wrapper) { reclaim::Global().Retire(wrapper); }

ComponentRef getComponent(uintptr_t id) { return ComponentRef(reg().table, id); }

}  // namespace norvan::plugin
