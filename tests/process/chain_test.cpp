// Thrumbo's signal chain with both filters live, worked out by hand, and the
// failure paths of its custom-state writer.
#include <gtest/gtest.h>

#include <cstdint>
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
