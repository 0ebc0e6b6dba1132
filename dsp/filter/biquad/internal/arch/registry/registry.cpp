#include "dsp/filter/biquad/internal/arch/registry/registry.h"

#include <cstddef>
#include <utility>
#include <atomic>
#include <mutex>

#include "pkg/base/cpu.h"

namespace fenwave::biquad::registry {

void OpRegistry::Register(OpEntry entry) {
  std::unique_lock lock(mu);
  entries.push_back(std::move(entry));
  sorted = false;
}

void OpRegistry::sortLocked() {
  if (sorted) return;
  // An insertion sort of the few entries: stable, so entries of equal
  // priority keep their registration order, and in place, so it allocates
  // nothing.
  for (std::size_t i = 1; i < entries.size(); ++i)
    for (std::size_t j = i; j > 0 && entries[j - 1].Priority < entries[j].Priority; --j)
      std::swap(entries[j - 1], entries[j]);
  sorted = true;
}

std::vector<OpEntry> OpRegistry::Entries() {
  std::unique_lock lock(mu);
  sortLocked();
  return entries;
}

std::optional<OpEntry> OpRegistry::Lookup(int maxLevel) {
  std::unique_lock lock(mu);
  sortLocked();
  for (const OpEntry& e : entries) {
    if (e.SIMDLevel <= maxLevel && e.ProcessBlock != nullptr) return e;
  }
  return std::nullopt;
}

std::optional<OpEntry> OpRegistry::Find(std::string_view name) {
  std::shared_lock lock(mu);
  for (const OpEntry& e : entries)
    if (e.Name == name) return e;
  return std::nullopt;
}

int ProcessorLevel() {
  const norvan::cpu::Features& f = norvan::cpu::Detected();
  if (f.AVX512F) return kLevelAVX512;
  if (f.AVX2) return kLevelAVX2;
  if (f.AVX) return kLevelAVX;
  if (f.SSE2) return kLevelSSE2;
  return kLevelGeneric;
}

namespace {

// The active entry lives in one of these and is never moved; the pointer is
// what the audio thread reads.
OpEntry startupChoice, testChoice;
std::atomic<const OpEntry*> active{nullptr};

const OpEntry& Choose() {
  if (const OpEntry* e = active.load(std::memory_order_acquire)) return *e;
  static const bool chosen = [] {
    // Only entries with a cascade kernel can serve the filters.
    for (const OpEntry& e : Global().Entries()) {
      if (e.SIMDLevel <= ProcessorLevel() && e.Cascade != nullptr) {
        startupChoice = e;
        break;
      }
    }
    active.store(&startupChoice, std::memory_order_release);
    return true;
  }();
  (void)chosen;
  return *active.load(std::memory_order_acquire);
}

}  // namespace

const OpEntry& Active() { return Choose(); }

bool UseForTesting(std::string_view name) {
  Choose();
  if (name.empty()) {
    active.store(&startupChoice, std::memory_order_release);
    return true;
  }
  std::optional<OpEntry> e = Global().Find(name);
  if (!e || e->Cascade == nullptr || e->SIMDLevel > ProcessorLevel()) return false;
  testChoice = *e;
  active.store(&testChoice, std::memory_order_release);
  return true;
}

// Chosen with the registration, in the library's start-up.
[[maybe_unused]] const OpEntry& startupActive = Active();

}  // namespace fenwave::biquad::registry
