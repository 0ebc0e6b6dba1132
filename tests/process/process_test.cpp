// Processing through the built Thrumbo bundle, driven like a host drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/process/thrumbo_model.h"
#include "tools/vst3-host/module.h"

namespace {

using thrumbotest::Model;
using thrumbotest::Normalized;

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000;

class ThrumboProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
    ASSERT_TRUE(inst) << inst.error().Text();
    instance.emplace(std::move(*inst));
    ASSERT_TRUE(instance->Start(kRate, kBlock));
    model.Activate();
  }
  void TearDown() override {
    if (instance) instance->Close();
  }

  // Fills the input with a 50 Hz sine plus a little noise, differing per channel.
  void FillInput(int64_t start) {
    block.FillInputs([&](int c, int i) {
      const double t = static_cast<double>(start + i) / kRate;
      return static_cast<float>(0.5 * std::sin(2 * M_PI * 50 * t + c) + 0.05 * noise(rng));
    });
  }

  std::optional<vst3host::Instance> instance;
  vst3host::AudioBlock block{{2}, {2}, kBlock};
  Model model{kRate};
  std::mt19937 rng{7};
  std::uniform_real_distribution<float> noise{-1.0f, 1.0f};
};

TEST_F(ThrumboProcess, FreshInstanceIsDrySignalTimesPointOne) {
  for (int b = 0; b < 4; ++b) {
    FillInput(b * kBlock);
    ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kBlock; ++i) {
        const float want = static_cast<float>(static_cast<double>(0.1f) * block.In(0, c)[i]);
        const float got = block.Out(0, c)[i];
        ASSERT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, 2.0f * want) - want) + 1e-30f)
            << "channel " << c << " sample " << i;
      }
    }
  }
}

// Automation cut into chunks must give exactly what the engine gives when
// configured at each automation point, including the divider reset that
// every change raises. The same holds for the blocks the processor takes
// whole, in every Type, with Tune moving inside the running line.
TEST_F(ThrumboProcess, AutomationIsSampleAccurate) {
  struct Point {
    uint32_t id;
    int32_t offset;
    double value;
  };
  std::vector<std::vector<Point>> blocks = {
      {{0, 0, Normalized(0, 1)}, {6, 0, Normalized(6, 8)}, {2, 0, Normalized(2, 55)}, {1, 0, 1.0}, {3, 0, 0.0}},
      {{1, 100, 0.5}, {1, 300, 0.8}, {4, 300, Normalized(4, -30)}},
      {{0, 1, Normalized(0, 2)}, {0, 511, Normalized(0, 0)}, {1, 700, 0.25}},
      {},
      {{0, 64, Normalized(0, 3)}, {2, 64, Normalized(2, 12)}, {5, 200, 0.2}},
      // Taken whole: Divide with points at 1, together, odd and at the last frame.
      {{0, 0, Normalized(0, 1)}, {1, 1, 0.9}, {3, 1, 0.4}, {1, 33, 0.2}, {1, 64, 0.6}, {3, 65, 0.05}, {1, 511, 1.0}},
      // Invert, with an Order change after the block's end.
      {{0, 0, Normalized(0, 2)}, {1, 17, 0.3}, {3, 200, 0.7}, {1, 201, 0.35}, {6, 600, Normalized(6, 3)}},
      {{1, 100, 0.45}, {3, 101, 0.2}, {1, 480, 0.8}},
      // Key Osc. with a new Tune at the start.
      {{0, 0, Normalized(0, 3)}, {2, 0, Normalized(2, 12.5)}, {1, 5, 0.5}, {1, 300, 0.8}},
      // Divide again, with a value that is not finite: cut, and that point changes nothing.
      {{0, 0, Normalized(0, 1)}, {1, 128, 0.4}, {1, 256, std::numeric_limits<double>::quiet_NaN()}, {1, 384, 0.9}},
      // Invert at Order 9, Tune alone moving inside the line, with Level, then Thresh (the line restarts),
      // and two Tune points closer than the detector's sections take to pass one on.
      {{0, 0, Normalized(0, 2)}, {6, 0, Normalized(6, 9)}, {2, 40, Normalized(2, 70)}, {1, 40, 0.6},
       {2, 72, Normalized(2, 95)}, {2, 104, Normalized(2, 60)}, {3, 150, 0.3}, {2, 200, Normalized(2, 130)},
       {4, 260, Normalized(4, -20)}, {2, 300, Normalized(2, 80)}, {2, 302, Normalized(2, 90)}, {2, 400, Normalized(2, 75)}},
  };
  // Distort at Order 8 with Tune every 32 frames and Level in between, as dense automation.
  blocks.push_back({{0, 0, Normalized(0, 0)}, {6, 0, Normalized(6, 8)}});
  for (int32_t o = 32; o < kBlock; o += 32) {
    blocks.back().push_back({2, o, Normalized(2, 60 + 5 * static_cast<double>(o % 96) / 32)});
    blocks.back().push_back({1, o + 16, 0.5 + 0.4 * static_cast<double>(o % 64) / 64});
  }
  std::vector<float> wantL(kBlock), wantR(kBlock);
  for (size_t b = 0; b < blocks.size(); ++b) {
    FillInput(static_cast<int64_t>(b) * kBlock);
    block.InputChanges().Clear();
    for (const Point& p : blocks[b]) block.InputChanges().Add(p.id, p.offset, p.value);
    ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);

    // The model: chunks between distinct offsets, each group applied before its chunk.
    std::vector<Point> sorted = blocks[b];
    std::stable_sort(sorted.begin(), sorted.end(), [](const Point& x, const Point& y) { return x.offset < y.offset; });
    int32_t last = 0;
    size_t i = 0;
    auto chunk = [&](int32_t from, int32_t to) {
      model.Render(block.In(0, 0) + from, block.In(0, 1) + from, wantL.data() + from, wantR.data() + from, to - from);
    };
    while (i < sorted.size()) {
      const int32_t o = std::min(sorted[i].offset, kBlock);
      if (last < o) {
        chunk(last, o);
        last = o;
      }
      const int32_t off = sorted[i].offset;
      for (; i < sorted.size() && sorted[i].offset == off; ++i) model.Change(sorted[i].id, sorted[i].value);
    }
    if (last < kBlock) chunk(last, kBlock);

    for (int s = 0; s < kBlock; ++s) {
      ASSERT_EQ(block.Out(0, 0)[s], wantL[static_cast<size_t>(s)]) << "block " << b << " sample " << s;
      ASSERT_EQ(block.Out(0, 1)[s], wantR[static_cast<size_t>(s)]) << "block " << b << " sample " << s;
    }
  }
  // The wet line is audible in this run: the comparison is not of silence.
  float peak = 0;
  for (int s = 0; s < kBlock; ++s) peak = std::max(peak, std::fabs(block.Out(0, 0)[s] - 0.0f));
  EXPECT_GT(peak, 0.05f);
}

TEST_F(ThrumboProcess, BadHostInputHasDefinedResults) {
  auto* proc = instance->processor().get();
  auto process = [&](ProcessData* d) { return proc->lpVtbl->process(proc, d); };
  EXPECT_EQ(process(nullptr), kResultFalse);

  struct Case {
    std::string name;
    void (*bend)(ProcessData&);
    tresult result;
    float out0;  // expected value of every sample of output channel 0 (prefilled with 7)
  };
  const std::vector<Case> cases = {
      {"64-bit samples", [](ProcessData& d) { d.symbolicSampleSize = kSample64; }, kResultFalse, 7},
      {"no samples", [](ProcessData& d) { d.numSamples = 0; }, kResultOk, 7},
      {"null input channel", [](ProcessData& d) { d.inputs[0].channelBuffers32[1] = nullptr; }, kResultOk, 0},
      {"mono input", [](ProcessData& d) { d.inputs[0].numChannels = 1; }, kResultOk, 0},
      {"null input table", [](ProcessData& d) { d.inputs[0].channelBuffers32 = nullptr; }, kResultOk, 0},
      {"no input buses", [](ProcessData& d) { d.numInputs = 0; }, kResultOk, 0},
      {"null output channel", [](ProcessData& d) { d.outputs[0].channelBuffers32[1] = nullptr; }, kResultOk, 7},
      {"null parameter changes and events",
       [](ProcessData& d) {
         d.inputParameterChanges = nullptr;
         d.inputEvents = nullptr;
         d.processContext = nullptr;
       },
       kResultOk, 0.1f * 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block.FillInputs([](int, int) { return 0.25f; });
    block.FillOutputs(7);
    ProcessData& d = block.Data(kBlock);
    c.bend(d);
    EXPECT_EQ(process(&d), c.result);
    for (int i = 0; i < kBlock; i += 97) EXPECT_NEAR(block.Out(0, 0)[i], c.out0, 1e-6f) << i;
  }
}

TEST_F(ThrumboProcess, NonFiniteInputDoesNotPoisonLaterBlocks) {
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    block.InputChanges().Clear();
    block.InputChanges().Add(0, 0, Normalized(0, type));
    block.InputChanges().Add(6, 0, Normalized(6, 8));
    block.InputChanges().Add(2, 0, Normalized(2, 12));  // low enough for Key Osc. to ring
    block.FillInputs([](int c, int i) {
      if (i == 10) return c == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
      if (i == 20) return -std::numeric_limits<float>::infinity();
      return 0.5f;
    });
    ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
    block.InputChanges().Clear();
    for (int b = 0; b < 3; ++b) {
      FillInput(b * kBlock);
      ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(block.Out(0, c)[i])) << c << " " << i;
    }
  }
}

TEST_F(ThrumboProcess, FloodOfAutomationIsBounded) {
  // 20000 points for Level in one 512-frame block (storage holds 512), and
  // then a normal block: both succeed and the last point wins.
  block.InputChanges().Clear();
  auto& q = block.InputChanges().Queue(1);
  for (int i = 0; i < 20000; ++i) q.Add(i * kBlock / 20000, (i % 100) / 99.0);
  block.InputChanges().Add(2, 5, 0.5);  // storage is full: dropped
  FillInput(0);
  ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
  EXPECT_DOUBLE_EQ(instance->ParamNormalized(1), (19999 % 100) / 99.0);
  EXPECT_EQ(instance->ParamNormalized(2), 0.0);
  block.InputChanges().Clear();
  ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
  for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(block.Out(0, 0)[i]));
}

TEST_F(ThrumboProcess, FloodPastTheInt32RangeInOneBlock) {
  // More points for Level than a 32-bit count holds, in one block: each one
  // past the storage is merged into Level's entry, and the block succeeds
  // with the last point in force.
  block.InputChanges().Clear();
  auto& first = block.InputChanges().AddQueue(1);
  first.Add(0, 0.25);
  first.RepeatLastPointTo(std::numeric_limits<int32_t>::max());
  auto& second = block.InputChanges().AddQueue(1);
  second.Add(100, 0.75);
  second.RepeatLastPointTo(1000);
  FillInput(0);
  ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
  EXPECT_EQ(instance->ParamNormalized(1), 0.75);
}

TEST_F(ThrumboProcess, NotProcessingLeavesBuffersAlone) {
  ASSERT_TRUE(instance->SetProcessing(false));
  block.FillOutputs(3);
  EXPECT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
  EXPECT_EQ(block.Out(0, 1)[100], 3.0f);
}

TEST_F(ThrumboProcess, NoMIDIControllerMapping) {
  // Thrumbo maps no controller: the interface is not offered at all.
  EXPECT_FALSE(instance->midi());
}

}  // namespace

namespace {

// A host that stops and restarts the instance (setActive false, then true)
// restarts the key oscillator at the next block: its phase and envelope
// start from zero, while the filters and the divider run on.
TEST_F(ThrumboProcess, ReactivationRestartsTheKeyOscillator) {
  const std::pair<uint32_t, double> settings[] = {
      {0, Normalized(0, 3)}, {6, Normalized(6, 8)}, {2, Normalized(2, 100)}, {1, 1.0}};
  for (auto [id, v] : settings) {
    block.InputChanges().Add(id, 0, v);
    model.Change(id, v);
  }
  std::vector<float> wantL(kBlock), wantR(kBlock);
  auto processAndCompare = [&](int b) {
    FillInput(static_cast<int64_t>(b) * kBlock);
    ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
    block.InputChanges().Clear();
    model.Render(block.In(0, 0), block.In(0, 1), wantL.data(), wantR.data(), kBlock);
    for (int s = 0; s < kBlock; ++s) {
      ASSERT_EQ(block.Out(0, 0)[s], wantL[static_cast<size_t>(s)]) << "block " << b << " sample " << s;
      ASSERT_EQ(block.Out(0, 1)[s], wantR[static_cast<size_t>(s)]) << "block " << b << " sample " << s;
    }
  };
  for (int b = 0; b < 3; ++b) processAndCompare(b);
  ASSERT_TRUE(instance->SetProcessing(false));
  ASSERT_TRUE(instance->SetActive(false));
  ASSERT_TRUE(instance->SetActive(true));
  ASSERT_TRUE(instance->SetProcessing(true));
  model.Activate();
  processAndCompare(3);
}

// activateBus is seen by the next block: without its input bus the instance
// outputs silence, without its output bus it leaves the host's output alone,
// and with both back it renders again.
TEST_F(ThrumboProcess, BusActivationReachesTheNextBlock) {
  struct Step {
    const char* what;
    bool input, output;
    float out;  // every output sample, the buffers prefilled with 7
  };
  const Step steps[] = {
      {"input bus off", false, true, 0.0f},
      {"output bus off", true, false, 7.0f},
      {"both on again", true, true, 0.1f * 0.25f},
  };
  IComponent* c = instance->component().get();
  block.FillInputs([](int, int) { return 0.25f; });
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(c->lpVtbl->activateBus(c, kAudio, kInput, 0, s.input), kResultOk);
    ASSERT_EQ(c->lpVtbl->activateBus(c, kAudio, kOutput, 0, s.output), kResultOk);
    block.FillOutputs(7);
    ASSERT_EQ(instance->Process(block.Data(kBlock)), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kBlock; i += 73) EXPECT_NEAR(block.Out(0, ch)[i], s.out, 1e-6f) << ch << " " << i;
  }
}

}  // namespace
