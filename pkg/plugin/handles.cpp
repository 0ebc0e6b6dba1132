/*
 * Maps integers to shared owners of view bridges and timer callbacks in one process-wide table.
 * The Register functions add an entry, the FromHandle functions copy it out and check its kind,
 * and RemoveHandle drops the table's share.
 */
#include "pkg/plugin/handles.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "pkg/plugin/guard.h"

namespace norvan::plugin {
namespace {

// Registration fills one pointer and leaves the other null, so the non-null one tells the kind.
struct entry {
  std::shared_ptr<ViewBridge> view;
  std::shared_ptr<Tick> tick;
};

struct handleTable {
  std::mutex mu;
  std::unordered_map<uintptr_t, entry> entries;
  uintptr_t next = 1;
};

handleTable& table() {
  static auto* t = new handleTable();  // never destroyed: views may outlive static destruction
  return *t;
}

uintptr_t add(entry e) {
  auto& t = table();
  std::lock_guard lk(t.mu);
  // Counting starts at 1, so the first handles are 1 and 2, and 0 can mean none.
  const uintptr_t h = t.next++;
  t.entries.emplace(h, std::move(e));
  return h;
}

entry find(uintptr_t handle) {
  auto& t = table();
  std::lock_guard lk(t.mu);
  auto it = t.entries.find(handle);
  if (it == t.entries.end()) Panic("unknown handle " + std::to_string(handle));
  // The copy is made under the lock, so a later removal cannot free the caller's object.
  return it->second;
}

}  // namespace

uintptr_t RegisterViewHandle(std::shared_ptr<ViewBridge> bridge) { return add({std::move(bridge), nullptr}); }

uintptr_t RegisterTickHandle(Tick tick) { return add({nullptr, std::make_shared<Tick>(std::move(tick))}); }

std::shared_ptr<ViewBridge> ViewFromHandle(uintptr_t handle) {
  entry e = find(handle);
  if (!e.view) Panic("handle " + std::to_string(handle) + " is not a view");
  return e.view;
}

std::shared_ptr<Tick> TickFromHandle(uintptr_t handle) {
  entry e = find(handle);
  if (!e.tick) Panic("handle " + std::to_string(handle) + " is not a timer");
  return e.tick;
}

void RemoveHandle(uintptr_t handle) {
  entry gone;  // freed after the lock is released: a destructor may use the table
  auto& t = table();
  std::lock_guard lk(t.mu);
  auto it = t.entries.find(handle);
  if (it == t.entries.end()) return;
  // Locals are destroyed in reverse order, so lk unlocks before gone frees the object.
  gone = std::move(it->second);
  t.entries.erase(it);
}

}  // namespace norvan::plugin
