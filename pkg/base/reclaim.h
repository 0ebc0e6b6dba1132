// Safe reclamation for objects published by atomic pointer.
//
// Several shared objects (the class registry list, the component registry
// table, an instance's process context, the Thrumbo engine) are replaced whole
// by one thread while other threads – the audio thread among them – may still
// be reading the old one. Readers must never touch freed memory, and the audio
// thread must never block or free.
//
// The scheme is two-counter epoch reclamation:
//  * A reader enters a critical section by incrementing the counter of the
//    current epoch's parity (two atomic operations, never a lock, never a
//    wait) and leaves it by decrementing that counter.
//  * A writer publishes the new object with one atomic store and hands the old
//    one to Retire(). Retired objects are freed by writers only, once two
//    epoch advances have passed since their retirement; the epoch advances only
//    when no reader of the previous epoch remains. So any reader that could
//    have loaded the old pointer has left before the object is freed.
//  * Retire() never waits: if readers are still inside, the object stays on
//    the retired list and a later Retire() or Synchronize() frees it. This
//    keeps a writer that is itself inside a read section (a host callback that
//    releases an instance, say) from deadlocking.
//  * Synchronize() waits until everything retired so far is freed; it must
//    not be called from inside a read section or from the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace norvan::reclaim {

class Domain {
 public:
  Domain() = default;
  Domain(const Domain&) = delete;
  Domain& operator=(const Domain&) = delete;
  ~Domain();  // frees whatever is still retired

  // RAII read section. Cheap; may be nested and taken on any thread.
  class Guard {
   public:
    explicit Guard(Domain& d) noexcept;
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Domain& d_;
    unsigned slot_;
  };

  // Hands an unpublished object to the domain; `deleter(ptr)` frees it later.
  void Retire(void* ptr, void (*deleter)(void*));
  template <class T>
  void Retire(T* ptr) {
    if (ptr) Retire(static_cast<void*>(ptr), [](void* p) { delete static_cast<T*>(p); });
  }
  // Waits (yielding) until everything retired before the call is freed.
  void Synchronize();
  // Number of objects retired but not yet freed (for tests; inline, so only
  // the tests that call it carry it).
  size_t PendingForTest() {
    std::lock_guard lk(mu_);
    return retired_.size();
  }

 private:
  bool tryAdvanceLocked();
  void freeLocked();

  std::atomic<uint64_t> epoch_{2};
  std::atomic<int64_t> active_[2]{};
  std::mutex mu_;
  struct Retired {
    void* ptr;
    void (*deleter)(void*);
    uint64_t epoch;
  };
  std::vector<Retired> retired_;
};

// The process-wide domain used by the framework's published objects.
Domain& Global();

// An atomically published pointer whose old values are reclaimed safely.
// Writers must be serialised by the owner (each user has its own mutex).
template <class T>
class Cell {
 public:
  explicit Cell(Domain& d = Global()) : d_(d) {}
  ~Cell() { delete p_.load(std::memory_order_acquire); }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  // A read view: the pointer stays valid while the view lives.
  class View {
   public:
    explicit View(const Cell& c) : g_(c.d_), p_(c.p_.load(std::memory_order_seq_cst)) {}
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

   private:
    Domain::Guard g_;
    T* p_;
  };
  View Read() const { return View(*this); }
  // The current pointer for a reader already inside a read section of this
  // cell's domain: it stays valid while that section lasts, with no section
  // (and no locked instruction) of its own.
  T* ReadInSection() const { return p_.load(std::memory_order_seq_cst); }

  // Publishes `next` (owned from now on) and retires the previous object.
  void Publish(T* next) {
    T* old = p_.exchange(next, std::memory_order_seq_cst);
    d_.Retire(old);
  }
  // The current pointer without protection: only for the writer side.
  T* Unsafe() const { return p_.load(std::memory_order_acquire); }

 private:
  Domain& d_;
  std::atomic<T*> p_{nullptr};
};

}  // namespace norvan::reclaim
