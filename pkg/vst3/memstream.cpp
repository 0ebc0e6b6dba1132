/*
 * Implements an IBStream as plain functions over one heap buffer. NewMemoryStream allocates the
 * record and hands out its first member, so each callback can cast the pointer it receives back to
 * the whole record. Reads and writes share one position. A seek may put it past the end, and the
 * next write then leaves a gap of zeros before its bytes. The release that drops the last
 * reference frees the buffer and then the record.
 */
#include "pkg/vst3/memstream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace norvan::vst3 {

namespace {

// Tested before each doubling, so capacity can reach twice this value: growth from 64 gets to
// 2^40, passes the test once more and ends at 2^41.
constexpr int64_t kGrowthLimit = int64_t{1} << 40;

MemoryStream* self(void* s) { return static_cast<MemoryStream*>(s); }

tresult ms_queryInterface(void* s, const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!iid) return kInvalidArgument;
  if (vst3_iid_equal(iid, IID_FUnknown) || vst3_iid_equal(iid, IID_IBStream)) {
    self(s)->refCount++;
    *obj = s;
    return kResultOk;
  }
  return kNoInterface;
}

uint32_t ms_addRef(void* s) { return ++self(s)->refCount; }

uint32_t ms_release(void* s) {
  MemoryStream* m = self(s);
  uint32_t left = --m->refCount;
  if (left == 0) {
    std::free(m->data);
    std::free(m);
  }
  return left;
}

tresult ms_read(void* s, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  MemoryStream* m = self(s);
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  int64_t avail = m->size - m->pos;
  if (avail < 0) avail = 0;
  int64_t n = numBytes < avail ? numBytes : avail;
  // An empty stream still has null data, and a position past the end gives n = 0; the guard keeps
  // both away from memcpy.
  if (n > 0) std::memcpy(buffer, m->data + m->pos, static_cast<size_t>(n));
  m->pos += n;
  if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
  return kResultOk;
}

tresult ms_write(void* s, void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  MemoryStream* m = self(s);
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  if (numBytes == 0) {
    if (numBytesWritten) *numBytesWritten = 0;
    return kResultOk;
  }
  // A position seeked far past the end must not overflow the sum.
  if (m->pos > std::numeric_limits<int64_t>::max() - numBytes) return kOutOfMemory;
  int64_t need = m->pos + numBytes;
  if (need > m->capacity) {
    int64_t cap = m->capacity == 0 ? 64 : m->capacity;
    while (cap < need) {
      if (cap > kGrowthLimit) return kOutOfMemory;
      cap *= 2;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(m->data, static_cast<size_t>(cap)));
    if (!grown) return kOutOfMemory;
    // Bytes from size to capacity are kept zero, which is what fills the gap when a write starts
    // past the end. If realloc failed, the return above left the old buffer and capacity in place.
    std::memset(grown + m->size, 0, static_cast<size_t>(cap - m->size));
    m->data = grown;
    m->capacity = cap;
  }
  std::memcpy(m->data + m->pos, buffer, static_cast<size_t>(numBytes));
  m->pos += numBytes;
  if (m->pos > m->size) m->size = m->pos;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult ms_seek(void* s, int64_t pos, int32_t mode, int64_t* result) {
  MemoryStream* m = self(s);
  if (!m->seekable) return kNotImplemented;
  int64_t base;
  switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = m->pos; break;
    case kIBSeekEnd: base = m->size; break;
    default: return kInvalidArgument;
  }
  if (mode == kIBSeekSet && pos < 0) return kInvalidArgument;
  int64_t next;
  if (__builtin_add_overflow(base, pos, &next) || next < 0) return kInvalidArgument;
  m->pos = next;
  if (result) *result = next;
  return kResultOk;
}

tresult ms_tell(void* s, int64_t* pos) {
  MemoryStream* m = self(s);
  if (!m->seekable) return kNotImplemented;
  if (!pos) return kInvalidArgument;
  *pos = m->pos;
  return kResultOk;
}

const IBStreamVtbl kVtbl = {ms_queryInterface, ms_addRef, ms_release, ms_read, ms_write, ms_seek, ms_tell};

}  // namespace

IBStream* NewMemoryStream(bool seekable) {
  // Zeroed memory gives null data and zero size, capacity and pos, so the first realloc in
  // ms_write acts as a plain allocation.
  auto* m = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
  if (!m) return nullptr;
  m->iface.lpVtbl = &kVtbl;
  m->seekable = seekable;
  m->refCount = 1;
  return &m->iface;
}

}  // namespace norvan::vst3
