// A host saves a project with Thrumbo in it and opens it again: every
// parameter, every value text and the rendered sound of the restored
// instance equal the original's.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bundle/bundle_fixture.h"
#include "tests/support/bundle/state_bytes.h"
#include "tools/vst3-host/host_objects.h"

namespace control {
namespace {

using testsupport::readF64;

using vst3host::Instance;

constexpr int32_t kBlock = 256;
constexpr int kBlocks = 40;

// A bass line with a little noise, the same for both instances.
float inputSample(int channel, int64_t n) {
  const double t = static_cast<double>(n) / 48000.0;
  const double bass = 0.4 * std::sin(2 * M_PI * 82.4 * t) + 0.2 * std::sin(2 * M_PI * 123.5 * t);
  const uint32_t h = static_cast<uint32_t>(n * 2654435761u + static_cast<uint32_t>(channel) * 40503u);
  return static_cast<float>(bass + (static_cast<double>(h % 2001) / 1000.0 - 1.0) * 0.01);
}

std::vector<float> render(Instance& inst) {
  vst3host::AudioBlock block({2}, {2}, kBlock);
  std::vector<float> out;
  for (int b = 0; b < kBlocks; ++b) {
    block.FillInputs([b](int c, int i) { return inputSample(c, int64_t{b} * kBlock + i); });
    EXPECT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
    for (int c = 0; c < 2; ++c) out.insert(out.end(), block.Out(0, c), block.Out(0, c) + kBlock);
  }
  return out;
}

std::vector<uint8_t> controllerState(Instance& inst) {
  auto s = vst3host::MemoryStream::New();
  EXPECT_EQ(inst.controller().vt()->getState(inst.controller().get(), s->AsStream()), kResultOk);
  return s->Bytes();
}

// The host's restore order: component state, the same bytes to the
// controller, then the controller's own state.
void restore(Instance& inst, const std::vector<uint8_t>& component, const std::vector<uint8_t>& controller) {
  ASSERT_TRUE(inst.SetState(component));
  IEditController* ec = inst.controller().get();
  auto c1 = vst3host::MemoryStream::New(component);
  ASSERT_EQ(ec->lpVtbl->setComponentState(ec, c1->AsStream()), kResultOk);
  auto c2 = vst3host::MemoryStream::New(controller);
  ASSERT_EQ(ec->lpVtbl->setState(ec, c2->AsStream()), kResultOk);
}

struct Snapshot {
  std::vector<double> values;
  std::vector<std::string> texts;
};

Snapshot snapshot(Instance& inst) {
  Snapshot s;
  for (int32_t i = 0; i < inst.ParameterCount(); ++i) {
    const ParamID id = inst.GetParameterInfo(i).value().id;
    s.values.push_back(inst.ParamNormalized(id));
    s.texts.push_back(inst.ParamStringByValue(id, s.values.back()).value_or("<error>"));
  }
  return s;
}

using RoundTrip = testsupport::ThrumboBundleTest;

TEST_F(RoundTrip, RestoredInstanceMatchesValuesTextsAndSound) {
  struct Setting {
    ParamID id;
    double normalized;
  };
  // Every parameter away from its default; Tune is edited and left at
  // exactly 10 Hz, which shows as 10 only with the saved Tune flag, and
  // Order above 0 primes the detector.
  const std::vector<Setting> settings = {
      {0, 1.0 / 3}, {1, 0.8}, {2, 0.3}, {2, 0.0}, {3, 0.45}, {4, 0.5}, {5, 0.2}, {6, 8.0 / 64},
  };
  Instance original = NewInstance();
  for (const Setting& s : settings) ASSERT_EQ(original.SetParamNormalized(s.id, s.normalized), kResultOk);
  const auto component = original.GetState();
  ASSERT_TRUE(component) << component.error().Text();
  EXPECT_EQ(component->back(), 3) << "both persistent flags saved";
  const std::vector<uint8_t> controller = controllerState(original);

  Instance restored = NewInstance();
  EXPECT_EQ(restored.ParamStringByValue(2, 0).value(), "0.6") << "a fresh instance shows the 0.6 Hz cutoff";
  restore(restored, *component, controller);

  const Snapshot a = snapshot(original);
  const Snapshot b = snapshot(restored);
  ASSERT_EQ(a.values.size(), 8u);
  for (size_t i = 0; i < a.values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.values[i], b.values[i]);
    EXPECT_EQ(a.texts[i], b.texts[i]);
  }
  EXPECT_EQ(b.texts[2], "10");
  EXPECT_EQ(b.texts[0], "Divide");
  EXPECT_EQ(restored.GetState().value(), *component) << "saving the restored instance gives the same bytes";

  ASSERT_TRUE(original.Start(48000, kBlock));
  ASSERT_TRUE(restored.Start(48000, kBlock));
  const std::vector<float> x = render(original);
  const std::vector<float> y = render(restored);
  ASSERT_EQ(x.size(), y.size());
  double energy = 0;
  size_t firstDiff = x.size();
  for (size_t i = 0; i < x.size(); ++i) {
    energy += static_cast<double>(x[i]) * x[i];
    if (firstDiff == x.size() && std::memcmp(&x[i], &y[i], sizeof(float)) != 0) firstDiff = i;
  }
  EXPECT_GT(energy, 1.0) << "the comparison needs sound to compare";
  EXPECT_EQ(firstDiff, x.size()) << "first differing sample " << firstDiff;

  // A fresh instance with defaults sounds different, so the comparison can fail.
  Instance fresh = NewInstance();
  ASSERT_TRUE(fresh.Start(48000, kBlock));
  EXPECT_NE(render(fresh), x);
}

// Hosts save and restore on their UI thread while the audio thread keeps
// processing with automation: every state saved in the race is whole and
// loads, and once the race is over a load restores exactly.
TEST_F(RoundTrip, SaveAndLoadWhileTheAudioThreadProcesses) {
  Instance inst = NewInstance();
  const auto fresh = inst.GetState();
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(inst.Start(48000, kBlock));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    vst3host::AudioBlock block({2}, {2}, kBlock);
    for (int b = 0; !stop.load(); ++b) {
      block.FillInputs([b](int c, int i) { return inputSample(c, int64_t{b} * kBlock + i); });
      block.InputChanges().Clear();
      block.InputChanges().Add(1, b % kBlock, (b % 10) / 10.0);
      block.InputChanges().Add(2, (b * 7) % kBlock, (b % 5) / 5.0);
      block.InputChanges().Add(6, 0, (b % 3) / 3.0);
      EXPECT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
      blocks.fetch_add(1);
    }
  });
  for (int i = 0; i < 300 || blocks.load() < 200; ++i) {
    auto saved = inst.GetState();
    ASSERT_TRUE(saved) << saved.error().Text();
    ASSERT_EQ(saved->size(), 124u);
    for (size_t r = 0; r < 8; ++r) {
      const double v = readF64(*saved, 18 + 12 * r);
      ASSERT_TRUE(v >= 0 && v <= 1) << r << ": " << v;
    }
    ASSERT_TRUE(inst.SetState(i % 2 ? *saved : *fresh));
  }
  stop = true;
  audio.join();
  ASSERT_TRUE(inst.SetState(*fresh));
  EXPECT_EQ(inst.GetState().value(), *fresh);
  inst.Stop();
}

}  // namespace
}  // namespace control
