/*
 * Interposes the C allocation functions and pthread lock functions so that a test can count the
 * calls one thread makes between Begin and End. Each wrapper bumps a counter if counting is on,
 * then forwards: allocations to glibc's internal entry points, locks to the next definition that
 * dlsym finds. The flag and the counters are thread-local, so other threads' calls do not show up
 * and counting needs no lock.
 */
#include "tests/process/alloc_hook.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
// Called directly because looking up the real malloc with dlsym could itself allocate and re-enter
// the wrapper.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace rtcheck {
namespace {

thread_local bool counting = false;
thread_local Counts counts;

// The real lock functions, resolved without any lock or guard of our own:
// a racing first use just resolves the same pointer twice.
template <class F>
F next(F& slot, const char* name) {
  F f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
  if (f == nullptr) {
    // RTLD_NEXT searches past this object; an ordinary lookup could return the wrapper itself and
    // recurse without end.
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
  }
  return f;
}

int (*realMutexLock)(pthread_mutex_t*);
int (*realMutexTrylock)(pthread_mutex_t*);
int (*realMutexTimedlock)(pthread_mutex_t*, const struct timespec*);
int (*realWrlock)(pthread_rwlock_t*);
int (*realTrywrlock)(pthread_rwlock_t*);
int (*realRdlock)(pthread_rwlock_t*);
int (*realTryrdlock)(pthread_rwlock_t*);

}  // namespace

void Begin() {
  // Starts from zero each time, so a second Begin before End discards what was counted so far.
  counts = Counts{};
  counting = true;
}

Counts End() {
  counting = false;
  return counts;
}

}  // namespace rtcheck

using rtcheck::counting;
using rtcheck::counts;

extern "C" {

void* malloc(size_t n) {
  if (counting) ++counts.allocations;
  return __libc_malloc(n);
}

void free(void* p) {
  // Freeing null releases nothing and is left out: malloc, realloc, free(p), free(nullptr) gives 2
  // allocations and 1 free.
  if (counting && p != nullptr) ++counts.frees;
  __libc_free(p);
}

void* calloc(size_t n, size_t size) {
  if (counting) ++counts.allocations;
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
  // Counts as one allocation even when the block shrinks or stays in place, and never as a free.
  if (counting) ++counts.allocations;
  return __libc_realloc(p, n);
}

void* memalign(size_t align, size_t n) {
  if (counting) ++counts.allocations;
  return __libc_memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) {
  if (counting) ++counts.allocations;
  return __libc_memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
  if (counting) ++counts.allocations;
  void* p = __libc_memalign(align, n);
  // The error is the return value, and *out stays untouched on failure.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  if (counting) ++counts.mutexLocks;
  return rtcheck::next(rtcheck::realMutexLock, "pthread_mutex_lock")(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
  // Counts the attempt, so a try that returns EBUSY still adds one.
  if (counting) ++counts.mutexLocks;
  return rtcheck::next(rtcheck::realMutexTrylock, "pthread_mutex_trylock")(m);
}

int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
  if (counting) ++counts.mutexLocks;
  return rtcheck::next(rtcheck::realMutexTimedlock, "pthread_mutex_timedlock")(m, t);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  if (counting) ++counts.writeLocks;
  return rtcheck::next(rtcheck::realWrlock, "pthread_rwlock_wrlock")(l);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
  if (counting) ++counts.writeLocks;
  return rtcheck::next(rtcheck::realTrywrlock, "pthread_rwlock_trywrlock")(l);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  if (counting) ++counts.readLocks;
  return rtcheck::next(rtcheck::realRdlock, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
  if (counting) ++counts.readLocks;
  return rtcheck::next(rtcheck::realTryrdlock, "pthread_rwlock_tryrdlock")(l);
}

}  // extern "C"
