// Counts heap allocations and lock acquisitions made by the calling thread
// while counting is on.
//
// In a plain build the counter replaces the C library's allocator entry
// points and lock functions for the whole process (the test executable
// exports them), so calls from inside a dlopen'ed module with its own
// statically linked C++ runtime are seen too. A sanitizer runtime owns those
// entry points itself: there the counter sees only this executable's
// operator new, and counts no locks (SeesModules() is false).
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdint>

namespace testsupport::alloc {

struct Counts {
  int64_t allocations = 0;  // malloc, calloc, realloc, memalign family, operator new
  int64_t frees = 0;
  size_t bytes = 0;         // sum of the sizes asked for
  size_t largest = 0;       // the largest single request
  int64_t mutexLocks = 0;   // pthread_mutex_lock / trylock / timedlock
  int64_t writeLocks = 0;   // pthread_rwlock_wrlock / trywrlock
  int64_t readLocks = 0;    // pthread_rwlock_rdlock / tryrdlock
};

// Starts counting on this thread from zero.
void Begin();
// Stops counting on this thread and returns what was counted.
Counts End();

// What fn() allocated and locked on this thread.
template <class F>
Counts During(F&& fn) {
  Begin();
  fn();
  return End();
}

// Whether allocations and locks made inside loaded modules are counted.
bool SeesModules();

// Bytes the allocator has handed out and not taken back, process-wide. Needs
// no counter linked in.
inline size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

}  // namespace testsupport::alloc
