#include "pkg/framework/process/driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/processor/quiet_processor.h"
#include "tools/vst3-host/host_objects.h"

namespace norvan::process {
namespace {

using vst3host::EventList;
using vst3host::MakeRef;
using vst3host::ParameterChanges;
using vst3host::Ref;

// Host automation for one block: one queue per entry, in order (an ID may
// come in two queues).
using Points = std::vector<std::pair<int32_t, double>>;
Ref<ParameterChanges> Changes(const std::vector<std::pair<ParamID, Points>>& queues) {
  auto changes = MakeRef<ParameterChanges>();
  for (const auto& [id, points] : queues) {
    auto& q = changes->AddQueue(id);
    for (auto [o, v] : points) q.Add(o, v);
  }
  return changes;
}

// Records what each ProcessAudio call saw and writes a ramp into its output,
// so the test can tell which host samples a chunk wrote.
class Recorder : public testsupport::QuietProcessor,
                 public framework::AutomationParameterProcessor,
                 public framework::HostCallObserver {
 public:
  struct Call {
    int32_t n;
    std::vector<const float*> in, out;
    double p0;  // parameter 0's value during the call
    TransportInfo transport;
    std::vector<midi::Event> events;
  };

  Recorder() { registry_.Add({param::New(0, "A").Build(), param::New(1, "B").Build()}).value(); }
  void ProcessAudio(Context* ctx) override {
    Call c{ctx->NumSamples(), {}, {}, registry_.Get(0)->GetNormalized(), *ctx->Transport, {}};
    for (auto ch : ctx->Input) c.in.push_back(ch.data());
    for (auto ch : ctx->Output) {
      c.out.push_back(ch.data());
      for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<float>(calls.size() + 1);
    }
    if (ctx->eventBuffer) ctx->eventBuffer->Input().AppendAllEvents(c.events);
    for (const midi::Event& e : emit) ctx->eventBuffer->Output().Add(e);
    calls.push_back(std::move(c));
  }
  void AutomationParameterChanged(uint32_t id, double v) override { automated.push_back({id, v}); }
  void ObserveHostCall(const framework::HostCall& call) override { observed.push_back(call); }

  std::vector<Call> calls;
  std::vector<std::pair<uint32_t, double>> automated;
  std::vector<framework::HostCall> observed;
  std::vector<midi::Event> emit;  // output notes each call adds
};

// A stereo-in, stereo-out host block of 64 samples over its own buffers.
struct HostBlock {
  static constexpr int32_t kN = 64;
  std::vector<float> buf = std::vector<float>(4 * kN, 0.5f);
  float* inPtrs[2] = {buf.data(), buf.data() + kN};
  float* outPtrs[2] = {buf.data() + 2 * kN, buf.data() + 3 * kN};
  AudioBusBuffers in{2, 0, {inPtrs}};
  AudioBusBuffers out{2, 0, {outPtrs}};
  ProcessData data{kRealtime, kSample32, kN, 1, 1, &in, &out, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// A context for `proc` with its bus views, prepared by `driver`.
std::unique_ptr<Context> PreparedContext(Driver& driver, framework::Processor& proc) {
  auto ctx = NewContext(64, 128, proc.GetParameters());
  NewMultiBusContext(*ctx, proc.GetBuses());
  driver.Prepare(*ctx);
  return ctx;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = PreparedContext(driver, proc);
  }
  Result<> Run(IParameterChanges* changes = nullptr) {
    host.data.inputParameterChanges = changes;
    return driver.Process(&host.data, true, ctx.get(), 48000);
  }

  Recorder proc;
  Driver driver{&proc};
  std::unique_ptr<Context> ctx;
  HostBlock host;
};

TEST_F(DriverTest, BlockWithoutAutomationIsOneCallOverHostMemory) {
  for (int32_t n : {64, 0}) {
    proc.calls.clear();
    host.data.numSamples = n;
    ASSERT_TRUE(Run());
    ASSERT_EQ(proc.calls.size(), 1u) << n;
    EXPECT_EQ(proc.calls[0].n, n);
    ASSERT_EQ(proc.calls[0].in.size(), 2u);
    EXPECT_EQ(proc.calls[0].in[1], host.inPtrs[1]);
    EXPECT_EQ(proc.calls[0].out[0], host.outPtrs[0]);
  }
  EXPECT_EQ(ctx->SampleRate, 48000);
}

TEST_F(DriverTest, CutsBlockAtAutomationOffsets) {
  struct Case {
    std::string name;
    std::vector<std::pair<int32_t, double>> points;  // parameter 0
    std::vector<int32_t> starts;                     // chunk starts; each runs to the next or 64
    std::vector<double> values;                      // parameter 0 during each chunk
    double after;                                    // parameter 0 after the block
  };
  const std::vector<Case> cases = {
      {"groups", {{10, 0.1}, {10, 0.2}, {40, 0.3}}, {0, 10, 40}, {0, 0.2, 0.3}, 0.3},
      {"at zero", {{0, 0.7}}, {0}, {0.7}, 0.7},
      {"negative", {{-5, 0.6}}, {0}, {0.6}, 0.6},
      {"past end", {{100, 0.9}}, {0}, {0}, 0.9},
      {"at end", {{64, 0.4}}, {0}, {0}, 0.4},
      {"one sample", {{1, 0.25}, {63, 0.5}}, {0, 1, 63}, {0, 0.25, 0.5}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proc.GetParameters()->Get(0)->SetNormalized(0);
    proc.calls.clear();
    auto changes = MakeRef<ParameterChanges>();
    for (auto [o, v] : c.points) changes->Add(0, o, v);
    ASSERT_TRUE(Run(changes->AsChanges()));
    ASSERT_EQ(proc.calls.size(), c.starts.size());
    for (size_t i = 0; i < c.starts.size(); ++i) {
      const int32_t end = i + 1 < c.starts.size() ? c.starts[i + 1] : 64;
      EXPECT_EQ(proc.calls[i].n, end - c.starts[i]) << i;
      EXPECT_EQ(proc.calls[i].in[0], host.inPtrs[0] + c.starts[i]) << i;  // a view, not a copy
      EXPECT_EQ(proc.calls[i].out[1], host.outPtrs[1] + c.starts[i]) << i;
      EXPECT_DOUBLE_EQ(proc.calls[i].p0, c.values[i]) << i;
      // The chunk wrote exactly its own samples.
      EXPECT_EQ(host.outPtrs[0][c.starts[i]], static_cast<float>(i + 1));
      EXPECT_EQ(host.outPtrs[0][end - 1], static_cast<float>(i + 1));
    }
    EXPECT_DOUBLE_EQ(proc.GetParameters()->Get(0)->GetNormalized(), c.after);
    // The full-block views are back after the block.
    ASSERT_EQ(ctx->Input.size(), 2u);
    EXPECT_EQ(ctx->Input[0].size(), 64u);
    EXPECT_EQ(ctx->Buses->OutputBuses[0].Channels.size(), 2u);
    EXPECT_EQ(ctx->NumSamples(), 64);
  }
}

TEST_F(DriverTest, SortsQueuesStablyByOffset) {
  // Two queues interleaved, with equal offsets across queues: queue order
  // decides among equals, and parameter 1's points must not reorder.
  auto changes = MakeRef<ParameterChanges>();
  changes->Add(0, 30, 0.1);  // out of order within the queue too
  changes->Add(0, 5, 0.2);
  changes->AddNullQueue();
  changes->Add(1, 5, 0.3);
  changes->Add(1, 30, 0.4);
  ASSERT_TRUE(Run(changes->AsChanges()));
  const auto got = ctx->GetParameterChanges();
  ASSERT_EQ(got.size(), 4u);
  const std::vector<std::tuple<uint32_t, int32_t, double>> want = {{0, 5, 0.2}, {1, 5, 0.3}, {0, 30, 0.1}, {1, 30, 0.4}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].ParamID, std::get<0>(want[i]));
    EXPECT_EQ(got[i].SampleOffset, std::get<1>(want[i]));
    EXPECT_EQ(got[i].Value, std::get<2>(want[i]));
  }
}

// A host queue whose parameter ID cannot be read (its getParameterId slot is
// null) names no parameter: its points go nowhere, rather than to
// parameter 0, and the block is not cut for them.
TEST_F(DriverTest, QueueWithoutAnIdGivesNoPoints) {
  static const IParamValueQueueVtbl kNoIdQueue = {
      nullptr, nullptr, nullptr, nullptr, [](void*) { return int32_t{1}; },
      [](void*, int32_t, int32_t* offset, ParamValue* value) -> tresult {
        *offset = 10;
        *value = 0.75;
        return kResultOk;
      },
      nullptr};
  static IParamValueQueue queue{&kNoIdQueue};
  static const IParameterChangesVtbl kOneQueue = {
      nullptr, nullptr, nullptr, [](void*) { return int32_t{1}; },
      [](void*, int32_t) -> IParamValueQueue* { return &queue; }, nullptr};
  IParameterChanges changes{&kOneQueue};
  const double before = proc.GetParameters()->Get(0)->GetNormalized();
  ASSERT_TRUE(Run(&changes));
  EXPECT_EQ(ctx->changeCount, 0);
  EXPECT_EQ(proc.GetParameters()->Get(0)->GetNormalized(), before);
  EXPECT_TRUE(proc.automated.empty());
  ASSERT_EQ(proc.calls.size(), 1u);
  EXPECT_EQ(proc.calls[0].n, 64);
}

// Both sorts: in place (SortParameterChanges) and the driver's run merge
// with scratch, fed through host queues of ordered and shuffled points.
void checkSortedStably(std::span<const ParameterChange> got) {
  for (size_t i = 1; i < got.size(); ++i) {
    ASSERT_LE(got[i - 1].SampleOffset, got[i].SampleOffset) << i;
    if (got[i - 1].SampleOffset == got[i].SampleOffset) {
      ASSERT_LT(got[i - 1].Value, got[i].Value) << i;
    }
  }
}

TEST(SortParameterChanges, DriverMergeIsStable) {
  Recorder proc;
  Driver driver(&proc);
  auto ctx = NewContext(64, 5000, proc.GetParameters());
  NewMultiBusContext(*ctx, proc.GetBuses());
  driver.Prepare(*ctx);
  // Value = collection order, so stability shows as ascending values among equal offsets.
  auto changes = MakeRef<ParameterChanges>();
  uint32_t seed = 1;
  int order = 0;
  for (int q = 0; q < 7; ++q) {
    auto& queue = changes->AddQueue(static_cast<ParamID>(q % 2));
    for (int i = 0; i < 700; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t off = q < 4 ? i / 11 : static_cast<int32_t>(seed >> 24) % 64;  // ordered, then shuffled queues
      queue.Add(off, static_cast<double>(order++));
    }
  }
  HostBlock host;
  host.data.inputParameterChanges = changes->AsChanges();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  ASSERT_EQ(ctx->changeCount, 4900);
  checkSortedStably(ctx->GetParameterChanges());
}

// Both ways the sort can go: in place, and merging runs through scratch.
TEST(SortParameterChanges, LargeShuffleIsStable) {
  for (const bool withScratch : {false, true}) {
    SCOPED_TRACE(withScratch ? "run merge" : "in place");
    auto ctx = NewContext(0, 5000, nullptr);
    uint32_t seed = 1;
    for (int i = 0; i < 5000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      ctx->paramChanges[static_cast<size_t>(i)] =
          ParameterChange{static_cast<uint32_t>(i), static_cast<double>(i), static_cast<int32_t>(seed >> 24) % 50};
    }
    ctx->changeCount = 5000;
    std::vector<ParameterChange> scratch(withScratch ? 5000 : 0);
    SortParameterChanges(*ctx, scratch);
    checkSortedStably(ctx->GetParameterChanges());
    const auto got = ctx->GetParameterChanges();
    ASSERT_EQ(got.size(), 5000u);
    for (size_t i = 1; i < got.size(); ++i) {
      ASSERT_LE(got[i - 1].SampleOffset, got[i].SampleOffset) << i;
      if (got[i - 1].SampleOffset == got[i].SampleOffset) {
        ASSERT_LT(got[i - 1].ParamID, got[i].ParamID) << i;
      }
    }
  }
}

TEST_F(DriverTest, FloodCoalescesIntoLatestEntryOrDrops) {
  auto changes = MakeRef<ParameterChanges>();
  for (int i = 0; i < 200; ++i) changes->Add(0, i / 4, i / 199.0);
  changes->Add(1, 3, 0.5);  // arrives after storage is full and matches nothing
  ASSERT_TRUE(Run(changes->AsChanges()));
  EXPECT_EQ(ctx->changeCount, 128);
  EXPECT_EQ(ctx->coalescedCount, 72);
  EXPECT_EQ(ctx->droppedCount, 1);
  // The 200th point landed in the last stored entry of parameter 0, which
  // now sorts last and so wins.
  EXPECT_EQ(ctx->paramChanges[127].Value, 1.0);
  EXPECT_EQ(ctx->paramChanges[127].SampleOffset, 49);
  EXPECT_DOUBLE_EQ(proc.GetParameters()->Get(0)->GetNormalized(), 1.0);
  EXPECT_EQ(proc.GetParameters()->Get(1)->GetNormalized(), 0.0);
  // The next block starts from empty storage.
  ASSERT_TRUE(Run());
  EXPECT_EQ(ctx->changeCount + ctx->coalescedCount + ctx->droppedCount, 0);
}

TEST(DriverFlood, OverflowCostsOneSearchPerParameter) {
  // Storage of 16384 filled by one parameter, then 200000 points each for a
  // stored parameter and an absent one: the rule is kept (latest entry takes
  // the point, else dropped) without a search per point.
  Recorder proc;
  Driver driver(&proc);
  auto ctx = NewContext(64, 16384, proc.GetParameters());
  NewMultiBusContext(*ctx, proc.GetBuses());
  driver.Prepare(*ctx);
  auto changes = MakeRef<ParameterChanges>();
  auto& fill = changes->AddQueue(0);
  auto& absent = changes->AddQueue(1);
  auto& stored = changes->AddQueue(0);
  for (int i = 0; i < 16384; ++i) fill.Add(i / 256, 0.25);
  for (int i = 0; i < 200000; ++i) {
    stored.Add(63, i / 199999.0);
    absent.Add(1, 0.5);
  }
  HostBlock host;
  host.data.inputParameterChanges = changes->AsChanges();
  for (int b = 0; b < 2; ++b) ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  EXPECT_EQ(ctx->changeCount, 16384);
  EXPECT_EQ(ctx->droppedCount, 200000);
  EXPECT_EQ(ctx->coalescedCount, 200000);
  EXPECT_EQ(ctx->paramChanges[16383].Value, 1.0);
  EXPECT_EQ(ctx->paramChanges[16383].SampleOffset, 63);
  EXPECT_EQ(proc.GetParameters()->Get(0)->GetNormalized(), 1.0);
  EXPECT_EQ(proc.GetParameters()->Get(1)->GetNormalized(), 0.0);
  // Its cost (a search per point would be 200000 × 16384 comparisons a
  // block) is measured by bench/driver.
}

TEST_F(DriverTest, AutomationHookSeesFiniteKnownValuesClamped) {
  auto changes = Changes({{0, {{5, 1.5}, {5, std::numeric_limits<double>::quiet_NaN()}, {7, -1}}},
                           {42, {{6, 0.5}}},
                           {1, {{8, 0.3}}}});
  changes->Queues()[2]->FailPoint(0);  // reported, then not delivered
  ASSERT_TRUE(Run(changes->AsChanges()));
  const std::vector<std::pair<uint32_t, double>> want = {{0, 1.0}, {0, 0.0}};
  EXPECT_EQ(proc.automated, want);
  // Observer: one process report, then one per change just before its group.
  ASSERT_EQ(proc.observed.size(), 5u);
  EXPECT_EQ(proc.observed[0].Method, "IAudioProcessor.process");
  EXPECT_EQ(proc.observed[0].Int, (std::array<int64_t, 3>{64, 1, 1}));
  EXPECT_EQ(proc.observed[1].Method, "IAudioProcessor.process.parameter");
  EXPECT_EQ(proc.observed[1].Int, (std::array<int64_t, 3>{0, 5, 0}));
  EXPECT_EQ(proc.observed[1].Float, 1.5);
  EXPECT_EQ(proc.observed[3].Int[0], 42);
  // NaN is ignored by the parameter; -1 clamps to 0.
  EXPECT_EQ(proc.GetParameters()->Get(0)->GetNormalized(), 0.0);
  EXPECT_EQ(proc.calls.size(), 4u);  // 0-5, 5-6, 6-7, 7-64
}

TEST_F(DriverTest, UnmappableBusesLeaveViewsEmpty) {
  struct Case {
    std::string name;
    void (*spoil)(HostBlock&, bus::Configuration&);
    size_t inputs, outputs;
  };
  const std::vector<Case> cases = {
      {"null channel pointer", [](HostBlock& h, bus::Configuration&) { h.outPtrs[1] = nullptr; }, 2, 0},
      {"null channel table", [](HostBlock& h, bus::Configuration&) { h.in.channelBuffers32 = nullptr; }, 0, 2},
      {"mono host bus", [](HostBlock& h, bus::Configuration&) { h.in.numChannels = 1; }, 0, 2},
      {"inactive bus",
       [](HostBlock&, bus::Configuration& c) { ASSERT_TRUE(c.SetBusActive(bus::kAudio, bus::kOutput, 0, false)); }, 2, 0},
      {"no buses from host", [](HostBlock& h, bus::Configuration&) { h.data.numInputs = h.data.numOutputs = 0; }, 0, 0},
      {"more host buses than configured", [](HostBlock& h, bus::Configuration&) { h.data.numInputs = 1; }, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder p;
    Driver d(&p);
    auto cx = NewContext(64, 128, p.GetParameters());
    NewMultiBusContext(*cx, p.GetBuses());
    d.Prepare(*cx);
    HostBlock h;
    c.spoil(h, *p.GetBuses());
    ASSERT_TRUE(d.Process(&h.data, true, cx.get(), 44100));
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0].in.size(), c.inputs);
    EXPECT_EQ(p.calls[0].out.size(), c.outputs);
    EXPECT_EQ(cx->Buses->InputBuses[0].Channels.size(), c.inputs);
  }
}

TEST_F(DriverTest, FailuresAndNoOps) {
  EXPECT_EQ(driver.Process(nullptr, true, ctx.get(), 48000).error().Text(), "process: nil process data");
  EXPECT_EQ(driver.Process(&host.data, true, nullptr, 48000).error().Text(), "process: processing not set up");
  // Not processing: success, and nothing is read or written.
  EXPECT_TRUE(driver.Process(&host.data, false, nullptr, 48000));
  EXPECT_TRUE(proc.calls.empty());
  EXPECT_EQ(host.outPtrs[0][0], 0.5f);
  host.data.symbolicSampleSize = kSample64;
  EXPECT_EQ(driver.Process(&host.data, true, ctx.get(), 48000).error().Text(),
            "process: host requested an unsupported sample size");
  EXPECT_TRUE(proc.calls.empty());
}

TEST_F(DriverTest, TransportAdvancesPerChunkAndIsRestored) {
  ProcessContext pc{};
  pc.state = kPlaying | kTempoValid | kProjectTimeMusicValid | kContTimeValid | kBarPositionValid;
  pc.tempo = 120;
  pc.projectTimeSamples = 1000;
  pc.continousTimeSamples = 2000;
  pc.projectTimeMusic = 4;
  pc.barPositionMusic = 4;
  pc.systemTime = 99;
  host.data.processContext = &pc;
  auto changes = Changes({{0, {{24, 0.5}}}});
  ASSERT_TRUE(Run(changes->AsChanges()));
  ASSERT_EQ(proc.calls.size(), 2u);
  EXPECT_EQ(proc.calls[0].transport.ProjectTimeSamples, 1000);
  const TransportInfo& t = proc.calls[1].transport;
  EXPECT_EQ(t.ProjectTimeSamples, 1024);
  EXPECT_EQ(t.ContinuousTimeSamples, 2024);
  EXPECT_DOUBLE_EQ(t.ProjectTimeMusic, 4 + 24.0 / 24000);
  EXPECT_EQ(t.BarPositionMusic, 4);
  EXPECT_EQ(ctx->Transport->ProjectTimeSamples, 1000);
  EXPECT_EQ(ctx->Transport->ProjectTimeMusic, 4);

  // Stopped: no adjustment; fields without their validity bit stay 0.
  pc.state = kTempoValid;
  proc.calls.clear();
  ASSERT_TRUE(Run(changes->AsChanges()));
  EXPECT_EQ(proc.calls[1].transport.ProjectTimeSamples, 1000);
  EXPECT_FALSE(proc.calls[1].transport.HasMusicalTime);
  EXPECT_EQ(proc.calls[1].transport.ProjectTimeMusic, 0);
}

// Sample positions are the host's to choose: one near the end of the 64-bit
// range wraps around when a chunk advances it, as the host's own counter
// would, instead of overflowing.
TEST_F(DriverTest, TransportAdvanceWrapsAtTheEndOfTheSampleRange) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t project, continuous;
    int64_t wantProject, wantContinuous;  // in the chunk starting at 24
  };
  const Case cases[] = {
      {kMax, kMax, kMin + 23, kMin + 23},
      {kMax - 24, kMax - 23, kMax, kMin},
      {kMin, -24, kMin + 24, 0},
  };
  ProcessContext pc{};
  pc.state = kPlaying | kContTimeValid;
  host.data.processContext = &pc;
  auto changes = Changes({{0, {{24, 0.5}}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    pc.projectTimeSamples = c.project;
    pc.continousTimeSamples = c.continuous;
    proc.calls.clear();
    ASSERT_TRUE(Run(changes->AsChanges()));
    ASSERT_EQ(proc.calls.size(), 2u);
    EXPECT_EQ(proc.calls[1].transport.ProjectTimeSamples, c.wantProject);
    EXPECT_EQ(proc.calls[1].transport.ContinuousTimeSamples, c.wantContinuous);
    // The host's values are back after the block.
    EXPECT_EQ(ctx->Transport->ProjectTimeSamples, c.project);
    EXPECT_EQ(ctx->Transport->ContinuousTimeSamples, c.continuous);
  }
}

TEST_F(DriverTest, InputEventsReachTheirChunkRelative) {
  proc.GetBuses()->eventBuses.push_back(bus::newInfo(bus::kEvent, bus::kInput, 16, "Notes In", bus::kMain, true));
  driver.Prepare(*ctx);
  auto in = MakeRef<EventList>();
  in->Add(EventList::NoteOn(300, 0, 60, 1.0f));
  in->Add(EventList::NoteOn(10, 0, 61, 0.5f));
  in->Add(EventList::NoteOn(10, 0, 62, 0.0f));
  Event data{};
  data.type = kDataEvent;
  in->Add(data);  // dropped: only notes cross
  host.data.inputEvents = in->AsList();
  host.data.numSamples = 512;
  std::vector<float> big(4 * 512);
  for (int i = 0; i < 2; ++i) {
    host.inPtrs[i] = big.data() + i * 512;
    host.outPtrs[i] = big.data() + (2 + i) * 512;
  }
  auto changes = Changes({{0, {{256, 0.5}}}});
  ASSERT_TRUE(Run(changes->AsChanges()));
  ASSERT_EQ(proc.calls.size(), 2u);
  ASSERT_EQ(proc.calls[0].events.size(), 2u);
  EXPECT_EQ(proc.calls[0].events[0].String(), "NoteOn{ch:0, note:61, vel:64, offset:10}");
  EXPECT_EQ(proc.calls[0].events[1].Data1, 62);
  EXPECT_EQ(proc.calls[0].events[1].Velocity(), 0);
  ASSERT_EQ(proc.calls[1].events.size(), 1u);
  EXPECT_EQ(proc.calls[1].events[0].Offset, 44);
  EXPECT_EQ(proc.calls[1].events[0].Velocity(), 127);

  // Without an event input bus the processor is handed the same events.
  proc.GetBuses()->eventBuses.clear();
  driver.Prepare(*ctx);
  proc.calls.clear();
  ASSERT_TRUE(Run(changes->AsChanges()));
  EXPECT_EQ(driver.Notes().BlockEvents().size(), 3u);
  EXPECT_EQ(proc.calls[0].events.size(), 2u);
  ASSERT_EQ(proc.calls[1].events.size(), 1u);
  EXPECT_EQ(proc.calls[1].events[0].Offset, 44);
}

// Takes automated blocks whole while `take` says so, recording each stretch
// and writing its number into the stretch's own output samples.
class WholeBlockRecorder : public Recorder, public framework::SegmentedProcessor {
 public:
  struct Segment {
    int32_t start, end, n;
    const float* in0;
    double p0;
    int64_t projectTime;
    std::vector<midi::Event> events;
  };
  bool TakesWholeBlock(const Context& ctx) override {
    asked.emplace_back();
    for (const ParameterChange& c : ctx.GetParameterChanges()) asked.back().push_back(c.SampleOffset);
    return take;
  }
  void ProcessSegment(Context* ctx, int32_t start, int32_t end) override {
    Segment s{start, end, ctx->NumSamples(), ctx->Input[0].data(), registry_.Get(0)->GetNormalized(),
              ctx->Transport->ProjectTimeSamples, {}};
    if (ctx->eventBuffer) ctx->eventBuffer->Input().AppendAllEvents(s.events);
    segments.push_back(std::move(s));
    for (auto ch : ctx->Output)
      for (int32_t i = start; i < end; ++i) ch[static_cast<size_t>(i)] = static_cast<float>(segments.size());
  }

  bool take = true;
  std::vector<std::vector<int32_t>> asked;  // the sorted offsets each question saw
  std::vector<Segment> segments;
};

// A processor that takes the block whole meets the same stretches, values
// and hook calls as the chunks of the cut, over the whole block's views,
// transport and events; one that declines is cut as before.
TEST(DriverWholeBlock, StretchesMatchTheCutWithoutCutting) {
  WholeBlockRecorder proc;
  proc.GetBuses()->eventBuses.push_back(bus::newInfo(bus::kEvent, bus::kInput, 16, "Notes In", bus::kMain, true));
  Driver driver(&proc);
  auto ctx = PreparedContext(driver, proc);
  HostBlock host;
  ProcessContext pc{};
  pc.state = kPlaying;
  pc.projectTimeSamples = 1000;
  host.data.processContext = &pc;
  auto in = MakeRef<EventList>();
  in->Add(EventList::NoteOn(50, 0, 60, 1.0f));
  host.data.inputEvents = in->AsList();
  auto changes = Changes({{0, {{10, 0.1}, {40, 0.3}}}, {1, {{10, 0.2}, {100, 0.9}}}});
  host.data.inputParameterChanges = changes->AsChanges();

  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  ASSERT_EQ(proc.asked.size(), 1u);
  EXPECT_EQ(proc.asked[0], (std::vector<int32_t>{10, 10, 40, 100}));
  EXPECT_TRUE(proc.calls.empty());
  ASSERT_EQ(proc.segments.size(), 3u);
  const int32_t starts[] = {0, 10, 40}, ends[] = {10, 40, 64};
  const double values[] = {0, 0.1, 0.3};
  for (size_t i = 0; i < 3; ++i) {
    const WholeBlockRecorder::Segment& g = proc.segments[i];
    EXPECT_EQ(g.start, starts[i]) << i;
    EXPECT_EQ(g.end, ends[i]) << i;
    EXPECT_EQ(g.n, 64) << i;
    EXPECT_EQ(g.in0, host.inPtrs[0]) << i;
    EXPECT_DOUBLE_EQ(g.p0, values[i]) << i;
    EXPECT_EQ(g.projectTime, 1000) << i;
    // The block's events, at their block offsets, from the first stretch on.
    ASSERT_EQ(g.events.size(), 1u) << i;
    EXPECT_EQ(g.events[0].Offset, 50) << i;
    EXPECT_EQ(host.outPtrs[1][starts[i]], static_cast<float>(i + 1));
    EXPECT_EQ(host.outPtrs[1][ends[i] - 1], static_cast<float>(i + 1));
  }
  const std::vector<std::pair<uint32_t, double>> hook = {{0, 0.1}, {1, 0.2}, {0, 0.3}, {1, 0.9}};
  EXPECT_EQ(proc.automated, hook);
  EXPECT_DOUBLE_EQ(proc.GetParameters()->Get(1)->GetNormalized(), 0.9);

  // Declined: the same block is cut into chunks.
  proc.take = false;
  proc.segments.clear();
  proc.GetParameters()->Get(0)->SetNormalized(0);
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  EXPECT_TRUE(proc.segments.empty());
  ASSERT_EQ(proc.calls.size(), 3u);
  EXPECT_EQ(proc.calls[1].n, 30);
  EXPECT_EQ(proc.calls[2].transport.ProjectTimeSamples, 1040);

  // A block without automation is not asked about.
  proc.take = true;
  host.data.inputParameterChanges = nullptr;
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  EXPECT_EQ(proc.asked.size(), 2u);
  EXPECT_EQ(proc.calls.size(), 4u);
}

// What the first stretch loads from a published cell stays valid through the
// last, though the cell is published again and the old object retired in
// between: the stretches run inside one read section, which the processor
// may rely on instead of taking its own.
class CellReader : public WholeBlockRecorder {
 public:
  struct Tracked {
    bool* freed;
    ~Tracked() { *freed = true; }
  };
  void ProcessSegment(Context* ctx, int32_t start, int32_t end) override {
    WholeBlockRecorder::ProcessSegment(ctx, start, end);
    if (start == 0) {
      first = cell.ReadInSection();
      return;
    }
    cell.Publish(new Tracked{&spare});
    firstKept = firstKept && !firstFreed;
  }

  bool firstFreed = false, spare = false, firstKept = true;
  reclaim::Cell<Tracked> cell;
  Tracked* first = nullptr;
};

TEST(DriverWholeBlock, StretchesShareOneReadSection) {
  CellReader proc;
  proc.cell.Publish(new CellReader::Tracked{&proc.firstFreed});
  Driver driver(&proc);
  auto ctx = PreparedContext(driver, proc);
  HostBlock host;
  auto changes = Changes({{0, {{10, 0.1}, {40, 0.3}}}});
  host.data.inputParameterChanges = changes->AsChanges();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  ASSERT_EQ(proc.segments.size(), 3u);
  ASSERT_NE(proc.first, nullptr);
  EXPECT_TRUE(proc.firstKept);
  // Outside the block nothing holds it.
  reclaim::Global().Synchronize();
  EXPECT_TRUE(proc.firstFreed);
}

TEST(DriverNotes, OutputNotesAreFilteredAndOffsetPerChunk) {
  Recorder proc;
  proc.GetBuses()->eventBuses.push_back(bus::newInfo(bus::kEvent, bus::kOutput, 16, "Notes Out", bus::kMain, true));
  Driver driver(&proc);
  auto ctx = PreparedContext(driver, proc);
  auto ev = [](midi::EventType t, int32_t off, uint8_t ch, uint8_t note, uint8_t vel) {
    midi::Event e;
    e.Type = t;
    e.Offset = off;
    e.Channel = ch;
    e.Data1 = note;
    e.Data2 = vel;
    return e;
  };
  proc.emit = {ev(midi::EventTypeNoteOn, 3, 1, 60, 127), ev(midi::EventTypeNoteOff, 4, 1, 60, 0),
               ev(midi::EventTypeNoteOn, 16, 0, 60, 100),   // offset = chunk length
               ev(midi::EventTypeNoteOn, 1, 16, 60, 100),   // channel 16
               ev(midi::EventTypeNoteOn, 1, 0, 128, 100),   // note 128
               ev(midi::EventTypeControlChange, 1, 0, 7, 100)};
  HostBlock host;
  auto out = MakeRef<EventList>();
  host.data.outputEvents = out->AsList();
  auto changes = Changes({{0, {{16, 0.5}}}});
  host.data.inputParameterChanges = changes->AsChanges();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  // Chunks 0-16 and 16-64: the first chunk's offset-16 note is dropped, the second's is sent.
  ASSERT_EQ(out->Events().size(), 5u);
  EXPECT_EQ(out->Events()[0].sampleOffset, 3);
  EXPECT_EQ(out->Events()[0].type, kNoteOnEvent);
  EXPECT_EQ(out->Events()[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(out->Events()[0].noteOn.noteId, -1);
  EXPECT_EQ(out->Events()[0].noteOn.channel, 1);
  EXPECT_EQ(out->Events()[1].type, kNoteOffEvent);
  EXPECT_EQ(out->Events()[2].sampleOffset, 16 + 3);
  EXPECT_EQ(out->Events()[4].sampleOffset, 16 + 16);
  EXPECT_EQ(ctx->eventBuffer->Output().Len(), 0u);

  // An inactive note bus sends nothing.
  ASSERT_TRUE(proc.GetBuses()->SetBusActive(bus::kEvent, bus::kOutput, 0, false));
  out->Clear();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  EXPECT_TRUE(out->Events().empty());
}

TEST(DriverCreationContext, ProcessesWithoutBusViews) {
  // Before any setupProcessing: no bus views, so no audio is mapped, but the
  // processor still runs and automation still applies.
  Recorder proc;
  Driver driver(&proc);
  auto ctx = NewContext(8192, 8192, proc.GetParameters());
  driver.Prepare(*ctx);
  HostBlock host;
  auto changes = Changes({{0, {{8, 0.5}}}});
  host.data.inputParameterChanges = changes->AsChanges();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  ASSERT_EQ(proc.calls.size(), 2u);
  EXPECT_TRUE(proc.calls[0].in.empty());
  EXPECT_EQ(proc.calls[1].n, 56);
  EXPECT_EQ(host.outPtrs[0][0], 0.5f);
}

}  // namespace
}  // namespace norvan::process

namespace norvan::process {
namespace {

TEST(DriverPrograms, ProgramChangesSelectProgramsAndSkipTheHook) {
  Recorder proc;
  std::vector<int32_t> applied;
  programs::FactoryProgramList list{0, "Factory Programs", 9, {"One", "Two", "Three"}, 0};
  auto progs = programs::FactoryPrograms::New(list, [&](int32_t i) { applied.push_back(i); }, proc.GetParameters());
  ASSERT_TRUE(progs);
  Driver driver(&proc, progs->get());
  auto ctx = PreparedContext(driver, proc);
  HostBlock host;
  auto changes = Changes({{9, {{10, 1.0}, {20, 0.5}}}, {0, {{10, 0.25}}}});
  host.data.inputParameterChanges = changes->AsChanges();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  EXPECT_EQ(applied, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(proc.GetParameters()->Get(9)->GetPlain(), 1);
  // Only the ordinary parameter reaches the automation hook.
  EXPECT_EQ(proc.automated, (std::vector<std::pair<uint32_t, double>>{{0, 0.25}}));
}

}  // namespace
}  // namespace norvan::process

namespace norvan::process {
namespace {

// A processor that faults in its second call, as a buggy plug-in might.
class Faulty : public Recorder {
 public:
  void ProcessAudio(Context* ctx) override {
    Recorder::ProcessAudio(ctx);
    if (calls.size() == 2 && throwOnce) {
      throwOnce = false;
      throw std::runtime_error("fault");
    }
  }
  bool throwOnce = true;
};

TEST(DriverFault, ContextIsWholeAfterAFaultInAChunk) {
  Faulty proc;
  Driver driver(&proc);
  auto ctx = PreparedContext(driver, proc);
  HostBlock host;
  ProcessContext pc{};
  pc.state = kPlaying;
  pc.projectTimeSamples = 500;
  host.data.processContext = &pc;
  auto changes = Changes({{0, {{16, 0.5}, {32, 0.6}}}});
  host.data.inputParameterChanges = changes->AsChanges();
  // The barrier above the driver catches the fault; the driver must not
  // leave chunk views, a shifted transport or a chunk length behind.
  EXPECT_THROW((void)driver.Process(&host.data, true, ctx.get(), 48000), std::runtime_error);
  EXPECT_EQ(ctx->NumSamples(), 64);
  EXPECT_EQ(ctx->Transport->ProjectTimeSamples, 500);
  ASSERT_EQ(ctx->Input.size(), 2u);
  EXPECT_EQ(ctx->Input[0].size(), 64u);
  proc.calls.clear();
  ASSERT_TRUE(driver.Process(&host.data, true, ctx.get(), 48000));
  ASSERT_EQ(proc.calls.size(), 3u);
  EXPECT_EQ(proc.calls[1].in[0], host.inPtrs[0] + 16);
  EXPECT_EQ(proc.calls[2].n, 32);
}

}  // namespace
}  // namespace norvan::process
