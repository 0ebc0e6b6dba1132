#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/filter/biquad/tests/variants.h"
#include "plugins/bass/thrumbo/engine/engine.h"
#include "plugins/bass/thrumbo/engine/phase.h"
#include "plugins/bass/thrumbo/engine/sine.h"
#include "tests/support/alloc/alloc_counter.h"

namespace thrumbo {
namespace {

using Engine = thrumboEngine;
using Values = Engine::Values;

using fenwave::pass::kPi;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The processor's defaults: Distort, Level 30 %, Tune 10 Hz, Dry Mix 10 %,
// Thresh -24 dB, Release 0.65, Order 0.
constexpr Values kDefaults{0, 30, 10, 10, -24, 0.65f, 0};

Values With(Values v, std::size_t i, float x) {
  v[i] = x;
  return v;
}

float NextUp(float x) { return std::nextafter(x, kInf); }

struct Stereo {
  std::vector<float> l, r;
};

Stereo Noise(std::size_t n, unsigned seed, float amp = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amp, amp);
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    s.l[i] = d(rng);
    s.r[i] = d(rng);
  }
  return s;
}

TEST(Engine, NeverConfiguredIsSilent) {
  Engine e(48000);
  EXPECT_EQ(e.Divider(), 1.0f);
  EXPECT_EQ(e.Polarity(), 1.0f);
  for (float x : {0.5f, -1.0f, 100.0f}) {
    const Engine::Frame o = e.Render(x, -x * 0.5f);
    EXPECT_EQ(o.left, 0.0f);
    EXPECT_EQ(o.right, 0.0f);
  }
}

// With no flags the detector is off, so whatever the Type only the dry signal
// remains, plus the anti-denormal residue of about 0.3 x 1e-24 through the
// output filter: within 1e-24 plus one rounding of the float result.
TEST(Engine, FreshInstanceOutputsDryTimesPointOne) {
  const Stereo in = Noise(4000, 1);
  for (float type : {0.0f, 1.0f, 2.0f, 3.0f}) {
    Engine e(44100);
    e.Configure(With(kDefaults, 0, type), 0);
    EXPECT_FALSE(e.DetectorActive());
    EXPECT_EQ(e.Tune(), 0.6f);
    for (std::size_t i = 0; i < in.l.size(); ++i) {
      const Engine::Frame o = e.Render(in.l[i], in.r[i]);
      const float wantL = static_cast<float>(static_cast<double>(0.1f) * in.l[i]);
      const float wantR = static_cast<float>(static_cast<double>(0.1f) * in.r[i]);
      const float ulpL = std::nextafter(std::fabs(wantL), kInf) - std::fabs(wantL);
      const float ulpR = std::nextafter(std::fabs(wantR), kInf) - std::fabs(wantR);
      ASSERT_LE(std::fabs(o.left - wantL), 1e-24f + ulpL) << "type " << type << " i=" << i;
      ASSERT_LE(std::fabs(o.right - wantR), 1e-24f + ulpR) << "type " << type << " i=" << i;
    }
    // Silent input shows the residue itself, which must stay below 1e-24.
    for (int i = 0; i < 100000; ++i) {
      const Engine::Frame o = e.Render(0, 0);
      ASSERT_LE(std::fabs(o.left), 1e-24f);
      ASSERT_EQ(o.left, o.right);
    }
  }
}

TEST(Engine, UneditedTuneOfTenBecomesPointSix) {
  struct Case {
    float tune;
    std::uint32_t flags;
    float want;
  };
  const Case cases[] = {
      {10, 0, 0.6f},
      {10, Engine::resetDivider | Engine::detectorPrimed, 0.6f},
      {10, Engine::tuneEdited, 10},
      {10.5f, 0, 10.5f},
      {NextUp(10), 0, NextUp(10)},
      {400, 0, 400},
  };
  const double rate = 44100;
  for (const Case& c : cases) {
    Engine e(rate);
    e.Configure(With(With(kDefaults, 2, c.tune), 6, 3), c.flags);
    EXPECT_EQ(e.Tune(), c.want) << c.tune << " flags " << c.flags;
    // Both filters are designed at the substituted cutoff.
    const double k = std::tan(static_cast<double>(c.want) * kPi / rate);
    EXPECT_DOUBLE_EQ(e.OutputFilter().Pair(0).B0, k / (1 + k)) << c.tune;
    EXPECT_DOUBLE_EQ(e.InputFilter().Pair(1).B0, k / (1 + k)) << c.tune;
  }
}

TEST(Engine, KeyOscillatorStep) {
  // Fresh instance: the historic rate, about 80 Hz at 44.1 kHz.
  Engine fresh(44100);
  fresh.Configure(With(kDefaults, 0, 3), 0);
  const float want = static_cast<float>(0.456159 * std::pow(10.0, 1.5 * static_cast<double>(0.6f) - 2.5));
  EXPECT_EQ(fresh.Delta(), want);
  EXPECT_NEAR(fresh.Delta() * 44100 / (2 * kPi), 80.4, 0.1);
  EXPECT_TRUE(fresh.KeySafe());

  // Otherwise the oscillator runs at the frequency Tune shows.
  struct Case {
    float tune;
    std::uint32_t flags;
    double hz;
  };
  const Case cases[] = {{10, Engine::tuneEdited, 10}, {55, 0, 55}, {400, Engine::tuneEdited, 400}};
  for (const Case& c : cases) {
    Engine e(48000);
    e.Configure(With(kDefaults, 2, c.tune), c.flags);
    EXPECT_EQ(e.Delta(), static_cast<float>(2 * kPi * c.hz / 48000)) << c.tune;
    EXPECT_TRUE(e.KeySafe());
  }
  // Not finite either way: a negative infinity passes the size compare.
  for (float bad : {kInf, -kInf, kNaN}) {
    Engine e(48000);
    e.Configure(With(kDefaults, 2, bad), Engine::tuneEdited);
    EXPECT_FALSE(e.KeySafe()) << bad;
  }
}

// A keyed Key Osc. at 55 Hz: a sine crossing zero twice per cycle.
TEST(Engine, KeyOscillatorRunsAtTune) {
  const double rate = 48000;
  Engine e(rate);
  e.Configure({3, 100, 55, 0, -60, 0.65f, 2}, Engine::tuneEdited);
  float prev = 0;
  int crossings = 0;
  for (int i = 0; i < 2 * 48000; ++i) {
    const float y = e.Render(0.5f, 0.5f).left;  // DC keeps the envelope at 1
    if (i >= 48000 && ((prev < 0 && y >= 0) || (prev >= 0 && y < 0))) ++crossings;
    prev = y;
  }
  EXPECT_EQ(e.Envelope(), 1.0f);
  EXPECT_GE(crossings, 109);
  EXPECT_LE(crossings, 111);
}

TEST(Engine, KeyOscillatorWithoutSafeStepIsSilentAndHoldsPhaseAtZero) {
  Engine e(48000);
  e.Configure({3, 100, kInf, 0, -60, 0.65f, 0}, Engine::tuneEdited | Engine::detectorPrimed);
  for (int i = 0; i < 100; ++i) {
    // Only the anti-denormal constant, through the bypassed output filter.
    const Engine::Frame o = e.Render(0.5f, 0.5f);
    ASSERT_EQ(o.left, 1e-24f);
    ASSERT_EQ(e.Phase(), 0.0f);
  }
  EXPECT_EQ(e.Envelope(), 1.0f);
}

// Oscillator at a quarter of the rate, output filter with k = 1:
// y = (w[n] + w[n-1]) / 2 where w = sin(n pi / 2) = 0, 1, 0, -1, 0, 1.
// The phase wraps one step late (0.5 turns rounds to 0, halves to even) but
// the sine does not care.
TEST(Engine, KeyOscillatorHandComputedBlock) {
  Engine e(48000);
  e.Configure({3, 100, 12000, 0, -60, 0, 0}, Engine::tuneEdited | Engine::detectorPrimed);
  const double want[] = {0, 0.5, 0.5, -0.5, -0.5, 0.5, 0.5, -0.5};
  const float wantPhase[] = {1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, 1.5707964f, 3.1415927f};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_NEAR(e.Render(0.5f, 0.5f).left, want[i], 1e-6) << i;
    if (i < std::size(wantPhase)) {
      EXPECT_EQ(e.Phase(), wantPhase[i]) << i;
    }
  }
}

// The oscillator's phase over many steps, against the formula written out
// with its division: phase in turns rounded to float, wrapped by a - 0.5
// rounded half to even.
TEST(Engine, KeyOscillatorPhaseFollowsFormula) {
  const double tau = 6.283185307179586;
  for (float tune : {10.0f, 55.0f, 61.7f, 400.0f, 4000.0f, 23999.0f}) {
    Engine e(48000);
    e.Configure({3, 100, tune, 0, -60, 0.65f, 0}, Engine::tuneEdited | Engine::detectorPrimed);
    const double delta = static_cast<double>(e.Delta());
    float phase = 0;
    for (int i = 0; i < 300000; ++i) {
      e.Render(0.5f, 0.5f);
      const double a = static_cast<float>((static_cast<double>(phase) + delta) / tau);
      const double r = std::nearbyint(a - 0.5);  // default rounding: halves to even
      phase = static_cast<float>((a - r) * tau);
      ASSERT_EQ(std::bit_cast<uint32_t>(e.Phase()), std::bit_cast<uint32_t>(phase)) << "tune " << tune << " i=" << i;
    }
  }
}

// The block renderers' quotient by multiplication against the division, on
// doubles of every size, on the ones whose quotient lies next to a point
// halfway between two floats (where the product alone would round the other
// way), and on zero, subnormals, overflow and NaN.
TEST(Engine, PhaseQuotientByReciprocalMatchesDivision) {
  const auto check = [](double s) {
    const float want = static_cast<float>(s / kTwoPi);
    ASSERT_EQ(std::bit_cast<uint32_t>(TurnsToFloat(s)), std::bit_cast<uint32_t>(want)) << std::hexfloat << s;
  };
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-140, 130);
  for (int i = 0; i < 1000000; ++i) check(std::ldexp(unit(rng), scale(rng)));
  // Halfway points among ordinary turns and among subnormal floats, whose
  // spacing the double's low bits do not show.
  std::uniform_real_distribution<float> turns(-4, 4);
  std::uniform_int_distribution<int> subnormal(1, (1 << 23) - 1);
  for (int i = 0; i < 40000; ++i) {
    const float f = i % 2 == 0 ? turns(rng) : std::ldexp(static_cast<float>(subnormal(rng)), -149);
    const double next = static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()));
    double s = ((static_cast<double>(f) + next) / 2) * kTwoPi;
    for (int k = 0; k < 40; ++k) s = std::nextafter(s, -std::numeric_limits<double>::infinity());
    for (int k = 0; k < 80; ++k, s = std::nextafter(s, std::numeric_limits<double>::infinity())) check(s);
  }
  for (double s : {0.0, -0.0, 1e-310, -1e-45, 1e-37, 7.3e-39, 3e38 * kTwoPi, 3.5e38 * kTwoPi, 1e300,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    check(s);
  // And the whole step, over long runs of the oscillator.
  for (float delta : {0.0f, 1e-30f, 0.0115f, 0.5236f, 3.1f, 6.2831855f, 100.0f, 1e20f}) {
    float a = 0, b = 0;
    for (int i = 0; i < 100000; ++i) {
      a = NextPhase(a, delta);
      b = NextPhaseByReciprocal(b, delta);
      ASSERT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)) << "delta " << delta << " i=" << i;
    }
  }
}

// The key sample through the quick sine must be the library's bits. The
// sine alone is checked against its stated bound over the whole phase range;
// the sample also at products that lie almost on a point halfway between two
// floats, where a sine a few units off would round the other way.
TEST(Engine, KeySampleMatchesTheLibrarySine) {
  const auto want = [](float phase, float env) {
    return std::bit_cast<uint32_t>(static_cast<float>(std::sin(static_cast<double>(phase)) * static_cast<double>(env)));
  };
  const float top = 6.2831855f + 0.015625f;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<float> envelope(0, 1);
  double worst = 0;
  for (float x = -1.5707963f; x < top; x += 1e-5f) {
    for (float phase : {x, NextUp(x)}) {
      const double lib = std::sin(static_cast<double>(phase));
      worst = std::max(worst, std::abs(QuickSine(phase) - lib) / std::abs(lib));
      const float env = envelope(rng);
      ASSERT_EQ(std::bit_cast<uint32_t>(KeySample(QuickSine(phase), phase, env)), want(phase, env))
          << std::hexfloat << phase << " " << env;
    }
  }
  EXPECT_LE(worst, 0x1p-50);
  // Outside the range, and phases that are not numbers, the library decides.
  for (float phase : {-1.6f, 6.3f, 7.0f, 1e6f, -kInf, kInf, kNaN}) {
    EXPECT_TRUE(std::isnan(QuickSine(phase))) << phase;
    const uint32_t got = std::bit_cast<uint32_t>(KeySample(QuickSine(phase), phase, 0.5f));
    EXPECT_EQ(got, want(phase, 0.5f)) << phase;
  }
  // At the bottom of the range: a zero product keeps the sine's sign, and
  // products below the normal floats round as the library's do.
  for (float env : {0.0f, 1e-45f, 1e-40f, 0x1.fffffcp-127f, 0x1p-126f, 1e-30f})
    for (float phase : {0.3f, 2.2f, 3.3f, 4.9f, 6.2f})
      EXPECT_EQ(std::bit_cast<uint32_t>(KeySample(QuickSine(phase), phase, env)), want(phase, env))
          << std::hexfloat << phase << " " << env;
  // Near-halfway products: for a few phases, every envelope in [1/16, 1)
  // whose product's bits below a float's lie within 8 units of the halfway
  // point, with the sine moved up to 8 units either way.
  int nearHalf = 0;
  for (float phase : {0.3f, 1.0f, 2.2f, 3.1f, 4.0f, 4.9f, 5.5f, 6.2f}) {
    const double lib = std::sin(static_cast<double>(phase));
    for (uint32_t bits = 0x3d800000; bits < 0x3f800000; ++bits) {
      const float env = std::bit_cast<float>(bits);
      const auto below = static_cast<uint32_t>(std::bit_cast<uint64_t>(lib * static_cast<double>(env))) & ((1u << 29) - 1);
      if (below - ((1u << 28) - 8) >= 16u) continue;
      ++nearHalf;
      double sine = lib;
      for (int k = 0; k < 8; ++k) sine = std::nextafter(sine, -2.0);
      for (int k = 0; k <= 16; ++k, sine = std::nextafter(sine, 2.0))
        ASSERT_EQ(std::bit_cast<uint32_t>(KeySample(sine, phase, env)), want(phase, env))
            << std::hexfloat << phase << " " << env << " " << k;
    }
  }
  EXPECT_GT(nearHalf, 0);
}

TEST(Engine, KeyEnvelopeDecaysByRelease) {
  Engine e(48000);
  // Release 0: factor 1 - 10^-2 = 0.99.
  e.Configure({3, 100, 100, 0, -20, 0, 0}, Engine::tuneEdited | Engine::detectorPrimed);
  EXPECT_EQ(e.Release(), 0.99f);
  e.Render(0.5f, 0.5f);  // 1 > 0.1: keyed
  float env = 1;
  EXPECT_EQ(e.Envelope(), env);
  for (int i = 0; i < 20; ++i) {
    e.Render(0.01f, 0.01f);  // 0.02 < 0.1: decays
    env = env * 0.99f;
    ASSERT_EQ(e.Envelope(), env) << i;
  }
  // Release 1: factor 1 - 10^-5.
  e.Configure({3, 100, 100, 0, -20, 1, 0}, Engine::tuneEdited | Engine::detectorPrimed);
  EXPECT_EQ(e.Release(), static_cast<float>(1 - 1e-5));
}

TEST(Engine, OrderAndTypeRoundHalvesToEven) {
  struct Case {
    float order;
    int wantOrder, wantFilterOrder;
    bool active;
  };
  const Case cases[] = {
      {0.4f, 0, 0, false}, {0.5f, 0, 0, false}, {0.6f, 1, 1, true},   {1.5f, 2, 2, true},
      {2.5f, 2, 2, true},  {63.5f, 64, 64, true}, {65, 65, 64, true}, {1000, 1000, 64, true},
      {-3, -3, 0, false},  {kNaN, 0, 0, false},
  };
  for (const Case& c : cases) {
    Engine e(48000);
    e.Configure(With(kDefaults, 6, c.order), Engine::tuneEdited);
    EXPECT_EQ(e.Order(), c.wantOrder) << c.order;
    EXPECT_EQ(e.InputFilter().Order(), c.wantFilterOrder) << c.order;
    EXPECT_EQ(e.DetectorActive(), c.active) << c.order;
  }
  struct TypeCase {
    float type;
    int want;
  };
  const TypeCase types[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {3.4f, 3}, {3.5f, 4}, {-0.5f, 0}, {kNaN, -1}};
  for (const TypeCase& c : types) {
    Engine e(48000);
    e.Configure(With(kDefaults, 0, c.type), 0);
    EXPECT_EQ(e.Mode(), c.want) << c.type;
  }
}

TEST(Engine, DetectorPrimedKeepsOrderZeroActiveAsBypass) {
  Engine e(48000);
  e.Configure(kDefaults, Engine::detectorPrimed);
  EXPECT_TRUE(e.DetectorActive());
  EXPECT_EQ(e.InputFilter().Order(), 0);
  EXPECT_EQ(e.InputFilter().Gain(), 1.0);
}

TEST(Engine, GainsAndThreshold) {
  Engine e(48000);
  e.Configure({0, 30, 10, 10, -24, 0.65f, 0}, 0);
  EXPECT_EQ(e.Wet(), static_cast<float>(30 * 0.01));
  EXPECT_EQ(e.Dry(), 0.1f);
  EXPECT_EQ(e.Threshold(), static_cast<float>(std::pow(10.0, -24.0 / 20)));
  EXPECT_EQ(e.Release(), static_cast<float>(1 - std::pow(10.0, -2 - 3 * static_cast<double>(0.65f))));
}

// At exactly the threshold Distort and Divide give 0; one step beyond, the
// full value.
TEST(Engine, ThresholdIsExclusive) {
  Engine e(48000);
  e.Configure({0, 30, 10, 10, -24, 0.65f, 0}, 0);
  const float t = e.Threshold();
  struct Case {
    int mode;
    float x, want;
  };
  const Case cases[] = {
      {Engine::distort, t, 0},  {Engine::distort, NextUp(t), 1},           {Engine::distort, -t, 0},
      {Engine::distort, -NextUp(t), -1}, {Engine::divide, t, 0},            {Engine::divide, NextUp(t), 1},
      {Engine::divide, -t, 0},  {Engine::divide, -NextUp(t), 1},           {Engine::invert, 0.25f, 0.5f},
      {Engine::invert, -t, -2 * t},
  };
  for (const Case& c : cases) {
    e.Configure({static_cast<float>(c.mode), 30, 10, 10, -24, 0.65f, 0}, 0);
    EXPECT_EQ(e.synthesize(c.x), c.want) << "mode " << c.mode << " x " << c.x;
  }
}

// Both filters bypassed (Order 0 primed, or a cutoff at Nyquist), Dry Mix
// 100 %, Level 50 %, Thresh 0 dB (threshold 1): the detector is the float sum
// l + r and every output is worked out by hand, frame by frame and through
// the block path of this processor's kernel.
TEST(Engine, HandComputedBlocksPerMode) {
  const float l[] = {0.75f, 0.5f, -0.25f, 0.25f, 1.0f, -1.0f, 0.5f};
  const float r[] = {0.5f, 0.5f, -1.0f, 0.25f, 0.5f, -0.5f, 1.0f};
  // x = 1.25, 1 (= threshold), -1.25, 0.5, 1.5, -1.5, 1.5.
  // divider 1, 1, -1, 1, 1, -1, 1; polarity 1, 1, -1, -1, -1, 1, 1.
  struct Case {
    int mode;
    std::vector<float> wantL, wantR;
  };
  const Case cases[] = {
      // w = 1, 0, -1, 0, 1, -1, 1
      {Engine::distort, {1.25f, 0.5f, -0.75f, 0.25f, 1.5f, -1.5f, 1.0f}, {1.0f, 0.5f, -1.5f, 0.25f, 1.0f, -1.0f, 1.5f}},
      // w = 1, 0, -1, 0, -1, 1, 1
      {Engine::divide, {1.25f, 0.5f, -0.75f, 0.25f, 0.5f, -0.5f, 1.0f}, {1.0f, 0.5f, -1.5f, 0.25f, 0.0f, 0.0f, 1.5f}},
      // w = 2.5, 2, 2.5, -1, -3, -3, 3
      {Engine::invert, {2.0f, 1.5f, 1.0f, -0.25f, -0.5f, -2.5f, 2.0f}, {1.75f, 1.5f, 0.25f, -0.25f, -1.0f, -2.0f, 2.5f}},
      // w = 0: only the dry signal
      {4, {0.75f, 0.5f, -0.25f, 0.25f, 1.0f, -1.0f, 0.5f}, {0.5f, 0.5f, -1.0f, 0.25f, 0.5f, -0.5f, 1.0f}},
  };
  struct Setup {
    const char* name;
    float order, tune;
    std::uint32_t flags;
  };
  const Setup setups[] = {{"order 0 primed", 0, 24000, Engine::tuneEdited | Engine::detectorPrimed},
                          {"order 8 at Nyquist", 8, 24000, Engine::tuneEdited}};
  for (const Setup& s : setups) {
    for (const Case& c : cases) {
      Engine e(48000), blockwise(48000);
      for (Engine* x : {&e, &blockwise})
        x->Configure({static_cast<float>(c.mode), 50, s.tune, 100, 0, 0.65f, s.order}, s.flags);
      std::vector<float> bl(std::size(l)), br(std::size(l));
      blockwise.RenderBlock(l, r, bl.data(), br.data(), std::size(l));
      for (std::size_t i = 0; i < std::size(l); ++i) {
        const Engine::Frame o = e.Render(l[i], r[i]);
        EXPECT_EQ(o.left, c.wantL[i]) << s.name << " mode " << c.mode << " i=" << i;
        EXPECT_EQ(o.right, c.wantR[i]) << s.name << " mode " << c.mode << " i=" << i;
        EXPECT_EQ(bl[i], c.wantL[i]) << s.name << " mode " << c.mode << " block, i=" << i;
        EXPECT_EQ(br[i], c.wantR[i]) << s.name << " mode " << c.mode << " block, i=" << i;
      }
      for (const Engine* x : {&e, &blockwise}) {
        EXPECT_EQ(x->Divider(), 1.0f);
        EXPECT_EQ(x->Polarity(), 1.0f);
      }
    }
  }
}

// Divide inside the threshold band is silent, yet the polarity keeps
// following the zero crossings: it flips on every second one.
TEST(Engine, DivideInsideBandFollowsCrossings) {
  Engine e(48000);
  e.Configure({1, 100, 24000, 0, -24, 0.65f, 0}, Engine::tuneEdited | Engine::detectorPrimed);
  const float x[] = {0.01f, -0.01f, 0.01f, -0.01f, 0.01f, -0.01f};
  const float wantDivider[] = {1, -1, 1, -1, 1, -1};
  const float wantPolarity[] = {1, -1, -1, 1, 1, -1};
  for (std::size_t i = 0; i < std::size(x); ++i) {
    const Engine::Frame o = e.Render(x[i], 0);
    EXPECT_LT(std::fabs(o.left), 1e-20f) << i;
    EXPECT_EQ(e.Divider(), wantDivider[i]) << i;
    EXPECT_EQ(e.Polarity(), wantPolarity[i]) << i;
  }
  // Beyond the threshold the square wave takes the current polarity.
  // 0.5 flips the divider back to +1; the polarity stays -1.
  EXPECT_EQ(e.Render(0.5f, 0).left, -1.0f);
}

TEST(Engine, ZeroDetectorNeverFlipsDivider) {
  Engine e(48000);
  e.Configure({1, 100, 24000, 0, -24, 0.65f, 0}, Engine::tuneEdited | Engine::detectorPrimed);
  e.Render(-0.5f, 0);
  ASSERT_EQ(e.Divider(), -1.0f);
  ASSERT_EQ(e.Polarity(), -1.0f);
  // l + r + 1e-24 is exactly 0 here.
  for (int i = 0; i < 5; ++i) e.Render(-1e-24f, 0);
  EXPECT_EQ(e.Divider(), -1.0f);
  // The detector switched off gives 0 as well.
  e.Configure({1, 100, 24000, 0, -24, 0.65f, 0}, Engine::tuneEdited);
  ASSERT_FALSE(e.DetectorActive());
  for (int i = 0; i < 5; ++i) e.Render(0.5f, 0.5f);
  EXPECT_EQ(e.Divider(), -1.0f);
  EXPECT_EQ(e.Polarity(), -1.0f);
}

TEST(Engine, OneShotFlagsActEvenWhenNothingChanged) {
  const Values v{3, 100, 55, 0, -60, 0.65f, 2};
  Engine e(48000);
  e.Configure(v, Engine::tuneEdited);
  for (int i = 0; i < 200; ++i) e.Render(0.5f, 0.5f);   // keys the envelope
  for (int i = 0; i < 400; ++i) e.Render(-0.5f, -0.5f);  // then turns the divider
  ASSERT_EQ(e.Divider(), -1.0f);
  ASSERT_NE(e.Phase(), 0.0f);
  const float phase = e.Phase(), envelope = e.Envelope();
  ASSERT_GT(envelope, 0.9f);
  e.Configure(v, Engine::tuneEdited | Engine::resetDivider);
  EXPECT_EQ(e.Divider(), 1.0f);
  EXPECT_EQ(e.Polarity(), 1.0f);
  EXPECT_EQ(e.Phase(), phase);
  EXPECT_EQ(e.Envelope(), envelope);
  e.Configure(v, Engine::tuneEdited | Engine::resetOscillator);
  EXPECT_EQ(e.Phase(), 0.0f);
  EXPECT_EQ(e.Envelope(), 0.0f);
}

TEST(Engine, PersistentFlagChangeReconfigures) {
  Engine e(48000);
  e.Configure(kDefaults, 0);
  EXPECT_EQ(e.Tune(), 0.6f);
  e.Configure(kDefaults, Engine::tuneEdited);
  EXPECT_EQ(e.Tune(), 10.0f);
  e.Configure(kDefaults, Engine::tuneEdited | Engine::detectorPrimed);
  EXPECT_TRUE(e.DetectorActive());
  e.Configure(kDefaults, 0);
  EXPECT_EQ(e.Tune(), 0.6f);
  EXPECT_FALSE(e.DetectorActive());
}

bool StateZero(const fenwave::pass::ButterworthCut& f) {
  for (const auto& s : f.Pairs())
    if (s.d0 != 0 || s.d1 != 0) return false;
  return true;
}

TEST(Engine, TuneChangeKeepsFilterStateOrderChangeClearsIt) {
  Engine e(48000);
  e.Configure({0, 30, 50, 10, -24, 0.65f, 4}, Engine::tuneEdited);
  for (int i = 0; i < 200; ++i) e.Render(0.5f, 0.25f);
  const auto in = e.InputFilter().Pairs();
  const auto out = e.OutputFilter().Pairs();
  e.Configure({0, 30, 80, 10, -24, 0.65f, 4}, Engine::tuneEdited);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e.InputFilter().Pairs()[i].d0, in[i].d0);
    EXPECT_EQ(e.InputFilter().Pairs()[i].d1, in[i].d1);
  }
  EXPECT_EQ(e.OutputFilter().Pair(0).d0, out[0].d0);
  ASSERT_FALSE(StateZero(e.InputFilter()));
  // Order change: the detector filter starts from rest, the output filter runs on.
  e.Configure({0, 30, 80, 10, -24, 0.65f, 5}, Engine::tuneEdited);
  EXPECT_TRUE(StateZero(e.InputFilter()));
  EXPECT_EQ(e.OutputFilter().Pair(0).d0, out[0].d0);
}

// Non-finite input: the dry path passes it while it lasts, but once the
// input is finite again no NaN remains anywhere.
TEST(Engine, NonFiniteInputDoesNotStick) {
  const float bad[][2] = {{kNaN, 0}, {0, kInf}, {-kInf, kInf}, {3e38f, 3e38f}, {1e6f, 0}};
  for (float type : {0.0f, 1.0f, 2.0f, 3.0f}) {
    for (float order : {0.0f, 1.0f, 8.0f, 64.0f}) {
      for (const auto& b : bad) {
        Engine e(48000);
        e.Configure({type, 100, 60, 10, -40, 0.65f, order}, Engine::tuneEdited | Engine::detectorPrimed);
        for (int i = 0; i < 64; ++i) e.Render(0.3f, -0.1f);
        for (int i = 0; i < 4; ++i) e.Render(b[0], b[1]);
        for (int i = 0; i < 256; ++i) {
          const Engine::Frame o = e.Render(0.3f, -0.1f);
          ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right))
              << "type " << type << " order " << order << " bad " << b[0] << "," << b[1] << " i=" << i;
        }
      }
    }
  }
}

TEST(Engine, ChannelsDifferOnlyByDryPart) {
  const Stereo in = Noise(2000, 5);
  Engine e(48000);
  e.Configure({2, 80, 120, 50, -30, 0.65f, 6}, Engine::tuneEdited);
  for (std::size_t i = 0; i < in.l.size(); ++i) {
    const Engine::Frame o = e.Render(in.l[i], in.r[i]);
    const double wetL = o.left - 0.5 * in.l[i], wetR = o.right - 0.5 * in.r[i];
    ASSERT_NEAR(wetL, wetR, 2e-7) << i;
  }
  // Opposite phases cancel in the detector: nothing but the dry signal.
  Engine a(48000);
  a.Configure({0, 100, 120, 50, -30, 0.65f, 6}, Engine::tuneEdited);
  for (std::size_t i = 0; i < in.l.size(); ++i)
    ASSERT_NEAR(a.Render(in.l[i], -in.l[i]).left, 0.5f * in.l[i], 1e-7) << i;
}

// The block path must reproduce the per-sample path bit for bit, including
// guard resets in either filter, Type changes between blocks and in-place
// buffers.
// Each runs once per cascade kernel of the filter library.
class EngineBlock : public fenwave::biquad::testing::KernelVariant {};

TEST_P(EngineBlock, RenderBlockMatchesRenderBitForBit) {
  Stereo in = Noise(3000, 9, 0.8f);
  // Spikes that trip the detector filter's output guard.
  for (std::size_t i = 700; i < in.l.size(); i += 611) in.l[i] = 1e5f;
  in.r[1500] = kNaN;
  const std::size_t blocks[] = {1, 7, 64, 128, 333, 512, 1000};
  for (float type : {0.0f, 1.0f, 2.0f, 3.0f, 7.0f}) {
    for (float order : {0.0f, 1.0f, 2.0f, 7.0f, 8.0f, 64.0f}) {
      Engine a(48000), b(48000);
      const Values v{type, 70, 45, 30, -36, 0.5f, order};
      std::vector<float> outL(in.l.size()), outR(in.r.size());
      std::vector<float> inplaceL = in.l, inplaceR = in.r;
      Engine c(48000);
      std::size_t pos = 0, k = 0;
      while (pos < in.l.size()) {
        const std::size_t n = std::min(blocks[k++ % std::size(blocks)], in.l.size() - pos);
        const std::uint32_t f = Engine::tuneEdited | Engine::detectorPrimed | (k % 5 == 0 ? Engine::resetDivider : 0u);
        a.Configure(v, f);
        b.Configure(v, f);
        c.Configure(v, f);
        for (std::size_t i = pos; i < pos + n; ++i) {
          const Engine::Frame o = a.Render(in.l[i], in.r[i]);
          outL[i] = o.left;
          outR[i] = o.right;
        }
        std::vector<float> bl(n), br(n);
        b.RenderBlock(&in.l[pos], &in.r[pos], bl.data(), br.data(), n);
        c.RenderBlock(&inplaceL[pos], &inplaceR[pos], &inplaceL[pos], &inplaceR[pos], n);
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(bl[i]), std::bit_cast<uint32_t>(outL[pos + i]))
              << "type " << type << " order " << order << " i=" << pos + i;
          ASSERT_EQ(std::bit_cast<uint32_t>(br[i]), std::bit_cast<uint32_t>(outR[pos + i]))
              << "type " << type << " order " << order << " i=" << pos + i;
          ASSERT_EQ(std::bit_cast<uint32_t>(inplaceL[pos + i]), std::bit_cast<uint32_t>(outL[pos + i]));
          ASSERT_EQ(std::bit_cast<uint32_t>(inplaceR[pos + i]), std::bit_cast<uint32_t>(outR[pos + i]));
        }
        pos += n;
      }
      EXPECT_EQ(a.Divider(), b.Divider());
      EXPECT_EQ(a.Polarity(), b.Polarity());
      EXPECT_EQ(a.Phase(), b.Phase());
      EXPECT_EQ(a.Envelope(), b.Envelope());
    }
  }
}

// The detector's guard firing on the last frame a run renders: the end of
// a block, of the block renderer's inner chunk inside a long block, of a
// whole line, or of a stretch that a configuration inside the line ends.
// The filter clears its state there as on any other frame, so its state
// and every later frame must still be the per-sample path's, bit for bit.
// A first block leaves the filter running, so that stale state shows.
TEST_P(EngineBlock, GuardOnTheLastFrameOfARunClearsTheDetector) {
  enum Path { block, chunk, line, stretch };
  struct Case {
    Path path;
    float order;
  };
  const Case cases[] = {{block, 1}, {block, 2},  {block, 9},  {block, 64},   {chunk, 1},   {chunk, 8},  {chunk, 64},
                        {line, 1},  {line, 8},   {line, 33},  {stretch, 1},  {stretch, 8}, {stretch, 64}};
  constexpr std::size_t kLead = 300, kMain = 1500;
  for (const Case& c : cases) {
    // Where the run ends inside the main block: the block renderer works in
    // chunks of 1024 frames.
    const std::size_t end = c.path == chunk ? 1024 : c.path == stretch ? 700 : kMain;
    Stereo in = Noise(kLead + 2 * kMain, 13, 0.5f);
    in.r[kLead + end - 1] = kInf;
    auto a = std::make_unique<Engine>(48000), b = std::make_unique<Engine>(48000);
    const std::uint32_t flags = Engine::tuneEdited | Engine::detectorPrimed;
    const Values v{2, 100, 45, 30, -30, 0.5f, c.order};
    const Values later = With(v, 4, -20);  // not a retune: the line is rendered up to it
    std::vector<float> ol(in.l.size()), orr(in.r.size());
    a->Configure(v, flags);
    b->Configure(v, flags);
    b->RenderBlock(in.l.data(), in.r.data(), ol.data(), orr.data(), kLead);
    const float* l = &in.l[kLead];
    const float* r = &in.r[kLead];
    if (c.path == block || c.path == chunk) {
      b->RenderBlock(l, r, &ol[kLead], &orr[kLead], kMain);
    } else {
      const std::int32_t points[] = {static_cast<std::int32_t>(end), Engine::kNoReset};
      b->OpenLine(v, flags, l, r, kMain, c.path == stretch ? points : points + 1);
      const float wet = b->Wet(), dry = b->Dry();
      if (c.path == stretch) b->ConfigureAt(end, later, flags | Engine::resetDivider);
      b->CloseLine();
      b->MixLine(l, r, &ol[kLead], &orr[kLead], 0, kMain, wet, dry);
    }
    for (std::size_t i = 0; i < kLead + kMain; ++i) {
      if (c.path == stretch && i == kLead + end) a->Configure(later, flags | Engine::resetDivider);
      const Engine::Frame o = a->Render(in.l[i], in.r[i]);
      ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left))
          << "path " << c.path << " order " << c.order << " frame " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(o.right))
          << "path " << c.path << " order " << c.order << " frame " << i;
    }
    for (std::size_t k = 0; k < fenwave::pass::MaxSections; ++k) {
      const auto& got = b->InputFilter().Pairs()[k];
      const auto& want = a->InputFilter().Pairs()[k];
      ASSERT_EQ(std::bit_cast<uint64_t>(got.d0), std::bit_cast<uint64_t>(want.d0))
          << "path " << c.path << " order " << c.order << " section " << k;
      ASSERT_EQ(std::bit_cast<uint64_t>(got.d1), std::bit_cast<uint64_t>(want.d1))
          << "path " << c.path << " order " << c.order << " section " << k;
    }
    // And the next block goes on from there.
    const Values next = c.path == stretch ? later : v;
    a->Configure(next, flags);
    b->Configure(next, flags);
    b->RenderBlock(&in.l[kLead + kMain], &in.r[kLead + kMain], &ol[kLead + kMain], &orr[kLead + kMain], kMain);
    for (std::size_t i = kLead + kMain; i < in.l.size(); ++i) {
      const Engine::Frame o = a->Render(in.l[i], in.r[i]);
      ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left))
          << "path " << c.path << " order " << c.order << " frame " << i;
    }
  }
}

// A key, then silence long enough for the envelope to fade far below
// anything audible: the sines the block path computes ahead of the filters
// must meet the envelope exactly as in the per-sample path, down to
// subnormal products.
TEST_P(EngineBlock, RenderBlockMatchesRenderThroughEnvelopeFade) {
  const std::size_t n = 20000;
  Stereo in{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  for (std::size_t i = 0; i < 200; ++i) in.l[i] = 0.5f;
  for (float order : {0.0f, 4.0f}) {
    Engine a(48000), b(48000);
    const Values v{3, 100, 70, 100, -36, 0, order};
    a.Configure(v, Engine::tuneEdited | Engine::detectorPrimed);
    b.Configure(v, Engine::tuneEdited | Engine::detectorPrimed);
    std::vector<float> ol(n), orr(n);
    b.RenderBlock(in.l.data(), in.r.data(), ol.data(), orr.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const Engine::Frame o = a.Render(in.l[i], in.r[i]);
      ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left)) << "order " << order << " i=" << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(o.right)) << "order " << order << " i=" << i;
    }
    EXPECT_LT(a.Envelope(), 0x1p-105f);  // the fade really went that far
    EXPECT_EQ(a.Envelope(), b.Envelope());
    EXPECT_EQ(a.Phase(), b.Phase());
  }
}

// A cutoff of 0 or below silences both filters (gain 0) while the key
// oscillator, keyed before, still sounds into the smoothing filter: the block
// path must be as silent as the per-sample path.
TEST_P(EngineBlock, RenderBlockSilentAtCutoffZeroOrBelow) {
  constexpr std::size_t kBlock = 500;
  Stereo in{std::vector<float>(8 * kBlock, 0.0f), std::vector<float>(8 * kBlock, 0.0f)};
  for (std::size_t i = 0; i < 200; ++i) in.l[i] = 0.5f;
  for (float tune : {0.0f, -5.0f}) {
    Engine a(48000), b(48000);
    Values v{3, 100, 70, 0, -36, 0.5f, 4};
    std::vector<float> ol(kBlock), orr(kBlock);
    for (std::size_t pos = 0; pos < in.l.size(); pos += kBlock) {
      if (pos == 2 * kBlock) v[2] = tune;
      a.Configure(v, Engine::tuneEdited);
      b.Configure(v, Engine::tuneEdited);
      b.RenderBlock(&in.l[pos], &in.r[pos], ol.data(), orr.data(), kBlock);
      for (std::size_t i = 0; i < kBlock; ++i) {
        const Engine::Frame o = a.Render(in.l[pos + i], in.r[pos + i]);
        ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left))
            << "tune " << tune << ", frame " << pos + i;
      }
    }
    EXPECT_GT(b.Envelope(), 0.1f);  // the oscillator was still sounding
  }
}

// Settings change from block to block as under automation: Type, Order,
// Tune and Level move, flags come and go, and now and then a block goes
// through the per-sample path of the same engine, or is taken whole with
// settings moving inside it (in place, as a host may pass the buffers). Rare spikes trip the detector's guard. The block paths must
// follow every change exactly as the per-sample path configured at each
// point does.
TEST_P(EngineBlock, RenderBlockMatchesRenderUnderAutomation) {
  Stereo in = Noise(20000, 21, 0.6f);
  for (std::size_t i = 700; i < in.l.size(); i += 2900) in.l[i] = 1e9f;
  std::mt19937 rng(4);
  const float orders[] = {0, 1, 3, 8, 12, 31, 64};
  const float tunes[] = {10, 30, 45, 200, 24000};
  auto a = std::make_unique<Engine>(48000), b = std::make_unique<Engine>(48000);  // large: on the heap
  std::vector<float> ol(512), orr(512);
  float type = 0, tune = 45, order = 8;
  std::uint32_t kept = Engine::tuneEdited;
  std::size_t wholeBlocks = 0, restarts = 0, retunes = 0;
  for (std::size_t pos = 0; pos < in.l.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 512, in.l.size() - pos);
    // Mostly Level alone, as a host's dense automation of it would.
    const bool others = rng() % 3 == 0;
    if (others) {
      type = static_cast<float>(rng() % 5);
      tune = tunes[rng() % std::size(tunes)];
      order = orders[rng() % std::size(orders)];
    }
    // Now and then a new Tune alone, which a line takes at its frame 0.
    if (!others && rng() % 3 == 0) tune = tunes[rng() % 4] + static_cast<float>(rng() % 1000) * 0.125f;
    Values v{type, static_cast<float>(rng() % 101), tune, 40, -30, 0.3f, order};
    if (others) kept = rng() % 4;
    const std::uint32_t f = kept | ((rng() % 16) & ~Engine::persistentFlags);
    a->Configure(v, f);
    const unsigned path = rng() % 6;
    const bool whole = path >= 1 && path <= 2 && n > 1;
    if (!whole) b->Configure(v, f);
    if (path == 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const Engine::Frame o = b->Render(in.l[pos + i], in.r[pos + i]);
        ol[i] = o.left;
        orr[i] = o.right;
      }
    } else if (whole) {
      // Points inside the block, each a new Level and Dry Mix, and now and
      // then a new Tune alone (into the running line), or a new Tune, Type
      // or Thresh (the line goes on from there).
      std::vector<std::int32_t> resets;
      const bool dense = rng() % 2 == 0;  // a point every 8 to 40 frames, as a host's dense automation
      if (dense) {
        for (std::size_t at = 1 + rng() % 40; at < n; at += 8 + rng() % 33) resets.push_back(static_cast<std::int32_t>(at));
      } else {
        for (std::size_t k = rng() % 12 + 1; k > 0; --k) resets.push_back(static_cast<std::int32_t>(1 + rng() % (n - 1)));
      }
      std::sort(resets.begin(), resets.end());
      resets.erase(std::unique(resets.begin(), resets.end()), resets.end());
      resets.push_back(Engine::kNoReset);
      std::copy_n(&in.l[pos], n, ol.begin());
      std::copy_n(&in.r[pos], n, orr.begin());
      b->OpenLine(v, f, ol.data(), orr.data(), n, resets.data());
      struct Mix {
        std::size_t from, to;
        float wet, dry;
      };
      std::vector<Mix> mixes;
      std::size_t from = 0;
      std::vector<Values> at;
      for (std::size_t k = 0; k + 1 < resets.size(); ++k) {
        const auto to = static_cast<std::size_t>(resets[k]);
        mixes.push_back({from, to, b->Wet(), b->Dry()});
        v[1] = static_cast<float>(rng() % 101);
        v[3] = static_cast<float>(rng() % 101) * 0.5f;
        const unsigned what = rng() % 8;
        if (what < 3) {
          v[2] = tunes[rng() % 4] + static_cast<float>(rng() % 1000) * 0.125f;
          b->ConfigureAt(to, v, kept | Engine::resetDivider);
          ++retunes;
        } else if (what == 3) {
          v[0] = static_cast<float>(rng() % 4);
          v[2] = tunes[rng() % 4];
          v[4] = -static_cast<float>(rng() % 50);
          if (rng() % 3 == 0) v[6] = orders[rng() % std::size(orders)];
          b->ConfigureAt(to, v, kept | Engine::resetDivider);
          ++restarts;
        } else {
          b->SetMix(v[1], v[3]);
        }
        at.push_back(v);
        from = to;
      }
      mixes.push_back({from, n, b->Wet(), b->Dry()});
      b->CloseLine();
      for (const Mix& mx : mixes) b->MixLine(ol.data(), orr.data(), ol.data(), orr.data(), mx.from, mx.to, mx.wet, mx.dry);
      for (std::size_t i = 0, k = 0; i < n; ++i) {
        if (k < at.size() && i == static_cast<std::size_t>(resets[k])) a->Configure(at[k++], kept | Engine::resetDivider);
        const Engine::Frame o = a->Render(in.l[pos + i], in.r[pos + i]);
        ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left)) << "whole block, frame " << pos + i;
        ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(o.right)) << "whole block, frame " << pos + i;
      }
      ++wholeBlocks;
      pos += n;
      continue;
    } else {
      b->RenderBlock(&in.l[pos], &in.r[pos], ol.data(), orr.data(), n);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const Engine::Frame o = a->Render(in.l[pos + i], in.r[pos + i]);
      ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left)) << "frame " << pos + i;
      ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(o.right)) << "frame " << pos + i;
    }
    pos += n;
  }
  // The whole-block path was really taken, with the line going on at new settings.
  EXPECT_GT(wholeBlocks, 10u);
  EXPECT_GT(restarts, 10u);
  EXPECT_GT(retunes, 50u);
}

void ExpectSameSettings(const Engine& got, const Engine& want, std::size_t step);

// Tune alone moving every few frames, as a host's dense automation of it:
// the line takes each new cutoff inside the running wavefront, every
// section at its own sample. Orders with and without a first-order tail,
// one to several vector groups; the points come closer than the sections'
// span too (those restart the line).
TEST_P(EngineBlock, RetunedLineMatchesConfigureAtEachPoint) {
  const Stereo in = Noise(3000, 5, 0.5f);
  struct Case {
    float type, order;
    std::size_t spacing;
  };
  // Spacings below a switch's pass through the sections (2 (sections - 1)
  // steps at most) put two or more of them in the wavefront at once.
  const Case cases[] = {{2, 8, 32},  {2, 9, 32},   {1, 1, 16},  {2, 2, 3},   {0, 16, 40},
                        {2, 16, 10}, {2, 17, 40},  {2, 40, 100}, {2, 64, 32}, {2, 64, 20},
                        {2, 64, 7},  {1, 33, 4},   {2, 64, 130}, {2, 0, 32}};
  for (const Case& c : cases) {
    auto a = std::make_unique<Engine>(48000), b = std::make_unique<Engine>(48000);
    const std::uint32_t flags = Engine::tuneEdited | Engine::detectorPrimed;
    // The line opens on a new cutoff: its first retune, at frame 0.
    Values v{c.type, 90, 45, 30, -40, 0.3f, c.order};
    b->Configure(v, flags);
    v[2] = 60;
    a->Configure(v, flags);
    std::vector<std::int32_t> points;
    for (std::size_t at = c.spacing; at < in.l.size(); at += c.spacing) points.push_back(static_cast<std::int32_t>(at));
    points.push_back(Engine::kNoReset);
    std::vector<float> ol(in.l.size()), orr(in.l.size());
    b->OpenLine(v, flags | Engine::resetDivider, in.l.data(), in.r.data(), in.l.size(), points.data());
    std::vector<float> tunes;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      v[2] = 60 + 25 * static_cast<float>(k % 5);
      tunes.push_back(v[2]);
      b->ConfigureAt(static_cast<std::size_t>(points[k]), v, flags | Engine::resetDivider);
    }
    b->CloseLine();
    b->MixLine(in.l.data(), in.r.data(), ol.data(), orr.data(), 0, in.l.size(), b->Wet(), b->Dry());
    v[2] = 60;
    for (std::size_t i = 0, k = 0; i < in.l.size(); ++i) {
      if (i == static_cast<std::size_t>(points[k])) {
        v[2] = tunes[k++];
        a->Configure(v, flags | Engine::resetDivider);
      }
      const Engine::Frame o = a->Render(in.l[i], in.r[i]);
      ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left))
          << "type " << c.type << " order " << c.order << " every " << c.spacing << ", frame " << i;
    }
    ExpectSameSettings(*b, *a, static_cast<std::size_t>(c.order));
  }
}

// Each block renderer (one per vector kernel, none for the generic one)
// designs a stretch's retunes on its own vectors: each cutoff's tangent and
// every lane must hold Configure's bits, the padding lanes zero (they run in
// the wavefront beside the sections).
class RendererDesign : public fenwave::biquad::testing::KernelVariant {};

TEST_P(RendererDesign, MatchesConfigure) {
  const std::pair<std::string, const thrumboRenderer*> renderers[] = {
      {"sse2", &sse2::renderer}, {"avx2", &avx2::renderer}, {"avx512f", &avx512f::renderer}};
  const thrumboRenderer* kernel = nullptr;
  for (const auto& [name, r] : renderers)
    if (name == GetParam()) kernel = r;
  ASSERT_NE(kernel, nullptr) << GetParam();
  using fenwave::pass::ButterworthCut;
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  // Arrays padded to a vector, as the engine's are; the last cutoff's angle
  // is past the series' reach.
  constexpr std::size_t count = 3;
  const float cutoffs[8] = {31.5f, 88.0f, 9000.0f};
  for (int order = 1; order <= fenwave::pass::MaxOrder; ++order) {
    ButterworthCut detector, smoothing;
    // Sines of a higher order first: the stale ones must not leak.
    detector.Configure(fenwave::pass::MaxOrder, false, 300, 48000);
    detector.Configure(order, false, 300, 48000);
    smoothing.Configure(1, false, 300, 48000);
    const auto lanes = static_cast<std::size_t>((order / 2 + 7) / 8 * 8);
    std::vector<thrumboRetune> out(count);
    for (thrumboRetune& r : out)
      for (double* lane : {r.detector.b0, r.detector.b1, r.detector.b2, r.detector.a1, r.detector.a2})
        std::fill_n(lane, fenwave::biquad::kMaxCascadeSections, std::numeric_limits<double>::quiet_NaN());
    fenwave::biquad::Cascade last;
    double warped[8];
    kernel->design(detector, smoothing, cutoffs, 48000, warped, count, lanes, out.data(), last);
    for (std::size_t j = 0; j < count; ++j) {
      ASSERT_EQ(bits(warped[j]), bits(std::tan(static_cast<double>(cutoffs[j]) * kPi / 48000)))
          << "cutoff " << cutoffs[j];
      ButterworthCut want, wantSmoothing;
      want.Configure(order, false, cutoffs[j], 48000);
      wantSmoothing.Configure(1, false, cutoffs[j], 48000);
      const fenwave::biquad::Cascade& c = out[j].detector;
      for (std::size_t i = 0; i < lanes; ++i) {
        const fenwave::biquad::Section zero{};
        const auto& p = static_cast<int>(i) < order / 2 ? want.Pair(static_cast<int>(i)) : zero;
        ASSERT_TRUE(bits(c.b0[i]) == bits(p.B0) && bits(c.b1[i]) == bits(p.B1) && bits(c.b2[i]) == bits(p.B2) &&
                    bits(c.a1[i]) == bits(p.A1) && bits(c.a2[i]) == bits(p.A2))
            << "order " << order << " cutoff " << cutoffs[j] << " lane " << i;
      }
      if (order % 2 == 1) {
        const auto& p = want.Pair(order / 2);
        EXPECT_TRUE(bits(c.fb0) == bits(p.B0) && bits(c.fb1) == bits(p.B1) && bits(c.fa1) == bits(p.A1))
            << "order " << order << " cutoff " << cutoffs[j];
      }
      const auto& s = wantSmoothing.Pair(0);
      EXPECT_TRUE(bits(out[j].sb0) == bits(s.B0) && bits(out[j].sb1) == bits(s.B1) && bits(out[j].sa1) == bits(s.A1))
          << "order " << order << " cutoff " << cutoffs[j];
    }
    EXPECT_TRUE(bits(last.fb0) == bits(out.back().sb0) && bits(last.fa1) == bits(out.back().sa1));
  }
}

FENWAVE_FOR_EVERY_KERNEL(EngineBlock);
INSTANTIATE_TEST_SUITE_P(Kernels, RendererDesign, ::testing::Values("sse2", "avx2", "avx512f"),
                         fenwave::biquad::testing::VariantName);

bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The designs and coefficients a configuration leads to, down to the bit.
// Tune is compared as a value: +0 and -0 design the same filters.
void ExpectSameSettings(const Engine& got, const Engine& want, std::size_t step) {
  EXPECT_TRUE(got.Tune() == want.Tune() || (std::isnan(got.Tune()) && std::isnan(want.Tune()))) << "step " << step;
  EXPECT_EQ(got.Order(), want.Order()) << "step " << step;
  EXPECT_EQ(got.Mode(), want.Mode()) << "step " << step;
  EXPECT_EQ(got.DetectorActive(), want.DetectorActive()) << "step " << step;
  EXPECT_EQ(got.KeySafe(), want.KeySafe()) << "step " << step;
  EXPECT_TRUE(SameBits(got.Wet(), want.Wet())) << "step " << step;
  EXPECT_TRUE(SameBits(got.Dry(), want.Dry())) << "step " << step;
  EXPECT_TRUE(SameBits(got.Threshold(), want.Threshold())) << "step " << step;
  EXPECT_TRUE(SameBits(got.Release(), want.Release())) << "step " << step;
  EXPECT_TRUE(SameBits(got.Delta(), want.Delta())) << "step " << step;
  const std::pair<const fenwave::pass::ButterworthCut*, const fenwave::pass::ButterworthCut*> filters[] = {
      {&got.InputFilter(), &want.InputFilter()}, {&got.OutputFilter(), &want.OutputFilter()}};
  for (const auto& [g, w] : filters) {
    ASSERT_EQ(g->Order(), w->Order()) << "step " << step;
    EXPECT_TRUE(SameBits(g->Gain(), w->Gain())) << "step " << step;
    for (int i = 0; i < (g->Order() + 1) / 2; ++i) {
      const auto &a = g->Pair(i), &b = w->Pair(i);
      EXPECT_TRUE(SameBits(a.B0, b.B0) && SameBits(a.B1, b.B1) && SameBits(a.B2, b.B2) && SameBits(a.A1, b.A1) &&
                  SameBits(a.A2, b.A2))
          << "step " << step << " section " << i;
    }
  }
}

// Configure keeps derived values whose own inputs did not change. After any
// sequence of single-value edits, the settings must be exactly those a new
// engine derives from the same values and flags.
TEST(Engine, IncrementalConfigureMatchesFreshEngine) {
  const float pools[Engine::valueCount][6] = {
      {0, 1, 2, 3, 2.5f, kNaN},          // Type
      {0, -0.0f, 30, 100, 55.5f, kNaN},  // Level
      {10, 12, 55, 400, 24000, kNaN},    // Tune; 10 depends on tuneEdited
      {0, -0.0f, 10, 100, 3, kNaN},      // Dry Mix
      {-60, -24, -1e-10f, -0.0f, 0, kNaN},
      {0, 0.65f, 1, 0.3f, -0.0f, kNaN},  // Release
      {0, 1, 8, 64, 7.5f, kNaN},         // Order
  };
  std::mt19937 rng(17);
  Engine e(48000);
  Values v = kDefaults, applied{};
  std::uint32_t flags = 0, appliedFlags = 0;
  bool configured = false;
  for (std::size_t step = 0; step < 4000; ++step) {
    const std::size_t what = rng() % (Engine::valueCount + 1);
    if (what == Engine::valueCount)
      flags ^= 1u + rng() % Engine::persistentFlags;
    else
      v[what] = pools[what][rng() % 6];
    const std::uint32_t oneShot = rng() % 4 == 0 ? Engine::resetDivider | Engine::resetOscillator : 0;
    e.Configure(v, flags | oneShot);
    // What the engine applies: a snapshot equal to the last one in value
    // (so -0 matches +0, and NaN never matches) leaves it as it was.
    bool same = configured && flags == appliedFlags;
    for (std::size_t i = 0; i < Engine::valueCount; ++i) same = same && v[i] == applied[i];
    if (!same) {
      applied = v;
      appliedFlags = flags;
      configured = true;
    }
    Engine fresh(48000);
    fresh.Configure(applied, appliedFlags);
    ExpectSameSettings(e, fresh, step);
    if (::testing::Test::HasFailure()) return;
    for (int i = 0; i < 4; ++i) e.Render(0.25f, -0.125f);
  }
}

TEST(Engine, ConfigureAndRenderDoNotAllocate) {
  const Stereo in = Noise(1024, 2);
  std::vector<float> ol(1024), orr(1024);
  namespace alloc = testsupport::alloc;
  std::unique_ptr<Engine> e;
  // Built off the audio thread.
  ASSERT_GT(alloc::During([&] { e = std::make_unique<Engine>(48000); }).allocations, 0)
      << "allocation counter not installed";
  const alloc::Counts rendering = alloc::During([&] {
    for (float type : {0.0f, 1.0f, 2.0f, 3.0f}) {
      for (float order : {0.0f, 5.0f, 64.0f}) {
        e->Configure({type, 50, 80, 50, -30, 0.5f, order}, Engine::tuneEdited | Engine::resetOscillator);
        e->RenderBlock(in.l.data(), in.r.data(), ol.data(), orr.data(), in.l.size());
        for (std::size_t i = 0; i < 64; ++i) e->Render(in.l[i], in.r[i]);
      }
    }
  });
  EXPECT_EQ(rendering.allocations, 0);
}

}  // namespace
}  // namespace thrumbo
