#include "pkg/base/reclaim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norvan::reclaim {
namespace {

struct Tracked {
  explicit Tracked(int v, std::atomic<int>& live) : value(v), live_(live) { live_.fetch_add(1); }
  ~Tracked() {
    value = -1;  // a reader of freed memory would see this (and ASan reports it)
    live_.fetch_sub(1);
  }
  int value;
  std::atomic<int>& live_;
};

TEST(Reclaim, RetiredObjectSurvivesWhileAReaderHoldsIt) {
  Domain d;
  std::atomic<int> live{0};
  Cell<Tracked> cell(d);
  cell.Publish(new Tracked(1, live));
  {
    auto view = cell.Read();
    cell.Publish(new Tracked(2, live));
    EXPECT_EQ(view->value, 1);  // still alive
    EXPECT_EQ(live.load(), 2);
    EXPECT_EQ(d.PendingForTest(), 1u);
  }
  d.Synchronize();
  EXPECT_EQ(live.load(), 1);
  EXPECT_EQ(cell.Read()->value, 2);
}

TEST(Reclaim, RetireWithoutReadersFreesAtOnce) {
  Domain d;
  std::atomic<int> live{0};
  Cell<Tracked> cell(d);
  cell.Publish(new Tracked(1, live));
  cell.Publish(new Tracked(2, live));
  EXPECT_EQ(live.load(), 1);
  EXPECT_EQ(d.PendingForTest(), 0u);
}

// Readers on several threads while a writer keeps replacing the object: under
// ASan or TSan any access to a freed object is reported.
TEST(Reclaim, StressReadersAgainstReplacingWriter) {
  Domain d;
  std::atomic<int> live{0};
  Cell<Tracked> cell(d);
  cell.Publish(new Tracked(0, live));
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        auto v = cell.Read();
        if (v->value < 0) bad.fetch_add(1);
      }
    });
  }
  for (int i = 1; i <= 20000; ++i) cell.Publish(new Tracked(i, live));
  stop = true;
  for (auto& t : readers) t.join();
  d.Synchronize();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(live.load(), 1);
}

}  // namespace
}  // namespace norvan::reclaim
