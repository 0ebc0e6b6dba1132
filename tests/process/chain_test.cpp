// Thrumbo's signal chain with both filters live, worked out by hand and
// against the formulas written out step by step, and the failure paths of
// its custom-state writer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

TEST(ThrumboChain, BlocksMatchTheFormulasBitForBit) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
  std::vector<float> l(4096), r(4096);
  for (size_t i = 0; i < l.size(); ++i) {
    // A 50 Hz line under the noise, so the detector keeps crossing zero.
    const auto s = static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 50 * static_cast<double>(i) / 48000));
    l[i] = s + 0.3f * noise(rng);
    r[i] = 0.7f * s + 0.3f * noise(rng);
  }
  struct Case {
    float type, tune, order;
    uint32_t flags;
  };
  const uint32_t edited = thrumboEngine::tuneEdited | thrumboEngine::detectorPrimed;
  std::vector<Case> cases;
  for (float type : {0.0f, 1.0f, 2.0f, 3.0f})
    for (float order : {0.0f, 3.0f, 8.0f}) cases.push_back({type, 45.5f, order, edited});
  cases.push_back({3, 10, 2, thrumboEngine::detectorPrimed});  // 0.6 Hz and the historic oscillator
  cases.push_back({3, 10, 0, 0});                              // a fresh instance
  for (const Case& c : cases) {
    const thrumboEngine::Values v{c.type, 37, c.tune, 63, -31.5f, 0.4f, c.order};
    thrumboEngine e(48000);
    Reference want(48000);
    std::vector<float> ol(l.size()), orr(r.size());
    for (size_t pos = 0; pos < l.size(); pos += 512) {
      e.Configure(v, c.flags);
      want.Configure(v, c.flags);
      e.RenderBlock(&l[pos], &r[pos], &ol[pos], &orr[pos], 512);
      for (size_t i = pos; i < pos + 512; ++i) {
        const thrumboEngine::Frame o = want.Render(l[i], r[i]);
        ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(o.left))
            << "type " << c.type << " order " << c.order << " flags " << c.flags << " i=" << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(o.right))
            << "type " << c.type << " order " << c.order << " flags " << c.flags << " i=" << i;
      }
    }
  }
}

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
