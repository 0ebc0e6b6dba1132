#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "dsp/filter/biquad/biquad.h"
#include "dsp/filter/biquad/internal/arch/registry/registry.h"

namespace fenwave::biquad {
namespace {

using registry::OpEntry;

// Plain transposed direct form II, written out from the difference equation.
std::vector<double> Reference(std::vector<double> x, const Coefficients& c, State& s) {
  for (double& v : x) {
    const double y = c.B0 * v + s.d0;
    s.d0 = (c.B1 * v - c.A1 * y) + s.d1;
    s.d1 = c.B2 * v - c.A2 * y;
    v = y;
  }
  return x;
}

TEST(Registry, GlobalHoldsTheBuiltInKernels) {
  std::vector<OpEntry> got = registry::Global().Entries();
  ASSERT_GE(got.size(), 3u);
  struct Want {
    const char* name;
    int level, priority;
  };
  // Highest priority first.
  const Want want[] = {{"avx2", 3, 20}, {"sse2", 1, 10}, {"generic", 0, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].Name, want[i].name);
    EXPECT_EQ(got[i].SIMDLevel, want[i].level);
    EXPECT_EQ(got[i].Priority, want[i].priority);
    EXPECT_NE(got[i].ProcessBlock, nullptr);
  }
}

TEST(Registry, LookupPicksHighestPriorityWithinLevel) {
  registry::OpRegistry r;
  auto fn = +[](std::span<double>, const Coefficients&, double a, double b) { return State{a, b}; };
  r.Register({"low", 0, 1, fn});
  r.Register({"top", 5, 30, fn});
  r.Register({"mid", 2, 10, fn});
  EXPECT_FALSE(r.Lookup(-1).has_value());
  EXPECT_EQ(r.Lookup(0)->Name, "low");
  EXPECT_EQ(r.Lookup(4)->Name, "mid");
  EXPECT_EQ(r.Lookup(5)->Name, "top");
  // A later registration re-sorts.
  r.Register({"better", 1, 50, fn});
  EXPECT_EQ(r.Lookup(4)->Name, "better");
}

TEST(Registry, ConcurrentRegistrationKeepsEveryEntry) {
  registry::OpRegistry r;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&r, t] {
      for (int i = 0; i < 100; ++i) r.Register({"k" + std::to_string(t * 100 + i), 0, i, nullptr});
    });
  for (auto& t : ts) t.join();
  std::set<std::string> names;
  for (const OpEntry& e : r.Entries()) names.insert(e.Name);
  EXPECT_EQ(names.size(), 400u);
}

TEST(Kernels, MatchTheScalarStepBitForBit) {
  const int level = registry::ProcessorLevel();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1, 1);
  // A resonant section, so errors in the recursion grow instead of fading.
  const Coefficients c{0.0201, 0.0402, 0.0201, -1.561, 0.6414};
  for (const OpEntry& e : registry::Global().Entries()) {
    if (e.SIMDLevel > level) continue;
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 37u, 256u}) {
      std::vector<double> x(n);
      for (double& v : x) v = dist(rng);
      State want{0.25, -0.125};
      const std::vector<double> expect = Reference(x, c, want);
      std::vector<double> buf = x;
      const State got = e.ProcessBlock(buf, c, 0.25, -0.125);
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(buf[i]), std::bit_cast<uint64_t>(expect[i]))
            << e.Name << " n=" << n << " i=" << i;
      EXPECT_EQ(std::bit_cast<uint64_t>(got.d0), std::bit_cast<uint64_t>(want.d0)) << e.Name << " n=" << n;
      EXPECT_EQ(std::bit_cast<uint64_t>(got.d1), std::bit_cast<uint64_t>(want.d1)) << e.Name << " n=" << n;
    }
  }
}

TEST(Kernels, HandComputedImpulseResponse) {
  // y[n] = x[n] + 0.5 x[n-1] + 0.5 y[n-1]:
  // impulse gives 1, 1, 0.5, 0.25, 0.125.
  const Coefficients c{1, 0.5, 0, -0.5, 0};
  for (const OpEntry& e : registry::Global().Entries()) {
    if (e.SIMDLevel > registry::ProcessorLevel()) continue;
    std::vector<double> buf{1, 0, 0, 0, 0};
    const State s = e.ProcessBlock(buf, c, 0, 0);
    EXPECT_EQ(buf, (std::vector<double>{1, 1, 0.5, 0.25, 0.125})) << e.Name;
    EXPECT_EQ(s.d0, 0.0625) << e.Name;
    EXPECT_EQ(s.d1, 0.0) << e.Name;
  }
}

}  // namespace
}  // namespace fenwave::biquad
