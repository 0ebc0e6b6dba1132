#include "pkg/base/reclaim.h"

#include <thread>

namespace norvan::reclaim {

Domain::Guard::Guard(Domain& d) noexcept : d_(d) {
  for (;;) {
    const uint64_t e = d_.epoch_.load(std::memory_order_seq_cst);
    slot_ = static_cast<unsigned>(e & 1);
    d_.active_[slot_].fetch_add(1, std::memory_order_seq_cst);
    // If the epoch moved between the load and the increment, a writer may
    // already have judged this parity empty: step back and register again.
    if (d_.epoch_.load(std::memory_order_seq_cst) == e) return;
    d_.active_[slot_].fetch_sub(1, std::memory_order_seq_cst);
  }
}

Domain::Guard::~Guard() { d_.active_[slot_].fetch_sub(1, std::memory_order_seq_cst); }

Domain::~Domain() {
  std::lock_guard lk(mu_);
  for (auto& r : retired_) r.deleter(r.ptr);
  retired_.clear();
}

bool Domain::tryAdvanceLocked() {
  const uint64_t e = epoch_.load(std::memory_order_seq_cst);
  // Readers of epoch e-1 share the parity of e+1; they must all be gone.
  if (active_[(e + 1) & 1].load(std::memory_order_seq_cst) != 0) return false;
  epoch_.store(e + 1, std::memory_order_seq_cst);
  return true;
}

void Domain::freeLocked() {
  const uint64_t e = epoch_.load(std::memory_order_seq_cst);
  size_t keep = 0;
  for (size_t i = 0; i < retired_.size(); ++i) {
    if (retired_[i].epoch + 2 <= e) {
      retired_[i].deleter(retired_[i].ptr);
    } else {
      retired_[keep++] = retired_[i];
    }
  }
  retired_.resize(keep);
}

void Domain::Retire(void* ptr, void (*deleter)(void*)) {
  if (!ptr) return;
  std::lock_guard lk(mu_);
  retired_.push_back({ptr, deleter, epoch_.load(std::memory_order_seq_cst)});
  if (tryAdvanceLocked()) tryAdvanceLocked();
  freeLocked();
}

void Domain::Synchronize() {
  for (;;) {
    {
      std::lock_guard lk(mu_);
      tryAdvanceLocked();
      freeLocked();
      if (retired_.empty()) return;
    }
    std::this_thread::yield();
  }
}

Domain& Global() {
  // Never destroyed: objects may be retired from static destructors of other
  // translation units during unload.
  static Domain* d = new Domain();
  return *d;
}

}  // namespace norvan::reclaim
