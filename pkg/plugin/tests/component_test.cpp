// Instance life cycle, buses, processing setup and host-call tracing, driven
// through the entry handlers as the C layer calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pkg/base/reclaim.h"
#include "pkg/plugin/registry.h"
#include "pkg/plugin/tests/fake.h"
#include "pkg/plugin/utf16.h"
#include "tools/vst3-host/host_objects.h"

namespace norvan::plugin::testing {
namespace {

// Gives each test one fake instance, created by make() with the configuration the test needs. The
// fake reports what happens to it through stats, while c holds the component reference that
// TearDown releases.
class Instance : public ::testing::Test {
 protected:
  void make(fakeConfig cfg = {}) {
    // Observation is switched on whatever the test passes in, so stats.calls is filled in for
    // every fake made here.
    cfg.observe = true;
    auto cid = registerFake(cfg, &stats);
    c = createFake(cid);
    ASSERT_NE(c.component, nullptr);
  }
  void TearDown() override {
    // Tests that release the component themselves set the pointer to null, which keeps this from
    // releasing it twice.
    if (c.component) c.component->lpVtbl->release(c.component);
  }
  // The lookup guard is a temporary that ends with this statement. The returned reference
  // therefore relies on the component reference held in c and must not be used after the test
  // releases it.
  componentImpl& impl() { return *getComponent(c.id)->component; }
  fakeProcessor& proc() { return *static_cast<fakeProcessor*>(impl().processor()); }

  fakeStats stats;
  created c;
};

TEST_F(Instance, BusQueries) {
  make();
  EXPECT_EQ(ComponentGetBusCount(c.id, kAudio, kInput), 1);  // before initialize: asks the processor
  EXPECT_EQ(ComponentGetBusCount(c.id, kEvent, kOutput), 0);
  // A media type that is neither audio nor event counts as having no buses.
  EXPECT_EQ(ComponentGetBusCount(c.id, 5, kOutput), 0);
  ::BusInfo b;
  // Fills the record with a non-zero pattern, so a field the handler forgot to write would fail
  // the checks below instead of passing as zero.
  std::memset(&b, 0x7f, sizeof b);
  ASSERT_EQ(ComponentGetBusInfo(c.id, kAudio, kOutput, 0, &b), kResultOk);
  EXPECT_EQ(b.mediaType, kAudio);
  EXPECT_EQ(b.direction, kOutput);
  EXPECT_EQ(b.channelCount, 2);
  EXPECT_EQ(controller::takeUTF16(b.name), "Stereo Out");
  EXPECT_EQ(b.busType, kMain);
  EXPECT_EQ(b.flags, static_cast<uint32_t>(kDefaultActive));
  // There is one output bus, so index 1 is the first one past the end.
  EXPECT_EQ(ComponentGetBusInfo(c.id, kAudio, kOutput, 1, &b), kResultFalse);

  SpeakerArrangement arr = 0;
  ASSERT_EQ(AudioGetBusArrangement(c.id, kOutput, 0, &arr), kResultOk);
  EXPECT_EQ(arr, 3u);
  EXPECT_EQ(AudioGetBusArrangement(c.id, kOutput, 1, &arr), kResultFalse);
  EXPECT_EQ(AudioCanProcessSampleSize(c.id, kSample32), kResultOk);
  EXPECT_EQ(AudioCanProcessSampleSize(c.id, kSample64), kResultFalse);
  // Latency and tail differ in the fake, so handlers that mixed them up would be caught.
  EXPECT_EQ(AudioGetLatencySamples(c.id), 7u);
  EXPECT_EQ(AudioGetTailSamples(c.id), 9u);
}

TEST_F(Instance, SetBusArrangements) {
  make();
  // The stereo array has two entries so that the case with two outputs reads real elements and is
  // refused for its count, not for its contents.
  SpeakerArrangement stereo[2] = {3, 3}, mono[1] = {0x80000};
  struct Case {
    SpeakerArrangement* in;
    int32_t nIn;
    SpeakerArrangement* out;
    int32_t nOut;
    tresult want;
  } cases[] = {
      {stereo, 1, stereo, 1, kResultOk},   {stereo, 1, mono, 1, kResultFalse},
      {stereo, 1, stereo, 2, kResultFalse}, {stereo, 0, stereo, 1, kResultFalse},
      {nullptr, 1, stereo, 1, kResultFalse}, {stereo, -1, stereo, 1, kResultFalse},
  };
  // One stereo input with one stereo output is the single accepted case. The others vary one thing
  // each: a mono output, an extra output, no inputs, a null array and a negative count.
  for (const auto& k : cases)
    EXPECT_EQ(AudioSetBusArrangements(c.id, k.in, k.nIn, k.out, k.nOut), k.want) << k.nIn << " " << k.nOut;
}

TEST_F(Instance, ActivateBusNeedsInitializeAndKeepsDefaultFlag) {
  make();
  // Buses cannot be switched before initialize, although the queries in BusQueries already work
  // then.
  EXPECT_EQ(ComponentActivateBus(c.id, kAudio, kInput, 0, 0), kResultFalse);
  ASSERT_EQ(ComponentInitialize(c.id, nullptr), kResultOk);
  // No setupProcessing has run yet, so initialize hands the processor the default rate and block
  // size.
  EXPECT_EQ(proc().lastRate, 48000);
  EXPECT_EQ(proc().lastBlock, 8192);
  EXPECT_EQ(ComponentActivateBus(c.id, kAudio, kInput, 0, 0), kResultOk);
  EXPECT_EQ(ComponentActivateBus(c.id, kAudio, kInput, 3, 0), kResultFalse);
  ::BusInfo b;
  ASSERT_EQ(ComponentGetBusInfo(c.id, kAudio, kInput, 0, &b), kResultOk);
  // The flag tells the host how the bus starts out, so it survives deactivation. The current state
  // is kept on the bus itself and is what Active() returns below.
  EXPECT_EQ(b.flags, static_cast<uint32_t>(kDefaultActive));
  EXPECT_FALSE(impl().processor()->GetBuses()->GetBusInfo(bus::kAudio, bus::kInput, 0)->Active());
}

TEST_F(Instance, InitializeFailureReportsFalse) {
  make({.failInitialize = true});
  EXPECT_EQ(ComponentInitialize(c.id, nullptr), kResultFalse);
  EXPECT_EQ(ComponentActivateBus(c.id, kAudio, kInput, 0, 1), kResultFalse);  // buses never fetched
}

TEST_F(Instance, SetupProcessingBuildsContexts) {
  make();
  {
    // The inner scope lets go of the initial context before the setups below replace it. That
    // context has the default sizes and no buses, as nothing has been set up yet.
    auto first = impl().LoadContext();
    EXPECT_EQ(first->paramChanges.size(), 8192u);
    EXPECT_EQ(first->workBuffer.size(), 8192u);
    EXPECT_EQ(first->Buses, nullptr);
  }
  // The rows depend on their order: 0 and −5 are not usable block sizes, so they keep the 100000
  // set by the row before them. The wanted change capacity follows the block size between 128 and
  // 16384: 64 gives 128, 512 gives 512 and 100000 gives 16384.
  struct Case {
    int32_t block;
    int32_t wantBlock;
    size_t wantChanges;
  } cases[] = {{64, 64, 128}, {100000, 100000, 16384}, {0, 100000, 16384}, {-5, 100000, 16384}, {512, 512, 512}};
  for (const auto& k : cases) {
    ::ProcessSetup s{kRealtime, kSample32, k.block, 44100};
    ASSERT_EQ(AudioSetupProcessing(c.id, &s), kResultOk) << k.block;
    EXPECT_EQ(impl().maxBlockSize(), k.wantBlock);
    EXPECT_EQ(proc().lastBlock, k.wantBlock);
    auto ctx = impl().LoadContext();
    EXPECT_EQ(ctx->paramChanges.size(), k.wantChanges) << k.block;
    // The work buffer, unlike the change list, has no upper limit here and matches the block size
    // even at 100000.
    EXPECT_EQ(ctx->workBuffer.size(), static_cast<size_t>(k.wantBlock));
    ASSERT_NE(ctx->Buses, nullptr);
    EXPECT_EQ(ctx->Buses->InputBuses.size(), 1u);
    EXPECT_EQ(ctx->Buses->OutputBuses[0].BusInfo->Name, "Stereo Out");
    EXPECT_EQ(ctx->params, impl().processor()->GetParameters());
  }
  EXPECT_EQ(impl().SampleRate(), 44100);
  // The fake has no event output bus, as BusQueries shows, so there is none for notes.
  EXPECT_FALSE(impl().noteOutputBus().has_value());
}

TEST_F(Instance, SetupProcessingFailureKeepsContext) {
  make({.failInitialize = true});
  // Kept just to compare addresses later; the guard that protected the context is gone after this
  // line, so the pointer must not be dereferenced.
  process::Context* before = impl().LoadContext().get();
  ::ProcessSetup s{kRealtime, kSample32, 256, 96000};
  EXPECT_EQ(AudioSetupProcessing(c.id, &s), kResultFalse);
  // The same address shows that the refused setup published no new context.
  EXPECT_EQ(impl().LoadContext().get(), before);
  EXPECT_EQ(impl().SampleRate(), 96000);  // already stored before the processor refused
  EXPECT_EQ(impl().maxBlockSize(), 256);
  // Calls the implementation directly, because the entry handler reduces each error to
  // kResultFalse and the text would be lost.
  auto r = impl().SetupProcessing(nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "setup processing: nil process setup");
  const plugin::ProcessSetup small{0, 0, 64, 48000};
  auto r2 = impl().SetupProcessing(&small);
  ASSERT_FALSE(r2.has_value());
  // The prefixes read from the outermost step to the cause, which is the fake's own refusal.
  EXPECT_EQ(r2.error().Text(), "setup processing: initialize processor: initialize refused");
}

TEST_F(Instance, SetActiveResetsCountersWhenDeactivating) {
  make();
  {
    // The counters are set by hand, since no block is processed in this test. The scope ends the
    // hold on the context before the state changes.
    auto ctx = impl().LoadContext();
    ctx->changeCount = 3;
    ctx->coalescedCount = 1;
    ctx->droppedCount = 2;
  }
  ASSERT_EQ(ComponentSetActive(c.id, 1), kResultOk);
  EXPECT_TRUE(impl().active());
  // Activating leaves the counts alone, so the reset checked below must come from deactivating.
  EXPECT_EQ(impl().LoadContext()->changeCount, 3);
  ASSERT_EQ(ComponentSetActive(c.id, 0), kResultOk);
  EXPECT_FALSE(impl().active());
  auto ctx = impl().LoadContext();
  EXPECT_EQ(ctx->changeCount + ctx->coalescedCount + ctx->droppedCount, 0);
}

TEST_F(Instance, SetProcessingFollowsTheProcessor) {
  make({.failSetProcessing = true});
  EXPECT_EQ(AudioSetProcessing(c.id, 1), kResultFalse);
  // The flag follows the processor's answer: a refused start must not leave the instance marked as
  // processing.
  EXPECT_FALSE(impl().Processing());
}

TEST_F(Instance, SetProcessingSetsTheFlag) {
  make();
  ASSERT_EQ(AudioSetProcessing(c.id, 1), kResultOk);
  EXPECT_TRUE(impl().Processing());
  ASSERT_EQ(AudioSetProcessing(c.id, 0), kResultOk);
  EXPECT_FALSE(impl().Processing());
}

// A successful Terminate runs once; a failed one is retried, also by the
// final release.
TEST_F(Instance, TerminateOnce) {
  make();
  EXPECT_EQ(ComponentTerminate(c.id), kResultOk);
  // The second call succeeds without reaching the processor, which is why the count stays at 1.
  EXPECT_EQ(ComponentTerminate(c.id), kResultOk);
  EXPECT_EQ(stats.terminates.load(), 1);
  EXPECT_TRUE(impl().terminated());
  c.component->lpVtbl->release(c.component);
  // Tells TearDown that the reference is already gone.
  c.component = nullptr;
  EXPECT_EQ(stats.terminates.load(), 1);
}

TEST_F(Instance, TerminateRetriedAfterFailure) {
  // Two failures cover both attempts: the explicit call uses the first and the final release the
  // second.
  make({.terminateFailures = 2});
  EXPECT_EQ(ComponentTerminate(c.id), kResultFalse);
  EXPECT_FALSE(impl().terminated());
  // Capturing has to start before the release, because the message is written during it.
  StderrCapture err;
  c.component->lpVtbl->release(c.component);
  c.component = nullptr;
  EXPECT_EQ(err.Take(), "norvan: terminate component on final release: terminate refused\n");
  // The final release tries once more and then gives up, so the count is 2 rather than 3.
  EXPECT_EQ(stats.terminates.load(), 2);
  // A released wrapper is retired rather than freed on the spot, so the destroyed count can be
  // relied on only after the domain has synchronized.
  reclaim::Global().Synchronize();
  EXPECT_EQ(stats.destroyed.load(), 1);
}

// The observer sees exactly these calls, arguments and order; calls the C
// layer answers itself are not observed.
TEST_F(Instance, HostCallTrace) {
  make();
  ::BusInfo b;
  SpeakerArrangement arr[1] = {3};
  SpeakerArrangement got = 0;
  ::ProcessSetup s{kOffline, kSample32, 256, 44100};
  TUID cls;
  c.component->lpVtbl->initialize(c.component, nullptr);
  // Answered by the C layer, as is getRoutingInfo below, so neither has a row in the table.
  c.component->lpVtbl->getControllerClassId(c.component, cls);
  c.component->lpVtbl->setIoMode(c.component, kAdvanced);
  c.component->lpVtbl->getBusCount(c.component, kAudio, kOutput);
  c.component->lpVtbl->getBusInfo(c.component, kEvent, kInput, 2, &b);
  c.component->lpVtbl->activateBus(c.component, kAudio, kInput, 0, 1);
  c.component->lpVtbl->activateBus(c.component, kAudio, kOutput, 0, 0);
  c.component->lpVtbl->getRoutingInfo(c.component, nullptr, nullptr);
  AudioSetBusArrangements(c.id, arr, 1, arr, 1);
  AudioGetBusArrangement(c.id, kOutput, 0, &got);
  AudioCanProcessSampleSize(c.id, kSample64);
  AudioGetLatencySamples(c.id);
  AudioSetupProcessing(c.id, &s);
  ComponentSetActive(c.id, 1);
  AudioSetProcessing(c.id, 1);
  AudioSetProcessing(c.id, 0);
  ComponentSetActive(c.id, 0);
  AudioGetTailSamples(c.id);
  (void)impl().SetupProcessing(nullptr);  // refused before it is observed
  c.component->lpVtbl->terminate(c.component);

  // The fields a, b and d are the three integer arguments and f is the floating-point one. For
  // activateBus the on/off state travels in f, since media type, direction and index fill the
  // integers; for setupProcessing f is the sample rate.
  struct Want {
    const char* method;
    int64_t a, b, d;
    double f;
  } want[] = {
      {"IComponent.initialize", 0, 0, 0, 0},
      {"IComponent.setIoMode", kAdvanced, 0, 0, 0},
      {"IComponent.getBusCount", kAudio, kOutput, 0, 0},
      {"IComponent.getBusInfo", kEvent, kInput, 2, 0},
      {"IComponent.activateBus", kAudio, kInput, 0, 1},
      {"IComponent.activateBus", kAudio, kOutput, 0, 0},
      {"IAudioProcessor.setBusArrangements", 1, 1, 0, 0},
      {"IAudioProcessor.getBusArrangement", kOutput, 0, 0, 0},
      {"IAudioProcessor.canProcessSampleSize", kSample64, 0, 0, 0},
      {"IAudioProcessor.getLatencySamples", 0, 0, 0, 0},
      {"IAudioProcessor.setupProcessing", 256, kOffline, kSample32, 44100},
      {"IComponent.setActive", 1, 0, 0, 0},
      {"IAudioProcessor.setProcessing", 1, 0, 0, 0},
      {"IAudioProcessor.setProcessing", 0, 0, 0, 0},
      {"IComponent.setActive", 0, 0, 0, 0},
      {"IAudioProcessor.getTailSamples", 0, 0, 0, 0},
      {"IComponent.terminate", 0, 0, 0, 0},
  };
  // Has to stop the test on a mismatch, because the loop indexes the recorded calls by the size of
  // the table.
  ASSERT_EQ(stats.calls.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& got_ = stats.calls[i];
    EXPECT_EQ(got_.Method, want[i].method) << i;
    EXPECT_EQ(got_.Int, (std::array<int64_t, 3>{want[i].a, want[i].b, want[i].d})) << want[i].method;
    EXPECT_EQ(got_.Float, want[i].f) << want[i].method;
  }
}

// The controller's calls as the observer sees them through the C object:
// the arguments of each, the state calls seen twice with the component's
// byte count, and the controller's own initialize and terminate not at all.
TEST_F(Instance, ControllerCallTrace) {
  make();
  void* obj = nullptr;
  // The query hands out a reference of its own, which ReleaseOf gives back at the end, apart from
  // the component reference that TearDown releases.
  ASSERT_EQ(c.component->lpVtbl->queryInterface(c.component, IID_IEditController, &obj), kResultOk);
  auto* ec = static_cast<IEditController*>(obj);
  auto handler = vst3host::MakeRef<vst3host::ComponentHandler>();
  ::ParameterInfo info;
  String128 text{};
  ParamValue parsed = 0;
  ec->lpVtbl->initialize(ec, nullptr);
  ec->lpVtbl->setComponentHandler(ec, handler->AsHandler());
  ec->lpVtbl->setComponentHandler(ec, nullptr);
  ec->lpVtbl->getParameterCount(ec);
  // An invalid index is still observed, because the call is reported before the parameter is
  // looked up.
  ec->lpVtbl->getParameterInfo(ec, -1, &info);
  ec->lpVtbl->getParamStringByValue(ec, 3, 0.25, text);
  // Overwrites the text just formatted, so the parse call gets known input.
  controller::putUTF16(text, "0.5");
  ec->lpVtbl->getParamValueByString(ec, 3, text, &parsed);
  ec->lpVtbl->normalizedParamToPlain(ec, 3, 0.75);
  ec->lpVtbl->plainParamToNormalized(ec, 3, 0.6);
  // Out of range on purpose: the observer is expected to see 1.7 here, and the read that follows
  // to return the clamped 1.0.
  ec->lpVtbl->setParamNormalized(ec, 3, 1.7);
  ec->lpVtbl->getParamNormalized(ec, 3);
  auto saved = vst3host::MemoryStream::New();
  ec->lpVtbl->getState(ec, saved->AsStream());
  const auto stateBytes = static_cast<int64_t>(saved->Bytes().size());
  // A byte count of 0 would equal the value recorded when no count is passed, and the setState
  // rows below would then prove nothing.
  ASSERT_GT(stateBytes, 0);
  auto again = vst3host::MemoryStream::New(saved->Bytes());
  ec->lpVtbl->setState(ec, again->AsStream());
  // The first load read the stream to its end, so it must be rewound for the second to find the
  // same bytes.
  again->SetPosition(0);
  ec->lpVtbl->setComponentState(ec, again->AsStream());
  ec->lpVtbl->terminate(ec);
  vst3host::ReleaseOf(ec);

  // Just the first integer varies in these calls; the loop below expects the other two to be 0.
  // For setComponentHandler it is 1 with a handler and 0 for null.
  struct Want {
    const char* method;
    int64_t a;
    double f;
  } want[] = {
      {"IEditController.setComponentHandler", 1, 0},
      {"IEditController.setComponentHandler", 0, 0},
      {"IEditController.getParameterCount", 0, 0},
      {"IEditController.getParameterInfo", -1, 0},
      {"IEditController.getParamStringByValue", 3, 0.25},
      {"IEditController.getParamValueByString", 3, 0},
      {"IEditController.normalizedParamToPlain", 3, 0.75},
      {"IEditController.plainParamToNormalized", 3, 0.6},
      {"IEditController.setParamNormalized", 3, 1.7},
      {"IEditController.getParamNormalized", 3, 1.0},
      {"IEditController.getState", 0, 0},
      {"IComponent.getState", 0, 0},
      {"IEditController.setState", 0, 0},
      {"IComponent.setState", stateBytes, 0},
      {"IEditController.setComponentState", 0, 0},
      {"IComponent.setState", stateBytes, 0},
  };
  ASSERT_EQ(stats.calls.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& got = stats.calls[i];
    EXPECT_EQ(got.Method, want[i].method) << i;
    EXPECT_EQ(got.Int, (std::array<int64_t, 3>{want[i].a, 0, 0})) << i << " " << want[i].method;
    EXPECT_EQ(got.Float, want[i].f) << i << " " << want[i].method;
  }
}

}  // namespace
}  // namespace norvan::plugin::testing
