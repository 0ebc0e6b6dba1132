// An IBStream over a growable memory buffer, for the bridge's own use (a
// host-side stream in tests and tools). One thread uses a stream at a time, so
// its reference count is a plain integer.
#pragma once

#include <cstdint>

#include "include/vst3/stream.h"

namespace norvan::vst3 {

struct MemoryStream {
  IBStream iface;  // first: the pointer the host sees
  uint8_t* data;
  int64_t size;
  int64_t capacity;
  int64_t pos;
  bool seekable;
  uint32_t refCount;
};

// A new empty stream with reference count 1, or null when out of memory.
// Freed by the release that takes the count to 0.
IBStream* NewMemoryStream(bool seekable);
// The record behind a stream made by NewMemoryStream (for inspection).
inline MemoryStream* AsMemoryStream(IBStream* s) { return reinterpret_cast<MemoryStream*>(s); }

}  // namespace norvan::vst3
