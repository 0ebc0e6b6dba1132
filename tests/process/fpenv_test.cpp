// The plug-in computes in its own floating-point mode: a host thread left
// rounding upwards, or flushing and reading denormals as zero, gets the same
// audio, texts, parsed values and state bytes, and gets its own mode back
// from every call.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bundle/bundle_fixture.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int kBlocks = 6;
constexpr uint32_t kFtzDaz = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero

// Everything one session with the bundle produced.
struct Session {
  std::vector<float> audio;
  std::vector<std::string> texts;
  std::vector<double> values;  // parsed texts and plain/normalized conversions
  std::vector<uint8_t> state;
  bool hostModeKept = true;  // the host's mode was back after every call
};

class FloatingPointMode : public testsupport::ThrumboBundleTest {
 protected:
  // Runs one session with the thread in the mode `enter` sets. Inputs and
  // automation are built before, in the default mode.
  Session Run(const std::function<void()>& enter, const std::function<bool()>& stillHostMode) {
    vst3host::Instance inst = NewInstance();
    auto params = inst.Parameters();
    EXPECT_TRUE(params);
    std::vector<std::unique_ptr<vst3host::AudioBlock>> blocks;
    for (int b = 0; b < kBlocks; ++b) {
      auto blk = std::make_unique<vst3host::AudioBlock>(std::vector<int32_t>{2}, std::vector<int32_t>{2}, kBlock);
      // A low tone that fades into denormal range, so flushing would show.
      blk->FillInputs([b](int c, int i) {
        const double t = (b * kBlock + i) / 48000.0;
        const double fade = b < 3 ? 1.0 : 1e-39;
        return static_cast<float>(fade * 0.8 * std::sin(2 * M_PI * 45 * t + c) + (b == 5 ? 3e-41 * (i % 7) : 0.0));
      });
      for (int32_t o = 0; o < kBlock; o += 64) blk->InputChanges().Add(2, o, ((o + 31 * b) % 200) / 200.0);
      blk->InputChanges().Add(0, 10, (b % 4) / 3.0);
      blk->InputChanges().Add(5, 100, 0.1 * b);
      blk->InputChanges().Add(6, 7, b / 8.0);
      // The last blocks pass the dry signal alone, denormals included.
      if (b == 3) {
        blk->InputChanges().Add(1, 0, 0.0);
        blk->InputChanges().Add(3, 0, 1.0);
      }
      blk->Data(kBlock);
      blocks.push_back(std::move(blk));
    }
    const double probes[] = {0.0, 1e-300, 0.123456789, 0.25, 0.5, 0.65, 0.999999, 1.0};

    Session s;
    enter();
    auto check = [&] { s.hostModeKept = s.hostModeKept && stillHostMode(); };
    EXPECT_TRUE(inst.Start(48000, kBlock));
    check();
    for (auto& blk : blocks) {
      EXPECT_EQ(inst.Process(blk->Data(kBlock)), kResultOk);
      check();
      for (int c = 0; c < 2; ++c) s.audio.insert(s.audio.end(), blk->Out(0, c), blk->Out(0, c) + kBlock);
    }
    for (const auto& p : *params) {
      for (double v : probes) {
        auto text = inst.ParamStringByValue(p.id, v);
        check();
        s.texts.push_back(text ? *text : "(refused)");
        if (text) {
          auto parsed = inst.ParamValueByString(p.id, *text);
          check();
          s.values.push_back(parsed ? *parsed : -1);
        }
        s.values.push_back(inst.NormalizedToPlain(p.id, v));
        s.values.push_back(inst.PlainToNormalized(p.id, inst.NormalizedToPlain(p.id, v)));
        check();
      }
    }
    auto state = inst.GetState();
    check();
    EXPECT_TRUE(state);
    if (state) {
      s.state = *state;
      EXPECT_TRUE(inst.SetState(*state));
    }
    check();
    inst.Close();
    check();
    // Back to the default for the comparison.
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(_mm_getcsr() & ~kFtzDaz);
    return s;
  }

  static void ExpectSame(const Session& want, const Session& got) {
    ASSERT_EQ(got.audio.size(), want.audio.size());
    EXPECT_EQ(std::memcmp(got.audio.data(), want.audio.data(), want.audio.size() * sizeof(float)), 0)
        << "rendered audio differs";
    EXPECT_EQ(got.texts, want.texts);
    ASSERT_EQ(got.values.size(), want.values.size());
    EXPECT_EQ(std::memcmp(got.values.data(), want.values.data(), want.values.size() * sizeof(double)), 0)
        << "parsed or converted values differ";
    EXPECT_EQ(got.state, want.state);
    EXPECT_TRUE(got.hostModeKept) << "a call left the plug-in's mode on the host's thread";
  }
};

TEST_F(FloatingPointMode, HostRoundingUpwardChangesNothing) {
  const Session plain = Run([] {}, [] { return std::fegetround() == FE_TONEAREST; });
  ASSERT_FALSE(HasFailure());
  const Session upward = Run([] { std::fesetround(FE_UPWARD); }, [] { return std::fegetround() == FE_UPWARD; });
  ExpectSame(plain, upward);
}

TEST_F(FloatingPointMode, HostFlushingDenormalsChangesNothing) {
  const Session plain = Run([] {}, [] { return (_mm_getcsr() & kFtzDaz) == 0; });
  ASSERT_FALSE(HasFailure());
  // The session's audio does reach denormal range, where flushing would act.
  bool denormal = false;
  for (float x : plain.audio) denormal = denormal || std::fpclassify(x) == FP_SUBNORMAL;
  EXPECT_TRUE(denormal);
  const Session flushed = Run([] { _mm_setcsr(_mm_getcsr() | kFtzDaz); },
                              [] { return (_mm_getcsr() & kFtzDaz) == kFtzDaz; });
  ExpectSame(plain, flushed);
}

}  // namespace
