#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "dsp/filter/biquad/biquad.h"
#include "dsp/filter/biquad/cascade.h"
#include "dsp/filter/biquad/internal/arch/generic/generic.h"
#include "dsp/filter/biquad/internal/arch/registry/registry.h"
#include "dsp/filter/biquad/tests/variants.h"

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
  ASSERT_GE(got.size(), 4u);
  struct Want {
    const char* name;
    int level, priority;
  };
  // Highest priority first.
  const Want want[] = {{"avx512f", 4, 30}, {"avx2", 3, 20}, {"sse2", 1, 10}, {"generic", 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].Name, want[i].name);
    EXPECT_EQ(got[i].SIMDLevel, want[i].level);
    EXPECT_EQ(got[i].Priority, want[i].priority);
    EXPECT_NE(got[i].ProcessBlock, nullptr);
    EXPECT_NE(got[i].Cascade, nullptr);
  }
}

// The start-up choice is the best kernel this processor runs, and a test can
// force only kernels the processor runs.
TEST(Registry, ActiveIsTheBestKernelTheProcessorRuns) {
  const int level = registry::ProcessorLevel();
  const std::optional<OpEntry> best = registry::Global().Lookup(level);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(registry::Active().Name, best->Name);
  EXPECT_LE(registry::Active().SIMDLevel, level);
  for (const OpEntry& e : registry::Global().Entries()) {
    EXPECT_EQ(registry::UseForTesting(e.Name), e.SIMDLevel <= level) << e.Name;
    if (e.SIMDLevel <= level) {
      EXPECT_EQ(registry::Active().Name, e.Name);
    }
  }
  EXPECT_FALSE(registry::UseForTesting("no such kernel"));
  EXPECT_TRUE(registry::UseForTesting(""));
  EXPECT_EQ(registry::Active().Name, best->Name);
}

// Every built-in kernel runs on a processor with AVX-512F, so there the test
// above never meets one that a test must not force. An entry one level beyond
// this processor (last by priority, so the start-up choice and the order of
// the built-ins stay) must be refused and leave the active kernel as it was:
// a kernel test that forced it would run instructions the processor lacks
// instead of reporting a skip.
TEST(Registry, AKernelBeyondTheProcessorCannotBeForced) {
  const int level = registry::ProcessorLevel();
  registry::Global().Register(
      {"beyond this processor", level + 1, -1, &generic::ProcessBlock, &generic::CascadeBlock});
  const std::string before = registry::Active().Name;
  EXPECT_FALSE(registry::UseForTesting("beyond this processor"));
  EXPECT_EQ(registry::Active().Name, before);
  registry::UseForTesting("");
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

// The block loops' guard and flush in one compare: exactly the magnitudes
// that the per-sample path passes on unchanged, the edges included.
TEST(Cascade, OrdinaryIsWhatPassesUnchanged) {
  const double low = kFlushBelow, high = kOutputLimit;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double cases[] = {low,  -low, std::nextafter(low, 0.0), high, -high, std::nextafter(high, inf),
                          -std::nextafter(high, inf), 0.5, -3.0, 0.0, -0.0,
                          std::numeric_limits<double>::denorm_min(), inf, -inf, nan, -nan};
  for (double y : cases)
    EXPECT_EQ(Ordinary(y), std::fabs(y) <= high && !(std::fabs(y) < low)) << y;
}

// Runs once per kernel; reports a skip for the kernels this processor lacks.
class SectionKernel : public testing::KernelVariant {};

TEST_P(SectionKernel, MatchesTheScalarStepBitForBit) {
  const OpEntry e = *registry::Global().Find(GetParam());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1, 1);
  // A resonant section, so errors in the recursion grow instead of fading.
  const Coefficients c{0.0201, 0.0402, 0.0201, -1.561, 0.6414};
  {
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

TEST_P(SectionKernel, HandComputedImpulseResponse) {
  // y[n] = x[n] + 0.5 x[n-1] + 0.5 y[n-1]:
  // impulse gives 1, 1, 0.5, 0.25, 0.125.
  const Coefficients c{1, 0.5, 0, -0.5, 0};
  const OpEntry e = *registry::Global().Find(GetParam());
  {
    std::vector<double> buf{1, 0, 0, 0, 0};
    const State s = e.ProcessBlock(buf, c, 0, 0);
    EXPECT_EQ(buf, (std::vector<double>{1, 1, 0.5, 0.25, 0.125})) << e.Name;
    EXPECT_EQ(s.d0, 0.0625) << e.Name;
    EXPECT_EQ(s.d1, 0.0) << e.Name;
  }
}

FENWAVE_FOR_EVERY_KERNEL(SectionKernel);

}  // namespace
}  // namespace fenwave::biquad
