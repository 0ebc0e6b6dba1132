#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "dsp/filter/design/pass/butterworth.h"
#include "dsp/filter/biquad/tests/variants.h"

// The design ahead on the baseline's lanes (the block renderers include it
// for their own widths).
#define FENWAVE_ARCH sse2
#define FENWAVE_WIDTH 2
#include "dsp/filter/design/pass/lanes.inl"
#undef FENWAVE_ARCH
#undef FENWAVE_WIDTH

namespace fenwave::pass {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool AllStateZero(const ButterworthCut& f) {
  for (const auto& s : f.Pairs())
    if (s.d0 != 0 || s.d1 != 0) return false;
  return true;
}

// Magnitude of the designed cascade at frequency `hz`.
double Magnitude(const ButterworthCut& f, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate);
  std::complex<double> h = f.Gain();
  const int n = f.Order();
  for (int i = 0; i < (n + 1) / 2; ++i) {
    const auto& p = f.Pair(i);
    h *= (p.B0 + p.B1 * z1 + p.B2 * z1 * z1) / (1.0 + p.A1 * z1 + p.A2 * z1 * z1);
  }
  return std::abs(h);
}

TEST(ButterworthCut, NeverConfiguredOutputsSilence) {
  ButterworthCut f;
  EXPECT_EQ(f.Order(), 0);
  EXPECT_EQ(f.Gain(), 0.0);
  for (double x : {1.0, -3.5, 1e6})
    EXPECT_EQ(f.ProcessSample64(x), 0.0);
  EXPECT_EQ(f.ProcessSample(0.5f), 0.0f);
}

TEST(ButterworthCut, BypassCases) {
  struct Case {
    const char* name;
    int order;
    bool highpass;
    double cutoff, rate, gain;
  };
  const Case cases[] = {
      {"order 0", 0, false, 100, 48000, 1},
      {"negative order", -3, false, 100, 48000, 1},
      {"zero rate", 4, false, 100, 0, 1},
      {"negative rate", 4, true, 100, -48000, 1},
      {"NaN rate", 4, false, 100, kNaN, 1},
      {"infinite rate", 4, false, 100, kInf, 1},
      {"NaN cutoff", 4, true, kNaN, 48000, 1},
      {"low-pass at Nyquist", 4, false, 24000, 48000, 1},
      {"low-pass above Nyquist", 3, false, 30000, 48000, 1},
      {"low-pass infinite cutoff", 3, false, kInf, 48000, 1},
      {"high-pass at Nyquist", 4, true, 24000, 48000, 0},
      {"high-pass above Nyquist", 5, true, 1e9, 48000, 0},
      {"low-pass zero cutoff", 4, false, 0, 48000, 0},
      {"low-pass negative cutoff", 1, false, -5, 48000, 0},
      {"high-pass zero cutoff", 4, true, 0, 48000, 1},
      {"high-pass negative cutoff", 2, true, -kInf, 48000, 1},
  };
  for (const Case& c : cases) {
    ButterworthCut f;
    f.Configure(c.order, c.highpass, c.cutoff, c.rate);
    EXPECT_EQ(f.Order(), 0) << c.name;
    EXPECT_EQ(f.Gain(), c.gain) << c.name;
    for (double x : {0.75, -2.0, 9999.0})
      EXPECT_EQ(f.ProcessSample64(x), x * c.gain) << c.name;
  }
}

TEST(ButterworthCut, OrderIsClampedToRange) {
  ButterworthCut f;
  f.Configure(65, false, 100, 48000);
  EXPECT_EQ(f.Order(), 64);
  f.Configure(1000, true, 100, 48000);
  EXPECT_EQ(f.Order(), 64);
  f.Configure(-3, false, 100, 48000);
  EXPECT_EQ(f.Order(), 0);
}

TEST(ButterworthCut, FirstOrderCoefficients) {
  const double rate = 44100, fc = 1000;
  const double k = std::tan(fc * kPi / rate);
  for (bool hp : {false, true}) {
    ButterworthCut f;
    f.Configure(1, hp, fc, rate);
    const auto& p = f.Pair(0);
    const double b0 = hp ? 1 / (1 + k) : k / (1 + k);
    EXPECT_DOUBLE_EQ(p.B0, b0);
    EXPECT_DOUBLE_EQ(p.B1, hp ? -b0 : b0);
    EXPECT_EQ(p.B2, 0.0);
    EXPECT_DOUBLE_EQ(p.A1, (k - 1) / (1 + k));
    EXPECT_EQ(p.A2, 0.0);
  }
}

TEST(ButterworthCut, OddOrderZeroesTheFirstOrderSlot) {
  ButterworthCut f;
  f.Configure(4, false, 500, 48000);  // section 1 is a full biquad
  f.Configure(3, false, 500, 48000);  // and must now lose its B2 and A2
  EXPECT_EQ(f.Pair(1).B2, 0.0);
  EXPECT_EQ(f.Pair(1).A2, 0.0);
  EXPECT_NE(f.Pair(0).B2, 0.0);
}

// Impulse responses worked out by hand at a quarter of the sample rate, where
// k = tan(pi/4) = 1 (to within one unit in the last place).
TEST(ButterworthCut, HandComputedImpulseResponses) {
  struct Case {
    const char* name;
    int order;
    bool highpass;
    std::vector<double> want;
  };
  // Order 1 low-pass: B0 = B1 = 1/2, A1 = 0, so y = (x[n] + x[n-1]) / 2.
  // Order 2 low-pass: s = sqrt 2, c = 1/(2 + sqrt 2), B = c, 2c, c, A1 = 0,
  // A2 = (2 - sqrt 2) c: y0 = c, y1 = 2c, y2 = c - A2 c, y3 = -2 A2 c,
  // y4 = -A2 y2. Order 2 high-pass: B = c, -2c, c.
  const double c = 1 / (2 + std::sqrt(2.0));
  const double a2 = (2 - std::sqrt(2.0)) * c;
  const Case cases[] = {
      {"lp1", 1, false, {0.5, 0.5, 0, 0, 0}},
      {"hp1", 1, true, {0.5, -0.5, 0, 0, 0}},
      {"lp2", 2, false, {c, 2 * c, c - a2 * c, -2 * a2 * c, -a2 * (c - a2 * c)}},
      {"hp2", 2, true, {c, -2 * c, c - a2 * c, 2 * a2 * c, -a2 * (c - a2 * c)}},
  };
  for (const Case& k : cases) {
    ButterworthCut f;
    f.Configure(k.order, k.highpass, 12000, 48000);
    for (std::size_t i = 0; i < k.want.size(); ++i)
      EXPECT_NEAR(f.ProcessSample64(i == 0 ? 1.0 : 0.0), k.want[i], 1e-15) << k.name << " i=" << i;
  }
}

// The bilinear-transform Butterworth response:
// |H(f)|^2 = 1 / (1 + (tan(pi f / fs) / tan(pi fc / fs))^(2N)) for a low-pass.
TEST(ButterworthCut, MagnitudeResponseIsButterworth) {
  const double rate = 48000, fc = 2000;
  for (int n : {1, 2, 3, 4, 7, 8, 13, 64}) {
    for (bool hp : {false, true}) {
      ButterworthCut f;
      f.Configure(n, hp, fc, rate);
      for (double hz : {0.0, 500.0, 1000.0, 2000.0, 3000.0, 8000.0}) {
        double r = std::tan(kPi * hz / rate) / std::tan(kPi * fc / rate);
        if (hp) r = r == 0 ? kInf : 1 / r;
        const double want = 1 / std::sqrt(1 + std::pow(r, 2 * n));
        EXPECT_NEAR(Magnitude(f, hz, rate), want, 1e-9) << "order " << n << " hp " << hp << " at " << hz;
      }
    }
  }
}

// An independent direct reading of the design and the cascade: runs the
// sections highest first, the first-order one last, in double precision.
std::vector<double> ReferenceCascade(int n, bool hp, double fc, double rate, const std::vector<double>& in) {
  struct S {
    double b0, b1, b2, a1, a2, d0, d1;
  };
  std::vector<S> s;
  const double k = std::tan(fc * kPi / rate), sign = hp ? -1 : 1;
  for (int i = 0; i < n / 2; ++i) {
    const double sn = 2 * k * std::sin((2.0 * i + 1) * kPi / (2.0 * n));
    const double c = 1 / ((1 + sn) + k * k);
    const double b0 = hp ? c : k * k * c;
    s.push_back({b0, 2 * sign * b0, b0, 2 * (k * k - 1) * c, ((1 + k * k) - sn) * c, 0, 0});
  }
  S first{};
  if (n % 2) {
    const double c = 1 / (1 + k), b0 = hp ? c : k * c;
    first = {b0, sign * b0, 0, (k - 1) * c, 0, 0, 0};
  }
  std::vector<double> out;
  for (double x : in) {
    for (int i = n / 2 - 1; i >= 0; --i) {
      S& q = s[static_cast<std::size_t>(i)];
      const double y = q.b0 * x + q.d0;
      q.d0 = (q.b1 * x - q.a1 * y) + q.d1;
      q.d1 = q.b2 * x - q.a2 * y;
      x = y;
    }
    if (n % 2) {
      const double y = first.b0 * x + first.d0;
      first.d0 = first.b1 * x - first.a1 * y;
      x = y;
    }
    out.push_back(x);
  }
  return out;
}

TEST(ButterworthCut, CascadeMatchesReferenceBitForBit) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> dist(-1, 1);
  std::vector<double> in(300);
  for (double& v : in) v = dist(rng);
  for (int n : {1, 2, 3, 5, 8, 9, 33, 64}) {
    for (bool hp : {false, true}) {
      ButterworthCut f;
      f.Configure(n, hp, 180, 44100);
      const std::vector<double> want = ReferenceCascade(n, hp, 180, 44100, in);
      for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(f.ProcessSample64(in[i])), std::bit_cast<uint64_t>(want[i]))
            << "order " << n << " hp " << hp << " i=" << i;
    }
  }
}

TEST(ButterworthCut, CutoffChangeKeepsStateOrderChangeClearsIt) {
  ButterworthCut f;
  f.Configure(5, false, 200, 48000);
  for (int i = 0; i < 50; ++i) f.ProcessSample64(std::sin(i * 0.1));
  const auto before = f.Pairs();
  f.Configure(5, false, 400, 48000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.Pair(i).d0, before[static_cast<std::size_t>(i)].d0);
    EXPECT_EQ(f.Pair(i).d1, before[static_cast<std::size_t>(i)].d1);
  }
  EXPECT_NE(f.Pair(0).B0, before[0].B0);
  ASSERT_FALSE(AllStateZero(f));
  f.Configure(6, false, 400, 48000);
  EXPECT_TRUE(AllStateZero(f));
}

// A filter redesigned many times (it keeps its pole angles while the order
// stays; the pre-warped overload takes the tangent from outside) must hold
// the very coefficients a new filter gets from the same design.
TEST(ButterworthCut, RedesignMatchesFreshDesign) {
  const int orders[] = {0, 1, 2, 5, 8, 9, 31, 64, 65, -3};
  const double cutoffs[] = {20, 55.5, 1000, 23999, 24000, 0, -5, kNaN};
  const double rates[] = {48000, 44100, 0};
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  std::mt19937 rng(3);
  ButterworthCut f;
  int order = 8;
  double cutoff = 200, rate = 48000;
  for (int step = 0; step < 3000; ++step) {
    // Mostly one setting at a time, as automation moves them.
    switch (rng() % 3) {
      case 0: order = orders[rng() % std::size(orders)]; break;
      case 1: cutoff = cutoffs[rng() % std::size(cutoffs)]; break;
      default: rate = rates[rng() % std::size(rates)]; break;
    }
    const bool highpass = rng() % 4 == 0;
    if (rng() % 2)
      f.Configure(order, highpass, cutoff, rate, ButterworthCut::Prewarp(cutoff, rate));
    else
      f.Configure(order, highpass, cutoff, rate);
    for (int i = 0; i < 3; ++i) f.ProcessSample64(0.5);
    ButterworthCut want;
    want.Configure(order, highpass, cutoff, rate);
    ASSERT_EQ(f.Order(), want.Order()) << "step " << step;
    ASSERT_EQ(bits(f.Gain()), bits(want.Gain())) << "step " << step;
    for (int i = 0; i < (want.Order() + 1) / 2; ++i) {
      const auto &a = f.Pair(i), &b = want.Pair(i);
      ASSERT_TRUE(bits(a.B0) == bits(b.B0) && bits(a.B1) == bits(b.B1) && bits(a.B2) == bits(b.B2) &&
                  bits(a.A1) == bits(b.A1) && bits(a.A2) == bits(b.A2))
          << "step " << step << " order " << order << " cutoff " << cutoff << " section " << i;
    }
  }
}

// A design ahead of the samples must hold the bits of the filter configured
// at that cutoff, and zeros past its sections even where a higher order left
// its pole angles behind.
TEST(ButterworthCut, DesignAheadMatchesConfigure) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (int order = 1; order <= MaxOrder; ++order) {
    for (const bool highpass : {false, true}) {
      ButterworthCut f;
      f.Configure(MaxOrder, highpass, 300, 48000);
      f.Configure(order, highpass, 300, 48000);
      for (const double cutoff : {31.5, 88.0, 9000.0}) {
        ButterworthCut want;
        want.Configure(order, highpass, cutoff, 48000);
        biquad::Cascade c;
        for (double* lane : {c.b0, c.b1, c.b2, c.a1, c.a2}) std::fill_n(lane, biquad::kMaxCascadeSections, kNaN);
        sse2::DesignLanes(f, highpass, ButterworthCut::Prewarp(cutoff, 48000), c, MaxSections);
        for (int i = 0; i < MaxSections; ++i) {
          const biquad::Section zero{};
          const biquad::Section& p = i < order / 2 ? want.Pair(i) : zero;
          const auto l = static_cast<std::size_t>(i);
          ASSERT_TRUE(bits(c.b0[l]) == bits(p.B0) && bits(c.b1[l]) == bits(p.B1) && bits(c.b2[l]) == bits(p.B2) &&
                      bits(c.a1[l]) == bits(p.A1) && bits(c.a2[l]) == bits(p.A2))
              << "order " << order << " hp " << highpass << " cutoff " << cutoff << " section " << i;
        }
        if (order % 2 == 1) {
          const biquad::Section& p = want.Pair(order / 2);
          EXPECT_TRUE(bits(c.fb0) == bits(p.B0) && bits(c.fb1) == bits(p.B1) && bits(c.fa1) == bits(p.A1))
              << "order " << order << " hp " << highpass << " cutoff " << cutoff;
        }
      }
    }
  }
}

TEST(ButterworthCut, RejectedDesignClearsStateOnNextValidOne) {
  ButterworthCut f;
  f.Configure(4, false, 200, 48000);
  for (int i = 0; i < 20; ++i) f.ProcessSample64(1);
  f.Configure(4, false, 30000, 48000);  // above Nyquist: order drops to 0
  EXPECT_EQ(f.Order(), 0);
  f.Configure(4, false, 200, 48000);
  EXPECT_TRUE(AllStateZero(f));
}

TEST(ButterworthCut, OutputGuardResetsOnOverflowAndNaN) {
  const double bad[] = {1e9, -1e9, kNaN, kInf};
  for (double x : bad) {
    ButterworthCut f, fresh;
    // A high-pass passes the jump straight to the output.
    f.Configure(6, true, 1000, 48000);
    fresh.Configure(6, true, 1000, 48000);
    for (int i = 0; i < 10; ++i) f.ProcessSample64(0.5);
    EXPECT_EQ(f.ProcessSample64(x), 0.0) << x;
    EXPECT_TRUE(AllStateZero(f)) << x;
    // Finite input afterwards behaves like a freshly designed filter.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f.ProcessSample64(0.25), fresh.ProcessSample64(0.25)) << x;
  }
  // The limit itself still passes; the guard tests the output, not the input.
  ButterworthCut f;
  f.Configure(0, false, 0, 48000);
  EXPECT_EQ(f.ProcessSample64(10000), 10000.0);
  EXPECT_EQ(f.ProcessSample64(-10000.001), 0.0);
}

TEST(ButterworthCut, ProcessSampleFlushesTinyResults) {
  ButterworthCut f;
  f.Configure(0, false, 0, 48000);
  struct Case {
    float in, want;
  };
  const Case cases[] = {
      {1e-31f, 0}, {-1e-31f, 0}, {9.9e-31f, 0}, {1.01e-30f, 1.01e-30f}, {-2e-30f, -2e-30f}, {0.5f, 0.5f},
      {std::numeric_limits<float>::denorm_min(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(f.ProcessSample(c.in), c.want) << c.in;
  EXPECT_EQ(f.ProcessSample(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// The pre-warped cutoff must be the C library's tangent bit for bit, in the
// series' reach and past it: every single-precision cutoff a low-frequency
// design takes, one at a time and a vector at a time, at the common rates
// (the lower ones reaching past the series and where the library itself is
// not correctly rounded).
TEST(Prewarp, IsTheLibraryTangentForEveryCutoff) {
  const double rates[] = {16000, 22050, 44100, 48000, 96000, 192000};
  std::vector<std::string> failures(std::size(rates));
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < std::size(rates); ++k)
    threads.emplace_back([&, k] {
      const double rate = rates[k];
      constexpr std::size_t kChunk = 64;
      float cutoffs[kChunk];
      double warped[kChunk];
      float c = 0.5f;
      while (c <= 400.0f && failures[k].empty()) {
        std::size_t n = 0;
        for (; n < kChunk && c <= 400.0f; ++n, c = std::nextafter(c, 1000.0f)) cutoffs[n] = c;
        sse2::PrewarpLanes(cutoffs, rate, warped, n);
        for (std::size_t j = 0; j < n; ++j) {
          const double want = std::tan(static_cast<double>(cutoffs[j]) * kPi / rate);
          const double one = ButterworthCut::Prewarp(cutoffs[j], rate);
          if (std::bit_cast<std::uint64_t>(one) != std::bit_cast<std::uint64_t>(want) ||
              std::bit_cast<std::uint64_t>(warped[j]) != std::bit_cast<std::uint64_t>(want)) {
            failures[k] = "cutoff " + std::to_string(cutoffs[j]) + " at " + std::to_string(rate);
            break;
          }
        }
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

// Angles the series leaves to the library, and the edge of its reach.
TEST(Prewarp, TangentOutsideTheSeriesIsTheLibrarys) {
  const double angles[] = {0.0, -0.0, -0.01, kFastTangentLimit, std::nextafter(kFastTangentLimit, 1.0),
                           std::nextafter(kFastTangentLimit, 0.0), 0.061, 1.0, 1.5707963267948966,
                           4.9e-324, kInf, -kInf, kNaN};
  for (double x : angles) {
    const double got = Tangent(x), want = std::tan(x);
    EXPECT_TRUE(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want) ||
                (std::isnan(got) && std::isnan(want)))
        << x;
  }
}

// The block path must give the per-sample bits with every cascade kernel,
// also across guard resets (which restart the later samples) and with the
// output in place.
class BlockKernel : public biquad::testing::KernelVariant {};

TEST_P(BlockKernel, ProcessBlockMatchesProcessSample) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-1, 1);
  struct Signal {
    const char* name;
    std::vector<float> x;
  };
  std::vector<Signal> signals;
  signals.push_back({"noise", std::vector<float>(1500)});
  for (float& v : signals.back().x) v = dist(rng);
  // Spikes that a high-pass passes beyond the guard, one of them twice in a row.
  Signal spikes{"spikes", signals[0].x};
  for (std::size_t i : {0u, 3u, 100u, 101u, 255u, 256u, 700u, 1499u}) spikes.x[i] = 1e7f;
  spikes.x[900] = std::numeric_limits<float>::quiet_NaN();
  signals.push_back(spikes);
  // Every sample trips the guard.
  signals.push_back({"always", std::vector<float>(600, 3e38f)});
  for (std::size_t i = 1; i < 600; i += 2) signals.back().x[i] = -3e38f;
  // Values small enough to be flushed.
  signals.push_back({"tiny", std::vector<float>(300)});
  for (float& v : signals.back().x) v = dist(rng) * 1e-29f;

  for (const Signal& sig : signals) {
    for (int order : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 63, 64}) {
      for (bool hp : {false, true}) {
        ButterworthCut a, b, c;
        for (ButterworthCut* f : {&a, &b, &c}) f->Configure(order, hp, 300, 48000);
        std::vector<float> want(sig.x.size()), got(sig.x.size()), inplace = sig.x;
        for (std::size_t i = 0; i < sig.x.size(); ++i) want[i] = a.ProcessSample(sig.x[i]);
        // Uneven block lengths, some longer than the internal chunk.
        const std::size_t lens[] = {1, 5, 300, 64, 513, 2};
        for (std::size_t pos = 0, k = 0; pos < sig.x.size(); ++k) {
          const std::size_t n = std::min(lens[k % std::size(lens)], sig.x.size() - pos);
          b.ProcessBlock(&sig.x[pos], &got[pos], n);
          c.ProcessBlock(&inplace[pos], &inplace[pos], n);
          pos += n;
        }
        for (std::size_t i = 0; i < sig.x.size(); ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
              << sig.name << " order " << order << " hp " << hp << " i=" << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(inplace[i]), std::bit_cast<uint32_t>(want[i]))
              << sig.name << " order " << order << " hp " << hp << " i=" << i;
        }
        for (int i = 0; i < MaxSections; ++i) {
          ASSERT_EQ(b.Pair(i).d0, a.Pair(i).d0) << sig.name << " order " << order << " section " << i;
          ASSERT_EQ(b.Pair(i).d1, a.Pair(i).d1) << sig.name << " order " << order << " section " << i;
        }
      }
    }
  }
}

FENWAVE_FOR_EVERY_KERNEL(BlockKernel);

}  // namespace
}  // namespace fenwave::pass
