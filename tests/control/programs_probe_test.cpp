// When and where a factory program is applied, watched through a test
// bundle with three programs (tests/control/probe): a controller selection
// while processing waits for the next block and is applied before that
// block's audio, host automation selects programs sample-accurately, and no
// program is ever applied while ProcessAudio runs.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "tools/vst3-host/host_objects.h"
#include "tests/control/probe_fixture.h"
#include "tools/vst3-host/module.h"

namespace control {
namespace {

constexpr ParamID kProgram = 100;
constexpr int32_t kBlock = 64;

double norm(int program) { return program / 2.0; }

class ProgramProbe : public ProbeInstanceTest {
 protected:
  void SetUp() override {
    ProbeInstanceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(inst_->units()) << "a processor with programs answers IUnitInfo";
  }

  // One block; returns channel 0 (the program ProcessAudio saw per sample).
  std::vector<float> block() {
    EXPECT_EQ(inst_->Process(block_.Data(kBlock)), kResultOk);
    block_.InputChanges().Clear();
    return {block_.Out(0, 0), block_.Out(0, 0) + kBlock};
  }
  int applied() { return static_cast<int>(block_.Out(0, 1)[kBlock - 2]); }
  int appliedDuringProcess() { return static_cast<int>(block_.Out(0, 1)[kBlock - 1]); }

  vst3host::AudioBlock block_{{2}, {2}, kBlock};
};

std::vector<float> constant(float v, size_t n = kBlock) { return std::vector<float>(n, v); }

TEST_F(ProgramProbe, ListAndIdleSelection) {
  ProgramListInfo info{};
  IUnitInfo* u = inst_->units().get();
  ASSERT_EQ(u->lpVtbl->getProgramListInfo(u, 0, &info), kResultOk);
  EXPECT_EQ(info.id, 4);
  EXPECT_EQ(info.programCount, 3);
  UnitInfo unit{};
  ASSERT_EQ(u->lpVtbl->getUnitInfo(u, 0, &unit), kResultOk);
  EXPECT_EQ(unit.programListId, 4);

  // Not processing: applied on the spot.
  ASSERT_EQ(inst_->SetParamNormalized(kProgram, norm(2)), kResultOk);
  EXPECT_EQ(inst_->ParamNormalized(kProgram), norm(2));
}

TEST_F(ProgramProbe, SelectionWhileProcessingAppliesBeforeTheNextBlock) {
  ASSERT_TRUE(inst_->Start(48000, kBlock));
  EXPECT_EQ(block(), constant(0));
  ASSERT_EQ(inst_->SetParamNormalized(kProgram, norm(1)), kResultOk);
  EXPECT_EQ(inst_->ParamNormalized(kProgram), norm(0)) << "deferred to the audio thread";
  EXPECT_EQ(block(), constant(1)) << "applied before the block's audio, from its first sample";
  EXPECT_EQ(applied(), 1);
  EXPECT_EQ(block(), constant(1));
  EXPECT_EQ(applied(), 1) << "applied once";
  EXPECT_EQ(inst_->ParamNormalized(kProgram), norm(1));
  inst_->Stop();
}

TEST_F(ProgramProbe, HostAutomationSelectsProgramsSampleAccurately) {
  ASSERT_TRUE(inst_->Start(48000, kBlock));
  // A pending selection followed by host automation of the same program:
  // applied once, by the automation, at its offset.
  ASSERT_EQ(inst_->SetParamNormalized(kProgram, norm(2)), kResultOk);
  block_.InputChanges().Add(kProgram, 16, norm(2));
  std::vector<float> want = constant(0, 16);
  want.resize(kBlock, 2);
  EXPECT_EQ(block(), want);
  EXPECT_EQ(applied(), 1);

  // The host selects another program in the block: the pending selection
  // waits for a block without one.
  ASSERT_EQ(inst_->SetParamNormalized(kProgram, norm(1)), kResultOk);
  block_.InputChanges().Add(kProgram, 8, norm(0));
  want = constant(2, 8);
  want.resize(kBlock, 0);
  EXPECT_EQ(block(), want);
  EXPECT_EQ(block(), constant(1));
  EXPECT_EQ(applied(), 3);
  EXPECT_EQ(appliedDuringProcess(), 0);
  inst_->Stop();
}

TEST_F(ProgramProbe, NeverAppliedWhileProcessAudioRuns) {
  ASSERT_TRUE(inst_->Start(48000, kBlock));
  std::atomic<bool> stop{false};
  std::atomic<int> selections{0};
  std::thread controller([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Never the current program 0, so whichever selection the audio thread
      // picks up (even only the last one, when the scheduler lets the whole
      // race run between two blocks) is a real application.
      inst_->SetParamNormalized(kProgram, norm(1 + i % 2));
      selections.fetch_add(1);
    }
  });
  // Blocks keep coming until the controller has raced them for a while.
  for (int b = 0; b < 500 || selections.load() < 20000; ++b) block();
  stop = true;
  controller.join();
  block();
  EXPECT_GT(applied(), 0);
  EXPECT_EQ(appliedDuringProcess(), 0);
  inst_->Stop();
}

}  // namespace
}  // namespace control
