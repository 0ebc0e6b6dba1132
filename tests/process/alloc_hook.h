// Counts heap allocations and lock acquisitions made by the calling thread
// while counting is on. The hooks replace the C library's allocator entry
// points and lock functions for the whole process (the test executable
// exports them), so calls from inside a dlopen'ed module with its own
// statically linked C++ runtime are seen too.
#pragma once

#include <cstdint>

namespace rtcheck {

struct Counts {
  int64_t allocations = 0;  // malloc, calloc, realloc, memalign family
  int64_t frees = 0;
  int64_t mutexLocks = 0;   // pthread_mutex_lock / trylock / timedlock
  int64_t writeLocks = 0;   // pthread_rwlock_wrlock / trywrlock
  int64_t readLocks = 0;    // pthread_rwlock_rdlock / tryrdlock
};

// Starts counting on this thread from zero.
void Begin();
// Stops counting on this thread and returns what was counted.
Counts End();

}  // namespace rtcheck
