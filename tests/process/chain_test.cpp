// Thrumbo's signal chain with both filters live, worked out by hand and
// against the formulas written out step by step, and the failure paths of
// its custom-state writer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "dsp/filter/biquad/tests/variants.h"
#include "pkg/vst3/errors.h"
#include "pkg/vst3/io.h"
#include "plugins/bass/thrumbo/engine/engine.h"
#include "plugins/bass/thrumbo/processor/processor.h"

namespace {

using thrumbo::thrumboEngine;

// Tune at a quarter of the rate makes k = tan(pi/4) = 1 (to a unit in the
// last place), so both first-order low-passes average the last two samples:
// detector x[n] = (s[n] + s[n-1]) / 2 with s = l + r, and output
// y[n] = (w[n] + w[n-1]) / 2. The sums s are 1, 1, -2, -1, 2, 0.5, so
// x = 0.5, 1, -0.5, -1.5, 0.5, 1.25: the divider turns at samples 2 and 4,
// the polarity only at sample 2. Level 100 %, Dry Mix 50 %.
TEST(ThrumboChain, HandComputedBlocksThroughBothFilters) {
  const float l[] = {1, 0.25f, -1, 0, 1.5f, 0.5f};
  const float r[] = {0, 0.75f, -1, -1, 0.5f, 0};
  struct Case {
    const char* name;
    int mode;
    std::vector<float> wantL, wantR;
  };
  // Threshold 0.7, well away from every |x|.
  const Case cases[] = {
      // w = 1, 2, 1, 3, -1, -2.5; y = 0.5, 1.5, 1.5, 2, 1, -1.75
      {"invert", thrumboEngine::invert, {1, 1.625f, 1, 2, 1.75f, -1.5f}, {0.5f, 1.875f, 1, 1.5f, 1.25f, -1.75f}},
      // w = 0, 1, 0, -1, 0, 1; y = 0, 0.5, 0.5, -0.5, -0.5, 0.5
      {"distort", thrumboEngine::distort, {0.5f, 0.625f, 0, -0.5f, 0.25f, 0.75f}, {0, 0.875f, 0, -1, -0.25f, 0.5f}},
      // w = 0, 1, 0, -1, 0, -1 (the polarity, outside the band); y = 0, 0.5, 0.5, -0.5, -0.5, -0.5
      {"divide", thrumboEngine::divide, {0.5f, 0.625f, 0, -0.5f, 0.25f, -0.25f}, {0, 0.875f, 0, -1, -0.25f, -0.5f}},
  };
  for (const Case& c : cases) {
    thrumboEngine e(48000);
    e.Configure({static_cast<float>(c.mode), 100, 12000, 50, -3.0980392f, 0.65f, 1}, thrumboEngine::tuneEdited);
    ASSERT_NEAR(e.Threshold(), 0.7f, 1e-6f);
    for (std::size_t i = 0; i < std::size(l); ++i) {
      const thrumboEngine::Frame o = e.Render(l[i], r[i]);
      EXPECT_NEAR(o.left, c.wantL[i], 1e-6) << c.name << " i=" << i;
      EXPECT_NEAR(o.right, c.wantR[i], 1e-6) << c.name << " i=" << i;
    }
    EXPECT_EQ(e.Divider(), 1.0f) << c.name;
    EXPECT_EQ(e.Polarity(), -1.0f) << c.name;
  }
}

// The configuration and render steps written out plainly, with the
// precision of every operation spelled out: double for the detector sum,
// the gains, the transcendental functions and the mix; float for the
// anti-denormal offset of the synthesized line and the key oscillator's
// envelope. The filters are the library's own (tested on their own).
struct Reference {
  explicit Reference(double r) : rate(r) {}
  void Configure(const thrumboEngine::Values& v, uint32_t f) {
    const double tau = 6.283185307179586;
    if (f & thrumboEngine::resetDivider) divider = polarity = 1;
    if (f & thrumboEngine::resetOscillator) phase = envelope = 0;
    float t = v[2];
    const bool fresh = (f & thrumboEngine::tuneEdited) == 0 && t == 10.0f;
    if (fresh) t = 0.6f;
    const int n = static_cast<int>(std::nearbyint(static_cast<double>(v[6])));  // halves to even
    if (t != tune || n != order) {
      in.Configure(n, false, t, rate);
      if (t != tune) out.Configure(1, false, t, rate);
      tune = t;
      order = n;
    }
    active = n > 0 || (f & thrumboEngine::detectorPrimed) != 0;
    mode = static_cast<int>(std::nearbyint(static_cast<double>(v[0])));
    wet = static_cast<float>(static_cast<double>(v[1]) * 0.01);
    dry = static_cast<float>(static_cast<double>(v[3]) * 0.01);
    threshold = static_cast<float>(std::exp(static_cast<double>(v[4]) * 0.11512925464970228));
    release = static_cast<float>(1 - std::pow(10.0, -2 - 3 * static_cast<double>(v[5])));
    delta = fresh ? static_cast<float>(0.456159 * std::pow(10.0, 1.5 * static_cast<double>(t) - 2.5))
                  : static_cast<float>(tau * static_cast<double>(t) / rate);
    keySafe = static_cast<double>(delta) / tau < 9.223372036854776e18;
  }
  float Synthesize(float x) {
    const double tau = 6.283185307179586;
    switch (mode) {
      case 0: return x > threshold ? 1.0f : x < -threshold ? -1.0f : 0.0f;
      case 1: return x > threshold || x < -threshold ? polarity : 0.0f;
      case 2: return x * (polarity + polarity);
      case 3: {
        envelope = x > threshold ? 1.0f : envelope * release;
        if (!keySafe) {
          phase = 0;
          return 0;
        }
        const auto o = static_cast<float>(std::sin(static_cast<double>(phase)) * static_cast<double>(envelope));
        const auto a = static_cast<double>(static_cast<float>((static_cast<double>(phase) + static_cast<double>(delta)) / tau));
        phase = static_cast<float>((a - std::nearbyint(a - 0.5)) * tau);
        return o;
      }
      default: return 0;
    }
  }
  thrumboEngine::Frame Render(float l, float r) {
    float x = 0;
    if (active) x = in.ProcessSample(static_cast<float>(static_cast<double>(l) + static_cast<double>(r) + static_cast<double>(1e-24f)));
    if (x * divider < 0) {
      divider = -divider;
      if (divider < 0) polarity = -polarity;
    }
    const float y = out.ProcessSample(Synthesize(x) + 1e-24f);
    const double e = static_cast<double>(wet) * static_cast<double>(y);
    return {static_cast<float>(static_cast<double>(dry) * static_cast<double>(l) + e),
            static_cast<float>(static_cast<double>(dry) * static_cast<double>(r) + e)};
  }

  double rate;
  fenwave::pass::ButterworthCut in, out;
  float tune = 0, wet = 0, dry = 0, threshold = 0, release = 0, delta = 0, phase = 0, envelope = 0, divider = 1,
        polarity = 1;
  int order = 0, mode = 0;
  bool active = false, keySafe = false;
};

// The block path against the formulas with every cascade kernel the
// processor runs, every Type and Order, and blocks of 1, 7, 32, 512 and 4096
// frames: long enough for the wavefront to run steady, and short enough
// that it only fills and drains.
class ChainKernel : public fenwave::biquad::testing::KernelVariant {
 protected:
  void SetUp() override {
    KernelVariant::SetUp();
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (size_t i = 0; i < l.size(); ++i) {
      // A 50 Hz line under the noise, so the detector keeps crossing zero.
      const auto s = static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 50 * static_cast<double>(i) / 48000));
      l[i] = s + 0.3f * noise(rng);
      r[i] = 0.7f * s + 0.3f * noise(rng);
    }
    // A stretch in opposite phase: the detector then sees only the
    // anti-denormal offset, which must survive the sum exactly as written.
    for (size_t i = 1000; i < 1600; ++i) r[i] = -l[i];
  }

  // Renders the signal in blocks of `block` frames, configuring both before
  // each block with settings(block index), and compares every frame.
  template <class Settings>
  void Compare(size_t block, Settings&& settings, const std::string& what) {
    thrumboEngine e(48000);
    Reference want(48000);
    std::vector<float> ol(l.size()), orr(r.size());
    for (size_t pos = 0, k = 0; pos < l.size(); pos += block, ++k) {
      const auto [v, flags] = settings(k);
      e.Configure(v, flags);
      want.Configure(v, flags);
      const size_t n = std::min(block, l.size() - pos);
      e.RenderBlock(&l[pos], &r[pos], &ol[pos], &orr[pos], n);
      for (size_t i = pos; i < pos + n; ++i) {
        const thrumboEngine::Frame o = want.Render(l[i], r[i]);
        ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left)) << what << " block " << block << " i=" << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(o.right)) << what << " block " << block << " i=" << i;
      }
    }
  }

  std::vector<float> l = std::vector<float>(4096), r = std::vector<float>(4096);
};

constexpr size_t kBlocks[] = {1, 7, 32, 512, 4096};

TEST_P(ChainKernel, BlocksMatchTheFormulasBitForBit) {
  struct Case {
    float type, tune, order;
    uint32_t flags;
  };
  const uint32_t edited = thrumboEngine::tuneEdited | thrumboEngine::detectorPrimed;
  std::vector<Case> cases;
  for (float type : {0.0f, 1.0f, 2.0f, 3.0f})
    for (int order = 0; order <= 64; ++order) cases.push_back({type, 45.5f, static_cast<float>(order), edited});
  cases.push_back({3, 10, 2, thrumboEngine::detectorPrimed});  // 0.6 Hz and the historic oscillator
  cases.push_back({3, 10, 0, 0});                              // a fresh instance
  for (const Case& c : cases) {
    const thrumboEngine::Values v{c.type, 37, c.tune, 63, -31.5f, 0.4f, c.order};
    const std::string what = "type " + std::to_string(c.type) + " order " + std::to_string(c.order) + " flags " +
                             std::to_string(c.flags);
    for (size_t block : kBlocks) {
      Compare(block, [&](size_t) { return std::pair{v, c.flags}; }, what);
      if (HasFatalFailure()) return;
    }
  }
}

// Settings that move from block to block as under dense automation (the
// driver cuts the block at each point and every change raises the divider
// reset): one parameter at a time, then all of them at once.
TEST_P(ChainKernel, AutomatedBlocksMatchTheFormulasBitForBit) {
  const uint32_t edited = thrumboEngine::tuneEdited | thrumboEngine::detectorPrimed;
  const uint32_t moved = edited | thrumboEngine::resetDivider;
  struct Pattern {
    const char* name;
    std::function<thrumboEngine::Values(size_t k, float type, float order)> at;
  };
  const Pattern patterns[] = {
      {"Level", [](size_t k, float type, float order) {
         return thrumboEngine::Values{type, 20.0f + 15.0f * static_cast<float>(k % 5), 45.5f, 63, -31.5f, 0.4f, order};
       }},
      {"Tune", [](size_t k, float type, float order) {
         return thrumboEngine::Values{type, 37, 40.0f + 3.5f * static_cast<float>(k % 7), 63, -31.5f, 0.4f, order};
       }},
      {"Order", [](size_t k, float type, float order) {
         return thrumboEngine::Values{type, 37, 45.5f, 63, -31.5f, 0.4f, order + static_cast<float>(k % 2)};
       }},
      {"Thresh and Release", [](size_t k, float type, float order) {
         return thrumboEngine::Values{type, 37, 45.5f, 63, -40.0f + static_cast<float>(k % 9), 0.1f * static_cast<float>(k % 4), order};
       }},
      {"everything", [](size_t k, float, float order) {
         const auto f = static_cast<float>(k);
         return thrumboEngine::Values{static_cast<float>(k % 4), 30 + f, 40 + f * 0.5f, 63 - f, -35 + 0.1f * f, 0.3f, order + static_cast<float>(k % 3)};
       }},
  };
  for (const Pattern& p : patterns)
    for (float type : {0.0f, 1.0f, 2.0f, 3.0f})
      for (float order : {0.0f, 1.0f, 2.0f, 7.0f, 8.0f, 33.0f, 63.0f})
        for (size_t block : {size_t{1}, size_t{7}, size_t{32}, size_t{512}}) {
          const std::string what =
              std::string(p.name) + " type " + std::to_string(type) + " order " + std::to_string(order);
          Compare(block, [&](size_t k) { return std::pair{p.at(k, type, order), k == 0 ? edited : moved}; }, what);
          if (HasFatalFailure()) return;
        }
}

FENWAVE_FOR_EVERY_KERNEL(ChainKernel);

// A writer that accepts at most `accept` bytes per call, or fails.
class Sink final : public norvan::vst3::Writer {
 public:
  explicit Sink(size_t accept, const norvan::Error* fail = nullptr) : accept_(accept), fail_(fail) {}
  norvan::Result<size_t> Write(std::span<const uint8_t> buf) override {
    ++calls;
    if (fail_ != nullptr) return norvan::Fail(*fail_);
    const size_t n = std::min(accept_, buf.size());
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  int calls = 0;
  std::vector<uint8_t> bytes;

 private:
  size_t accept_;
  const norvan::Error* fail_;
};

TEST(ThrumboCustomState, SaveWritesTwoBytesInOneCallAndReportsFailures) {
  const norvan::Error broken = norvan::Error::New("disk on fire");
  struct Case {
    const char* name;
    size_t accept;
    const norvan::Error* fail;
    const char* err;  // null: succeeds
  };
  const Case cases[] = {
      {"whole", 2, nullptr, nullptr},
      {"one byte", 1, nullptr, "short write"},
      {"nothing", 0, nullptr, "short write"},
      {"writer error", 2, &broken, "disk on fire"},
  };
  for (const Case& c : cases) {
    thrumbo::processor p;
    p.ControllerParameterChanged(thrumbo::tuneID, 0.5);  // tuneEdited, plus a one-shot bit that is not saved
    Sink w(c.accept, c.fail);
    auto r = p.SaveCustomState(w);
    EXPECT_EQ(w.calls, 1) << c.name;
    if (c.err == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Text();
      EXPECT_EQ(w.bytes, (std::vector<uint8_t>{0x01, thrumbo::tuneEdited})) << c.name;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Text(), c.err) << c.name;
    if (c.fail != nullptr) {
      EXPECT_TRUE(r.error().Is(*c.fail)) << c.name;  // returned unchanged
    } else {
      EXPECT_TRUE(r.error().Is(norvan::vst3::ErrShortWrite)) << c.name;
    }
  }
}

}  // namespace
