#include "dsp/filter/biquad/internal/arch/registry/registry.h"

#include <algorithm>
#include <mutex>

namespace fenwave::biquad::registry {

void OpRegistry::Register(OpEntry entry) {
  std::unique_lock lock(mu);
  entries.push_back(std::move(entry));
  sorted = false;
}

void OpRegistry::sortLocked() {
  if (sorted) return;
  // Stable, so entries of equal priority keep their registration order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const OpEntry& a, const OpEntry& b) { return a.Priority > b.Priority; });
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

int ProcessorLevel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return kLevelAVX512;
  if (__builtin_cpu_supports("avx2")) return kLevelAVX2;
  if (__builtin_cpu_supports("avx")) return kLevelAVX;
  if (__builtin_cpu_supports("sse2")) return kLevelSSE2;
  return kLevelGeneric;
}

}  // namespace fenwave::biquad::registry
