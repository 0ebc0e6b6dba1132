// After setupProcessing, Thrumbo's process path allocates nothing, however
// dense the automation and however many note events arrive, and takes no
// lock but the parameter registry's read lock and, for each host note, the
// event queue's write lock to hand it on and clear it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/alloc/alloc_counter.h"
#include "tools/vst3-host/module.h"

namespace {

namespace alloc = testsupport::alloc;

constexpr int32_t kBlock = 512;

// `runs` process calls over `data` in turn, counted on this thread; `failures`
// counts the calls that did not answer kResultOk.
alloc::Counts CountedBlocks(IAudioProcessor* proc, const std::vector<ProcessData*>& data, int runs, int& failures) {
  alloc::Begin();
  for (int i = 0; i < runs; ++i)
    failures += proc->lpVtbl->process(proc, data[static_cast<size_t>(i) % data.size()]) != kResultOk;
  return alloc::End();
}

// Nothing allocated, freed or taken under a mutex.
void ExpectNoAllocationOrMutex(const alloc::Counts& c) {
  EXPECT_EQ(c.allocations, 0) << c.bytes << " bytes, the largest " << c.largest;
  EXPECT_EQ(c.frees, 0);
  EXPECT_EQ(c.mutexLocks, 0);
}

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
    int failures = 0;
    const alloc::Counts c = CountedBlocks(proc, data, kRuns, failures);
    EXPECT_EQ(failures, 0);
    ExpectNoAllocationOrMutex(c);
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
  const std::vector<ProcessData*> data{&blk.Data(kBlock)};
  IAudioProcessor* proc = inst->processor().get();
  for (int setup = 0; setup < 2; ++setup) {
    SCOPED_TRACE(setup);
    if (setup == 0) {
      ASSERT_TRUE(inst->Start(48000, kBlock));
    } else {
      ASSERT_TRUE(inst->SetupProcessing(44100, kBlock));
    }
    int failures = 0;
    const alloc::Counts c = CountedBlocks(proc, data, 3, failures);
    EXPECT_EQ(failures, 0);
    ExpectNoAllocationOrMutex(c);
  }
  inst->Close();
}


// Host behaviour the steady blocks above never show. Each scenario opens its
// own instance, makes its host calls, and then runs blocks with counting on
// from the very first one; only scenarios with host notes get one uncounted
// pass first, since note storage may grow on first use and is then kept.
struct Scenario {
  const char* name;
  int32_t maxBlock = kBlock;  // setupProcessing's maximum
  int32_t samples = kBlock;   // each block's numSamples
  std::vector<int32_t> ins{2}, outs{2};
  int notes = 0;  // host note events per block
  // Host calls after setup and activation, before the blocks.
  std::function<void(vst3host::Instance&)> setUp;
  // Block b's automation, events and transport.
  std::function<void(vst3host::AudioBlock&, int b)> fill;
  // The record as the host hands it over.
  std::function<void(ProcessData&)> bend;
  bool toggleProcessing = false;  // setProcessing(false) and (true) around each block
};

void Points(vst3host::AudioBlock& blk, ParamID id, int32_t from, int32_t step, int32_t end, int b) {
  for (int32_t o = from; o < end; o += step) blk.InputChanges().Add(id, o, ((o + 31 * b + 7 * id) % 101) / 100.0);
}

void Notes(vst3host::AudioBlock& blk, int count, int32_t span, bool reversed) {
  for (int e = 0; e < count; ++e) {
    const int k = reversed ? count - 1 - e : e;
    const int32_t o = static_cast<int32_t>(static_cast<int64_t>(k) * span / count);
    const auto pitch = static_cast<int16_t>(24 + k % 80);
    blk.InputEvents().Add(k % 2 == 0 ? vst3host::EventList::NoteOn(o, 0, pitch, 0.7f)
                                     : vst3host::EventList::NoteOff(o, 0, pitch, 0.0f));
  }
}

TEST(Realtime, HostScenariosAllocateNothingAndLockOnlyWhatIsNamed) {
  const std::vector<Scenario> scenarios = {
      {.name = "program change by automation, inside and at the block's edges",
       .fill = [](vst3host::AudioBlock& blk, int b) {
         blk.InputChanges().Add(7, 0, b * 0.5);
         blk.InputChanges().Add(7, 100, 1.0 - b * 0.5);
         blk.InputChanges().Add(7, kBlock, 0.5);
         Points(blk, 1, 50, 50, kBlock, b);
       }},
      {.name = "program selected from the controller while processing",
       .setUp = [](vst3host::Instance& inst) { ASSERT_EQ(inst.SetParamNormalized(7, 1.0), kResultOk); },
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 2, 10, 90, kBlock, b); }},
      {.name = "more notes than the queues' initial room, in a block cut by automation",
       .notes = 600,
       .fill = [](vst3host::AudioBlock& blk, int b) {
         Notes(blk, 600, kBlock, false);
         Points(blk, 1, 256, 256, kBlock, b);
       }},
      {.name = "notes out of order and at one offset",
       .notes = 400,
       .fill = [](vst3host::AudioBlock& blk, int) {
         Notes(blk, 200, kBlock, true);
         Notes(blk, 200, 1, false);
       }},
      {.name = "more points than the change storage holds, unknown and non-finite ones among them",
       .maxBlock = 128,
       .samples = 128,
       .fill = [](vst3host::AudioBlock& blk, int b) {
         for (ParamID id = 0; id < 7; ++id) Points(blk, id, static_cast<int32_t>(id), 1, 128, b);
         Points(blk, 99, 0, 2, 128, b);
         blk.InputChanges().Add(3, 5, std::nan(""));
         blk.InputChanges().Add(4, 6, INFINITY);
         blk.InputChanges().AddQueue(1).Add(64, 0.25);  // one parameter in two queues
       }},
      {.name = "every parameter at once at every sample",
       .fill = [](vst3host::AudioBlock& blk, int b) {
         for (ParamID id = 0; id < 8; ++id) Points(blk, id, 0, 1, kBlock, b);
       }},
      {.name = "every parameter at once at the same points, the line taken whole",
       .fill = [](vst3host::AudioBlock& blk, int b) {
         for (ParamID id = 0; id < 7; ++id) Points(blk, id, 8, 8, kBlock, b);
       }},
      {.name = "blocks four times the setup's maximum, automated",
       .maxBlock = 256,
       .samples = 1024,
       .fill = [](vst3host::AudioBlock& blk, int b) {
         for (ParamID id = 0; id < 7; ++id) Points(blk, id, 1 + static_cast<int32_t>(id), 3, 1024, b);
       }},
      {.name = "blocks four times the setup's maximum, plain",
       .maxBlock = 256,
       .samples = 1024},
      {.name = "a block longer than the whole-block line, automated",
       .maxBlock = 16384,
       .samples = 12000,
       .fill = [](vst3host::AudioBlock& blk, int b) {
         Points(blk, 2, 100, 97, 12000, b);
         Points(blk, 6, 5000, 5000, 12000, b);
       }},
      {.name = "a parameter flush: numSamples 0 without buffers",
       .samples = 0,
       .fill = [](vst3host::AudioBlock& blk, int b) {
         for (ParamID id = 0; id < 8; ++id) blk.InputChanges().Add(id, 0, (b + id) % 3 / 2.0);
       },
       .bend = [](ProcessData& d) {
         d.numInputs = d.numOutputs = 0;
         d.inputs = d.outputs = nullptr;
       }},
      {.name = "numSamples 0 with buffers and no changes", .samples = 0},
      {.name = "negative numSamples with changes",
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 1, 0, 64, kBlock, b); },
       .bend = [](ProcessData& d) { d.numSamples = -16; }},
      {.name = "inactive input bus",
       .setUp = [](vst3host::Instance& inst) { ASSERT_EQ(inst.ActivateBus(kAudio, kInput, 0, false), kResultOk); },
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 3, 32, 64, kBlock, b); }},
      {.name = "inactive output bus",
       .setUp = [](vst3host::Instance& inst) { ASSERT_EQ(inst.ActivateBus(kAudio, kOutput, 0, false), kResultOk); },
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 3, 32, 64, kBlock, b); }},
      {.name = "mono arrangement refused, mono buffers handed over anyway",
       .ins = {1},
       .outs = {1},
       .setUp = [](vst3host::Instance& inst) {
         EXPECT_NE(inst.SetBusArrangements({kSpeakerL}, {kSpeakerL}), kResultOk);
       },
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 1, 16, 128, kBlock, b); }},
      {.name = "more buses than the configuration, and a missing channel pointer",
       .ins = {2, 2},
       .outs = {2, 1},
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 1, 16, 128, kBlock, b); },
       .bend = [](ProcessData& d) { d.inputs[1].channelBuffers32[1] = nullptr; }},
      {.name = "stereo arrangement set again, then a new setup",
       .setUp = [](vst3host::Instance& inst) {
         inst.Stop();
         const SpeakerArrangement stereo = kSpeakerL | kSpeakerR;
         ASSERT_EQ(inst.SetBusArrangements({stereo}, {stereo}), kResultOk);
         ASSERT_TRUE(inst.Start(96000, 2 * kBlock));
       },
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 6, 100, 100, kBlock, b); }},
      {.name = "setProcessing off and on around every block",
       .fill = [](vst3host::AudioBlock& blk, int b) { Points(blk, 0, 0, 128, kBlock, b); },
       .toggleProcessing = true},
      {.name = "a playing transport with musical and continuous time",
       .fill = [](vst3host::AudioBlock& blk, int b) {
         blk.Context().state = kPlaying | kTempoValid | kProjectTimeMusicValid | kContTimeValid;
         blk.Context().projectTimeSamples = INT64_MAX - 100;  // wraps inside the block
         blk.Context().projectTimeMusic = 3.5;
         Points(blk, 2, 33, 33, kBlock, b);
       }},
      {.name = "null changes, events and queues",
       .fill = [](vst3host::AudioBlock& blk, int) { blk.InputChanges().AddNullQueue(); },
       .bend = [](ProcessData& d) {
         d.inputParameterChanges = nullptr;
         d.inputEvents = d.outputEvents = nullptr;
       }},
  };

  constexpr int kRuns = 64;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
    ASSERT_TRUE(inst) << inst.error().Text();
    ASSERT_TRUE(inst->Start(48000, s.maxBlock));
    if (s.setUp) s.setUp(*inst);
    if (HasFatalFailure()) return;
    const int32_t frames = std::max(s.samples, 1);
    std::vector<std::unique_ptr<vst3host::AudioBlock>> blocks;
    std::vector<ProcessData*> data;
    for (int b = 0; b < 2; ++b) {
      blocks.push_back(std::make_unique<vst3host::AudioBlock>(s.ins, s.outs, frames));
      vst3host::AudioBlock& blk = *blocks.back();
      blk.FillInputs([b](int c, int i) { return static_cast<float>(0.6 * std::sin(0.013 * (i + 977 * b) + c)); });
      if (s.fill) s.fill(blk, b);
      ProcessData& d = blk.Data(s.samples);
      if (s.bend) s.bend(d);
      data.push_back(&d);
    }
    IAudioProcessor* proc = inst->processor().get();
    if (s.notes > 0) {
      for (ProcessData* d : data) ASSERT_EQ(proc->lpVtbl->process(proc, d), kResultOk);
    }

    alloc::Begin();
    int failures = 0;
    for (int i = 0; i < kRuns; ++i) {
      if (s.toggleProcessing) failures += proc->lpVtbl->setProcessing(proc, 0) != kResultOk;
      failures += proc->lpVtbl->process(proc, data[static_cast<size_t>(i % 2)]) != kResultOk;
      if (s.toggleProcessing) failures += proc->lpVtbl->setProcessing(proc, 1) != kResultOk;
    }
    const alloc::Counts c = alloc::End();
    EXPECT_EQ(failures, 0);
    ExpectNoAllocationOrMutex(c);
    // Host notes take the input queue's write lock to be added and cleared;
    // nothing else writes under a lock.
    EXPECT_LE(c.writeLocks, 2 * static_cast<int64_t>(s.notes) * kRuns);
    for (auto& blk : blocks)
      for (size_t bus = 0; bus < s.outs.size(); ++bus)
        for (int ch = 0; ch < s.outs[bus]; ++ch)
          for (int32_t i = 0; i < s.samples; ++i) ASSERT_TRUE(std::isfinite(blk->Out(static_cast<int>(bus), ch)[i]));
    inst->Close();
  }
}


// A host's audio thread is its own: the first automated blocks a thread that
// never entered the module hands over allocate and lock nothing (no storage of
// the module's made per thread on first use).
TEST(Realtime, AFreshAudioThreadAllocatesNothing) {
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  ASSERT_TRUE(inst) << inst.error().Text();
  ASSERT_TRUE(inst->Start(48000, kBlock));
  vst3host::AudioBlock blk({2}, {2}, kBlock);
  blk.FillInputs([](int c, int i) { return static_cast<float>(0.5 * std::sin(0.03 * i + c)); });
  for (ParamID id = 0; id < 8; ++id) Points(blk, id, static_cast<int32_t>(id), 40, kBlock, 0);
  const std::vector<ProcessData*> data{&blk.Data(kBlock)};
  IAudioProcessor* proc = inst->processor().get();
  alloc::Counts c;
  int failures = 0;
  std::thread audio([&] { c = CountedBlocks(proc, data, 8, failures); });
  audio.join();
  EXPECT_EQ(failures, 0);
  ExpectNoAllocationOrMutex(c);
  EXPECT_EQ(c.writeLocks, 0);
  inst->Close();
}


// setupProcessing may replace the context while blocks run: the audio
// thread finishes each block on what it loaded and never frees, allocates
// or locks, however the setups on the other thread interleave with it.
TEST(Realtime, SetupsWhileProcessingCostTheAudioThreadNothing) {
  auto inst = vst3host::OpenFirstInstance(THRUMBO_BUNDLE);
  ASSERT_TRUE(inst) << inst.error().Text();
  ASSERT_TRUE(inst->Start(48000, 1024));
  vst3host::AudioBlock blk({2}, {2}, 1024);
  blk.FillInputs([](int c, int i) { return static_cast<float>(0.5 * std::sin(0.03 * i + c)); });
  for (ParamID id = 0; id < 8; ++id) Points(blk, id, static_cast<int32_t>(id), 9, 1024, 0);
  const std::vector<ProcessData*> data{&blk.Data(1024)};
  IAudioProcessor* proc = inst->processor().get();
  std::atomic<bool> done{false};
  alloc::Counts c;
  int failures = 0;
  std::thread audio([&] {
    c = CountedBlocks(proc, data, 400, failures);
    done = true;
  });
  int setups = 0;
  for (; !done; ++setups) {
    ProcessSetup setup{kRealtime, kSample32, setups % 2 == 0 ? 128 : 4096, setups % 3 == 0 ? 44100.0 : 96000.0};
    ASSERT_EQ(proc->lpVtbl->setupProcessing(proc, &setup), kResultOk);
  }
  audio.join();
  EXPECT_GT(setups, 1);
  RecordProperty("setups", setups);
  EXPECT_EQ(failures, 0);
  ExpectNoAllocationOrMutex(c);
  EXPECT_EQ(c.writeLocks, 0);
  for (int s = 0; s < 1024; ++s) ASSERT_TRUE(std::isfinite(blk.Out(0, 0)[s]));
  inst->Close();
}

}  // namespace
