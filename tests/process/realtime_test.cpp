// After setupProcessing, Thrumbo's process path allocates nothing, however
// dense the automation and however many note events arrive, and takes no
// lock but the parameter registry's read lock and, for each host note, the
// event queue's write lock to hand it on and clear it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "tests/support/alloc/alloc_counter.h"
#include "tools/vst3-host/module.h"

namespace {

namespace alloc = testsupport::alloc;

constexpr int32_t kBlock = 512;

TEST(RealtimeHooks, SeeAllocationsAndLocksInsideTheBundle) {
  // Without this the zero counts below would prove nothing.
  std::mutex m;
  alloc::Begin();
  void* volatile p = std::malloc(24);
  std::free(p);
  { std::lock_guard lock(m); }
  alloc::Counts c = alloc::End();
  EXPECT_GE(c.allocations, 1);
  EXPECT_GE(c.frees, 1);
  EXPECT_GE(c.mutexLocks, 1);

  // The bundle carries its own C++ runtime: its allocations must reach the hooks too.
  auto module = vst3host::Module::Load(THRUMBO_BUNDLE);
  ASSERT_TRUE(module) << module.error().Text();
  auto factory = (*module)->GetFactory();
  ASSERT_TRUE(factory);
  IPluginFactory* f = factory->get();
  PClassInfo info{};
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
  void* obj = nullptr;
  alloc::Begin();
  const tresult r = f->lpVtbl->createInstance(f, info.cid, IID_IComponent, &obj);
  c = alloc::End();
  ASSERT_EQ(r, kResultOk);
  EXPECT_GT(c.allocations, 0);
  auto* component = static_cast<IComponent*>(obj);
  component->lpVtbl->release(component);
}

TEST(Realtime, ProcessAllocatesNothingAndLocksOnlyForReading) {
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  ASSERT_TRUE(inst) << inst.error().Text();
  ASSERT_TRUE(inst->Start(48000, kBlock));

  // Four blocks of host objects, built before counting starts: automation of
  // every parameter (a point every 32 frames on Level and Tune, program
  // changes in every other block) and note events.
  std::vector<std::unique_ptr<vst3host::AudioBlock>> blocks;
  for (int b = 0; b < 4; ++b) {
    auto blk = std::make_unique<vst3host::AudioBlock>(std::vector<int32_t>{2}, std::vector<int32_t>{2}, kBlock);
    blk->FillInputs([b](int c, int i) { return static_cast<float>(0.7 * std::sin(0.01 * (i + b * kBlock) + c)); });
    for (int32_t o = 0; o < kBlock; o += 32) {
      blk->InputChanges().Add(1, o, (o % 256) / 255.0);
      blk->InputChanges().Add(2, o + 3, ((o + b * 97) % 390) / 390.0);
    }
    blk->InputChanges().Add(0, 17, b / 3.0);
    blk->InputChanges().Add(6, 200, (b * 16) / 64.0);
    blk->InputChanges().Add(3, 0, 0.5);
    blk->InputChanges().Add(4, 511, 0.3);
    blk->InputChanges().Add(5, 600, 0.9);  // past the end
    // The program parameter inside a block has it cut; without, it is
    // taken whole.
    if (b % 2 == 1) blk->InputChanges().Add(7, 64, 0.0);
    blk->InputChanges().AddNullQueue();
    for (int e = 0; e < 8; ++e) {
      blk->InputEvents().Add(vst3host::EventList::NoteOn(e * 60, 0, static_cast<int16_t>(36 + e), 0.8f));
      blk->InputEvents().Add(vst3host::EventList::NoteOff(e * 60 + 30, 0, static_cast<int16_t>(36 + e), 0.0f));
    }
    blk->Data(kBlock);
    blocks.push_back(std::move(blk));
  }
  // Warm-up: storage that legitimately grows on first use does so here.
  for (auto& blk : blocks) ASSERT_EQ(inst->Process(blk->Data(kBlock)), kResultOk);
  std::vector<ProcessData*> data;
  for (auto& blk : blocks) data.push_back(&blk->Data(kBlock));
  IAudioProcessor* proc = inst->processor().get();

  constexpr int kRuns = 5000;
  constexpr int kNotesPerBlock = 16;
  auto run = [&] {
    alloc::Begin();
    int failures = 0;
    for (int i = 0; i < kRuns; ++i) failures += proc->lpVtbl->process(proc, data[static_cast<size_t>(i) % 4]) != kResultOk;
    const alloc::Counts c = alloc::End();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.frees, 0);
    EXPECT_EQ(c.mutexLocks, 0);
    return c;
  };
  // Each note is added to the input queue once and cleared from it at most
  // once; nothing else takes a write lock.
  const alloc::Counts notes = run();
  EXPECT_GT(notes.writeLocks, 0);
  EXPECT_LE(notes.writeLocks, 2 * kNotesPerBlock * kRuns);
  for (int s = 0; s < kBlock; ++s) ASSERT_TRUE(std::isfinite(blocks[3]->Out(0, 0)[s]));

  for (auto& blk : blocks) blk->InputEvents().Clear();
  const alloc::Counts quiet = run();
  EXPECT_EQ(quiet.writeLocks, 0);
  // Registry lookups may take the registry's read lock; nothing else locks.
  RecordProperty("readLocks", static_cast<int>(quiet.readLocks));
  inst->Close();
}

}  // namespace

namespace {

// No warm-up: the first blocks after setupProcessing, with automation cut
// into chunks, already allocate nothing (only note events may grow storage
// on first use); so do the first blocks on the context a second
// setupProcessing builds.
TEST(Realtime, FirstBlocksAfterSetupAllocateNothing) {
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  ASSERT_TRUE(inst) << inst.error().Text();
  vst3host::AudioBlock blk({2}, {2}, kBlock);
  blk.FillInputs([](int c, int i) { return static_cast<float>(0.5 * std::sin(0.02 * i + c)); });
  for (int32_t o = 0; o < kBlock; o += 32) blk.InputChanges().Add(static_cast<ParamID>(o / 32 % 7), o, (o % 97) / 96.0);
  ProcessData* data = &blk.Data(kBlock);
  IAudioProcessor* proc = inst->processor().get();
  for (int setup = 0; setup < 2; ++setup) {
    SCOPED_TRACE(setup);
    if (setup == 0) {
      ASSERT_TRUE(inst->Start(48000, kBlock));
    } else {
      ASSERT_TRUE(inst->SetupProcessing(44100, kBlock));
    }
    alloc::Begin();
    int failures = 0;
    for (int i = 0; i < 3; ++i) failures += proc->lpVtbl->process(proc, data) != kResultOk;
    const alloc::Counts c = alloc::End();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.frees, 0);
    EXPECT_EQ(c.mutexLocks, 0);
  }
  inst->Close();
}

}  // namespace
