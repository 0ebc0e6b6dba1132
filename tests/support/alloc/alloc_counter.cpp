/*
 * Counts heap allocations, frees and lock calls made by one thread between Begin and End. In an
 * ordinary build it defines malloc, its relatives and the pthread lock functions itself, tallies
 * each call and passes it on to glibc. Under the address or thread sanitizer it replaces just the
 * operator new and delete forms, so direct malloc calls go uncounted and the lock tallies stay at
 * zero. Both builds share the same thread-local switch and tallies.
 */
#include "tests/support/alloc/alloc_counter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// glibc's own allocator, under the names it keeps beside the public ones.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace testsupport::alloc {
namespace {

// Thread-local, so work on other threads is not counted, and the hooks need no lock or atomics to
// update the tallies.
thread_local bool counting = false;
thread_local Counts counts;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The real lock functions, resolved without any lock or guard of our own:
// a racing first use just resolves the same pointer twice.
template <class F>
F next(F& slot, const char* name) {
  F f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
  if (f == nullptr) {
    // RTLD_NEXT skips the definition below and finds the one behind it; a plain lookup could
    // return our own wrapper, which would then call itself forever.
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
#endif

// Takes the size as requested, before the allocation is tried, so a failing request counts too.
// Requests of 16, 64 and 32 bytes give 3 allocations, 112 bytes and a largest of 64.
void note(size_t n) {
  if (!counting) return;
  ++counts.allocations;
  counts.bytes += n;
  if (n > counts.largest) counts.largest = n;
}

}  // namespace

void Begin() {
  // Starts from zero each time, so a second Begin before End drops what was tallied so far.
  counts = Counts{};
  counting = true;
}

Counts End() {
  counting = false;
  return counts;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool SeesModules() { return false; }
#else
bool SeesModules() { return true; }
#endif

}  // namespace testsupport::alloc

using testsupport::alloc::counting;
using testsupport::alloc::counts;
using testsupport::alloc::note;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace {
void* allocate(size_t n) {
  note(n);
  // malloc(0) may return null, which would look like exhaustion here, while operator new must
  // return a real pointer even for size 0.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void release(void* p) noexcept {
  // Deleting null is not a free. A block allocated before Begin still counts when released, so
  // frees can exceed allocations.
  if (counting && p != nullptr) ++counts.frees;
  std::free(p);
}
}  // namespace

// Every form, so that whatever pairs a new with a delete, both are ours.
void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note(n);
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  note(n);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {
void* allocateAligned(size_t n, std::align_val_t a) {
  note(n);
  const size_t align = static_cast<size_t>(a);
  // aligned_alloc wants a size that is a multiple of the alignment: with 16, a request of 20
  // becomes 32, and 0 becomes 16.
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align + (n == 0 ? align : 0))) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

#else

extern "C" {

void* malloc(size_t n) {
  note(n);
  // Calls glibc by its direct name because a dlsym lookup may itself allocate and come back in
  // here.
  return __libc_malloc(n);
}

void free(void* p) {
  if (counting && p != nullptr) ++counts.frees;
  __libc_free(p);
}

void* calloc(size_t n, size_t size) {
  note(n * size);
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
  // Counts the whole new size, not the growth: going from 100 to 200 bytes adds 200, and no free
  // is recorded.
  note(n);
  return __libc_realloc(p, n);
}

void* memalign(size_t align, size_t n) {
  note(n);
  return __libc_memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) {
  note(n);
  return __libc_memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
  note(n);
  void* p = __libc_memalign(align, n);
  // The error is the return value, and the caller's pointer is left untouched.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  // Counts the attempt before any waiting, so a lock call that fails is tallied as well.
  if (counting) ++counts.mutexLocks;
  return testsupport::alloc::next(testsupport::alloc::realMutexLock, "pthread_mutex_lock")(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (counting) ++counts.mutexLocks;
  return testsupport::alloc::next(testsupport::alloc::realMutexTrylock, "pthread_mutex_trylock")(m);
}

int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
  if (counting) ++counts.mutexLocks;
  return testsupport::alloc::next(testsupport::alloc::realMutexTimedlock, "pthread_mutex_timedlock")(m, t);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  if (counting) ++counts.writeLocks;
  return testsupport::alloc::next(testsupport::alloc::realWrlock, "pthread_rwlock_wrlock")(l);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
  if (counting) ++counts.writeLocks;
  return testsupport::alloc::next(testsupport::alloc::realTrywrlock, "pthread_rwlock_trywrlock")(l);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  if (counting) ++counts.readLocks;
  return testsupport::alloc::next(testsupport::alloc::realRdlock, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
  if (counting) ++counts.readLocks;
  return testsupport::alloc::next(testsupport::alloc::realTryrdlock, "pthread_rwlock_tryrdlock")(l);
}

}  // extern "C"

#endif
