#include "pkg/plugin/registry.h"

#include <algorithm>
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

}  // namespace

uintptr_t registerComponent(componentWrapper* wrapper) {
  auto& r = reg();
  std::lock_guard lk(r.componentsMu);
  const uintptr_t id = r.nextId++;
  wrapper->id = id;
  auto next = std::make_unique<componentTable>();
  if (const componentTable* old = r.table.Unsafe()) next->slots = old->slots;
  next->slots.resize(std::max<size_t>(next->slots.size(), id + 1), nullptr);
  next->slots[id] = wrapper;
  r.table.Publish(next.release());
  return id;
}

componentWrapper* unregisterComponent(uintptr_t id) {
  auto& r = reg();
  std::lock_guard lk(r.componentsMu);
  const componentTable* old = r.table.Unsafe();
  if (id == 0 || !old || id >= old->slots.size() || !old->slots[id]) return nullptr;
  componentWrapper* w = old->slots[id];
  auto next = std::make_unique<componentTable>();
  next->slots = old->slots;
  next->slots[id] = nullptr;
  r.table.Publish(next.release());
  return w;
}

void retireComponent(componentWrapper* wrapper) { reclaim::Global().Retire(wrapper); }

ComponentRef getComponent(uintptr_t id) { return ComponentRef(reg().table, id); }

}  // namespace norvan::plugin
