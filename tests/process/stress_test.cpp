// A host that sets up processing again and edits parameters on its main
// thread while its audio thread keeps processing:
// every block must succeed with finite output. Replaced engines and process
// contexts must outlive the block that still uses them (run it under a
// sanitizer build to see a use after free).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stop_token>
#include <thread>

#include "tests/support/bundle/bundle_fixture.h"

namespace {

TEST(ProcessStress, SetupAndEditsWhileProcessing) {
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  ASSERT_TRUE(inst) << inst.error().Text();
  ASSERT_TRUE(inst->Start(48000, 256));

  vst3host::AudioBlock block({2}, {2}, 256);
  block.FillInputs([](int c, int i) { return static_cast<float>(0.6 * std::sin(0.02 * i + c)); });
  for (int32_t o = 0; o < 256; o += 64) block.InputChanges().Add(1, o, o / 256.0);
  block.InputChanges().Add(6, 10, 0.125);
  block.InputChanges().Add(0, 20, 1.0 / 3);
  ProcessData& data = block.Data(256);
  IAudioProcessor* proc = inst->processor().get();

  std::atomic<int> failures{0}, nonFinite{0}, blocks{0};
  // A jthread: a failed assertion below returns, and the thread is stopped
  // and joined instead of terminating the test.
  std::jthread audio([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (proc->lpVtbl->process(proc, &data) != kResultOk) failures.fetch_add(1);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
          if (!std::isfinite(block.Out(0, c)[i])) nonFinite.fetch_add(1);
      blocks.fetch_add(1);
    }
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(inst->SetupProcessing(i % 2 ? 44100 : 48000, 128 + (i % 3) * 128));
    inst->SetParamNormalized(static_cast<ParamID>(i % 7), (i % 11) / 10.0);
    while (blocks.load() < i) std::this_thread::yield();
  }
  audio.request_stop();
  audio.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_GE(blocks.load(), 300);
  inst->Close();
}

}  // namespace
