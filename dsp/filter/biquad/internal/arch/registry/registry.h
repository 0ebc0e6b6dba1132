// Registry of block kernels, one per instruction-set level: for a single
// biquad section, and for a whole cascade of sections run as a wavefront.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/filter/biquad/biquad.h"
#include "dsp/filter/biquad/cascade.h"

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
  CascadeFunc Cascade = nullptr;
};

class OpRegistry {
 public:
  // Appends an entry; safe from any thread.
  void Register(OpEntry entry);
  // Copy of the entries, highest priority first.
  std::vector<OpEntry> Entries();
  // The highest-priority entry whose level is at most `maxLevel`.
  std::optional<OpEntry> Lookup(int maxLevel);
  // The entry of that name.
  std::optional<OpEntry> Find(std::string_view name);

 private:
  void sortLocked();

  std::shared_mutex mu;
  std::vector<OpEntry> entries;
  bool sorted = false;
};

// The process-wide registry; the built-in kernels are in it from start-up.
OpRegistry& Global();

// The highest level this processor supports (kLevelGeneric .. kLevelAVX512),
// from the process's one feature query.
int ProcessorLevel();

// The kernels the filters run: the highest-priority entry of Global() that
// this processor can run, chosen once during the library's start-up so that
// the audio thread never meets an initialisation guard. Read without a lock.
const OpEntry& Active();

// Tests only: makes the entry of that name the active one, if this
// processor can run it (an empty name restores the start-up choice).
// Returns whether it is now active. Not safe while another thread filters.
bool UseForTesting(std::string_view name);

}  // namespace fenwave::biquad::registry
