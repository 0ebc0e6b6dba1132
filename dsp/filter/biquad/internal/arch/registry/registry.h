// Registry of block kernels for a single biquad section, one per
// instruction-set level.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dsp/filter/biquad/biquad.h"

namespace fenwave::biquad::registry {

// Instruction-set levels a kernel may require.
inline constexpr int kLevelGeneric = 0;
inline constexpr int kLevelSSE2 = 1;
inline constexpr int kLevelAVX = 2;
inline constexpr int kLevelAVX2 = 3;
inline constexpr int kLevelAVX512 = 4;

struct OpEntry {
  std::string Name;
  int SIMDLevel = 0;
  int Priority = 0;
  ProcessBlockFunc ProcessBlock = nullptr;
};

class OpRegistry {
 public:
  // Appends an entry; safe from any thread.
  void Register(OpEntry entry);
  // Copy of the entries, highest priority first.
  std::vector<OpEntry> Entries();
  // The highest-priority entry whose level is at most `maxLevel`.
  std::optional<OpEntry> Lookup(int maxLevel);

 private:
  void sortLocked();

  std::shared_mutex mu;
  std::vector<OpEntry> entries;
  bool sorted = false;
};

// The process-wide registry; the built-in kernels are in it from start-up.
OpRegistry& Global();

// The highest level this processor supports (kLevelGeneric .. kLevelAVX512).
int ProcessorLevel();

}  // namespace fenwave::biquad::registry
