// The Thrumbo bundle as a host sees it: module exports and dependencies,
// the factory and its class, instance creation and reference counting,
// buses, sample sizes and the set-up life cycle. Everything goes through
// the module functions; no framework code is linked.
#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/bundle_util.h"
#include "tests/support/alloc/alloc_counter.h"
#include "tests/support/bundle/bundle_fixture.h"
#include "tests/support/host/stderr_capture.h"
#include "tools/vst3-host/module.h"
#include "tools/vst3-host/text.h"

namespace {

using testsupport::alloc::HeapInUse;
using integration::RunCommand;
using testsupport::StderrCapture;
using vst3host::AudioBlock;
using vst3host::Factory;
using vst3host::Instance;
using vst3host::Module;
using vst3host::Ptr;

// The plug-in's reverse-domain identifier, from which its class ID is
// derived; a project saved with Thrumbo finds it again only while both stay
// the same.
constexpr char kThrumboId[] = "com.kelvane.thrumbo";
constexpr std::array<uint8_t, 16> kThrumboCid = {0x61, 0x8B, 0xA1, 0x61, 0x52, 0xEE, 0x42, 0x9E,
                                                 0xAC, 0x2C, 0xBB, 0x72, 0xCA, 0x7D, 0xF7, 0x10};

class ThrumboBundle : public testsupport::ThrumboBundleTest {
 protected:
  Instance NewInstance() { return NewInstanceOf(kThrumboCid, false); }
};

// ---- The shared library itself

std::set<std::string> DynamicSymbols(const std::string& nmOutput) {
  std::set<std::string> names;
  std::istringstream in(nmOutput);
  std::string line;
  while (std::getline(in, line)) {
    // "<address> <type> <name>"
    auto last = line.find_last_of(' ');
    if (last != std::string::npos) names.insert(line.substr(last + 1));
  }
  return names;
}

TEST(ThrumboModule, ExportsExactlyTheThreeModuleFunctions) {
  auto nm = RunCommand(std::string(NM_PROGRAM) + " -D --defined-only " THRUMBO_MODULE);
  ASSERT_EQ(nm.status, 0) << nm.output;
  EXPECT_EQ(DynamicSymbols(nm.output), (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}))
      << nm.output;
}

TEST(ThrumboModule, NeedsNoCxxRuntimeLibraries) {
  // The module's own needs, from its dynamic section.
  auto needed = RunCommand(std::string(READELF_PROGRAM) + " -d " THRUMBO_MODULE);
  ASSERT_EQ(needed.status, 0) << needed.output;
  ASSERT_NE(needed.output.find("(NEEDED)"), std::string::npos) << needed.output;
  EXPECT_EQ(needed.output.find("libstdc++"), std::string::npos) << needed.output;
  EXPECT_EQ(needed.output.find("libgcc_s"), std::string::npos) << needed.output;

  // And everything it pulls in. A sanitizer runtime needs the C++ runtime
  // itself, so this part only holds for a plain build.
  if (integration::kSanitized) GTEST_SKIP() << "the sanitizer runtime links libstdc++";
  auto ldd = RunCommand(std::string(LDD_PROGRAM) + " " THRUMBO_MODULE);
  ASSERT_EQ(ldd.status, 0) << ldd.output;
  EXPECT_EQ(ldd.output.find("libstdc++"), std::string::npos) << ldd.output;
  EXPECT_EQ(ldd.output.find("libgcc_s"), std::string::npos) << ldd.output;
}

TEST(ThrumboModule, EntryAndExitReportSuccess) {
  auto m = Module::Load(THRUMBO_MODULE, {.callEntry = false});
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_TRUE((*m)->Entry());
  EXPECT_TRUE((*m)->Entry());  // a second entry is harmless
  EXPECT_TRUE((*m)->Exit());
}

// ModuleEntry and ModuleExit are bookkeeping: the factory is handed out
// before any entry and lives on after an exit for as long as it is held.
TEST(ThrumboModule, FactoryLifeFollowsItsCountNotEntryAndExit) {
  auto m = Module::Load(THRUMBO_MODULE, {.callEntry = false});
  ASSERT_TRUE(m) << m.error().Text();
  IPluginFactory* f = (*m)->RawGetPluginFactory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lpVtbl->countClasses(f), 1);
  EXPECT_TRUE((*m)->Entry());
  EXPECT_TRUE((*m)->Exit());
  IPluginFactory* again = (*m)->RawGetPluginFactory();
  EXPECT_EQ(again, f);
  EXPECT_EQ(vst3host::ReleaseOf(again), 1u);
  void* obj = nullptr;
  ASSERT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(kThrumboCid.data()), IID_IComponent, &obj),
            kResultOk);
  EXPECT_EQ(vst3host::ReleaseOf(obj), 0u);
  EXPECT_EQ(vst3host::ReleaseOf(f), 0u);
}

// ---- Factory

TEST_F(ThrumboBundle, FactoryIsSharedAndRebuiltAfterLastRelease) {
  // Drop the fixture's reference so the counts below are the only ones.
  factory_.reset();
  IPluginFactory* a = module_->RawGetPluginFactory();
  IPluginFactory* b = module_->RawGetPluginFactory();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a, b);
  EXPECT_EQ(vst3host::AddRefOf(a), 3u);  // two GetPluginFactory references, plus this one
  EXPECT_EQ(vst3host::ReleaseOf(a), 2u);
  EXPECT_EQ(vst3host::ReleaseOf(b), 1u);
  EXPECT_EQ(vst3host::ReleaseOf(a), 0u);

  IPluginFactory* c = module_->RawGetPluginFactory();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vst3host::AddRefOf(c), 2u);  // a fresh factory starts at 1
  EXPECT_EQ(vst3host::ReleaseOf(c), 1u);
  // The new factory works.
  EXPECT_EQ(c->lpVtbl->countClasses(c), 1);
  EXPECT_EQ(vst3host::ReleaseOf(c), 0u);
}

TEST_F(ThrumboBundle, FactoryAnswersItsOwnInterfacesOnly) {
  IPluginFactory* f = factory().get();
  struct Case {
    const char* name;
    const char* iid;
    tresult want;
  };
  const Case cases[] = {
      {"FUnknown", IID_FUnknown, kResultOk},
      {"IPluginFactory", IID_IPluginFactory, kResultOk},
      {"IPluginFactory2", IID_IPluginFactory2, kNoInterface},
      {"IComponent", IID_IComponent, kNoInterface},
  };
  for (const Case& c : cases) {
    void* obj = reinterpret_cast<void*>(1);
    tresult r = f->lpVtbl->queryInterface(f, c.iid, &obj);
    EXPECT_EQ(r, c.want) << c.name;
    if (r == kResultOk) {
      EXPECT_EQ(obj, f) << c.name;
      vst3host::ReleaseOf(obj);
    } else {
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
  void* obj = nullptr;
  EXPECT_EQ(f->lpVtbl->queryInterface(f, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, IID_FUnknown, nullptr), kInvalidArgument);
}

bool AllBytesAre(const void* p, size_t n, uint8_t v) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [v](uint8_t x) { return x == v; });
}

TEST_F(ThrumboBundle, FactoryInfoNamesTheVendor) {
  IPluginFactory* f = factory().get();
  PFactoryInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(f->lpVtbl->getFactoryInfo(f, &info), kResultOk);
  EXPECT_STREQ(info.vendor, "Kelvane Project");
  // The rest of every field is zero, not left as it was.
  const size_t used = std::strlen("Kelvane Project");
  EXPECT_TRUE(AllBytesAre(info.vendor + used, sizeof info.vendor - used, 0));
  EXPECT_TRUE(AllBytesAre(info.url, sizeof info.url, 0));
  EXPECT_TRUE(AllBytesAre(info.email, sizeof info.email, 0));
  EXPECT_EQ(info.flags, 16);  // kUnicode
  EXPECT_EQ(f->lpVtbl->getFactoryInfo(f, nullptr), kInvalidArgument);
}

TEST_F(ThrumboBundle, ClassInfoOutOfRangeIsRefusedAndZeroed) {
  IPluginFactory* f = factory().get();
  ASSERT_EQ(f->lpVtbl->countClasses(f), 1);
  for (int32_t index : {-1, 1, 2, INT32_MAX, INT32_MIN}) {
    PClassInfo info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(f->lpVtbl->getClassInfo(f, index, &info), kResultFalse) << index;
    EXPECT_TRUE(AllBytesAre(&info, sizeof info, 0)) << index;
  }
  EXPECT_EQ(f->lpVtbl->getClassInfo(f, 0, nullptr), kInvalidArgument);
}

// Class ID derivation, computed here independently of the module.
std::array<uint8_t, 16> ExpectedCid(const char* id) {
  std::array<uint8_t, 16> d{};
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, std::strlen(id), reinterpret_cast<const uint8_t*>(id));
  md5_digest(&ctx, d.size(), d.data());
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x40);
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  return d;
}

TEST_F(ThrumboBundle, TheOneClassAndItsPinnedId) {
  IPluginFactory* f = factory().get();
  PClassInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &info), kResultOk);
  EXPECT_STREQ(info.name, "Thrumbo");
  EXPECT_TRUE(AllBytesAre(info.name + 7, sizeof info.name - 7, 0));
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_TRUE(AllBytesAre(info.category + 18, sizeof info.category - 18, 0));
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);  // kManyInstances

  std::array<uint8_t, 16> cid{};
  std::memcpy(cid.data(), info.cid, 16);
  EXPECT_EQ(vst3host::Hex(cid.data(), 16), vst3host::Hex(ExpectedCid(kThrumboId).data(), 16));
  // The literal bytes: a change to the identifier or to the derivation
  // would orphan every saved project.
  EXPECT_EQ(vst3host::Hex(cid.data(), 16), vst3host::Hex(kThrumboCid.data(), 16));
  EXPECT_EQ(cid[6] >> 4, 4);
  EXPECT_EQ(cid[8] >> 6, 2);
}

// ---- Instances

TEST_F(ThrumboBundle, CreateInstanceAnswersExactlyTheComponentInterfaces) {
  struct Case {
    const char* name;
    const char* iid;
    tresult want;
  };
  const Case cases[] = {
      {"FUnknown", IID_FUnknown, kResultOk},
      {"IPluginBase", IID_IPluginBase, kResultOk},
      {"IComponent", IID_IComponent, kResultOk},
      {"IAudioProcessor", IID_IAudioProcessor, kResultOk},
      {"IEditController", IID_IEditController, kResultOk},
      {"IUnitInfo", IID_IUnitInfo, kResultOk},  // Thrumbo has factory programs
      {"IMidiMapping", IID_IMidiMapping, kNoInterface},
      {"IPlugView", IID_IPlugView, kNoInterface},
      {"IPluginFactory", IID_IPluginFactory, kNoInterface},
      {"IBStream", IID_IBStream, kNoInterface},
  };
  for (const Case& c : cases) {
    void* obj = reinterpret_cast<void*>(1);
    tresult r = factory().CreateRaw(kThrumboCid.data(), c.iid, &obj);
    EXPECT_EQ(r, c.want) << c.name;
    if (r == kResultOk) {
      ASSERT_NE(obj, nullptr) << c.name;
      // The host holds exactly one reference.
      EXPECT_EQ(vst3host::ReleaseOf(obj), 0u) << c.name;
    } else {
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
}

TEST_F(ThrumboBundle, CreateInstanceArgumentChecks) {
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory().CreateRaw(kThrumboCid.data(), nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory().CreateRaw(nullptr, IID_IComponent, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory().CreateRaw(kThrumboCid.data(), IID_IComponent, nullptr), kInvalidArgument);

  std::array<uint8_t, 16> other = kThrumboCid;
  other[15] ^= 1;
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory().CreateRaw(other.data(), IID_IComponent, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

// A refused interface must not leave an instance behind. Counted against
// the heap cost of instances created and released properly, which also
// covers the registry's own growth per id.
TEST_F(ThrumboBundle, RefusedInterfaceLeavesNoLiveInstance) {
  if (integration::kSanitized) GTEST_SKIP() << "the sanitizer's allocator does not report heap use";
  constexpr int kRounds = 200;
  auto growth = [&](const char* iid) {
    // Warm up once so first-use allocations do not count.
    void* obj = nullptr;
    if (factory().CreateRaw(kThrumboCid.data(), iid, &obj) == kResultOk) vst3host::ReleaseOf(obj);
    size_t before = HeapInUse();
    for (int i = 0; i < kRounds; ++i) {
      obj = nullptr;
      if (factory().CreateRaw(kThrumboCid.data(), iid, &obj) == kResultOk) vst3host::ReleaseOf(obj);
    }
    size_t after = HeapInUse();
    return after > before ? after - before : 0;
  };
  size_t proper = growth(IID_IComponent);
  size_t refused = growth(IID_IPlugView);
  // One leaked instance per round would be far more than a few bytes each.
  EXPECT_LE(refused, proper + 64 * kRounds) << "proper " << proper << " refused " << refused;
}

TEST_F(ThrumboBundle, OneCountForAllInterfacesFreedOnTheLastRelease) {
  // Every order of releasing the three pointers.
  std::vector<int> order = {0, 1, 2};
  do {
    void* obj = nullptr;
    ASSERT_EQ(factory().CreateRaw(kThrumboCid.data(), IID_IComponent, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    void* ptrs[3] = {component, nullptr, nullptr};
    ASSERT_EQ(component->lpVtbl->queryInterface(component, IID_IAudioProcessor, &ptrs[1]), kResultOk);
    ASSERT_EQ(component->lpVtbl->queryInterface(component, IID_IEditController, &ptrs[2]), kResultOk);
    EXPECT_NE(ptrs[1], ptrs[0]);
    EXPECT_NE(ptrs[2], ptrs[0]);
    // Each sub-object leads back to the same component.
    void* back = nullptr;
    ASSERT_EQ(vst3host::AsUnknown(ptrs[2])->lpVtbl->queryInterface(ptrs[2], IID_IComponent, &back), kResultOk);
    EXPECT_EQ(back, ptrs[0]);
    EXPECT_EQ(vst3host::ReleaseOf(back), 3u);
    EXPECT_EQ(vst3host::AddRefOf(ptrs[1]), 4u);
    EXPECT_EQ(vst3host::ReleaseOf(ptrs[2]), 3u);

    uint32_t expect = 2;
    for (int i : order) {
      EXPECT_EQ(vst3host::ReleaseOf(ptrs[i]), expect) << "order " << order[0] << order[1] << order[2];
      --expect;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ThrumboBundle, BusesAndTheirArrangements) {
  Instance inst = NewInstance();
  ASSERT_TRUE(inst.Initialize());
  EXPECT_EQ(inst.BusCount(kAudio, kInput), 1);
  EXPECT_EQ(inst.BusCount(kAudio, kOutput), 1);
  EXPECT_EQ(inst.BusCount(kEvent, kInput), 0);
  EXPECT_EQ(inst.BusCount(kEvent, kOutput), 0);
  EXPECT_EQ(inst.BusCount(2, kInput), 0);

  struct Case {
    BusDirection dir;
    const char* name;
  };
  for (Case c : {Case{kInput, "Stereo In"}, Case{kOutput, "Stereo Out"}}) {
    auto bus = inst.GetBusInfo(kAudio, c.dir, 0);
    ASSERT_TRUE(bus) << bus.error().Text();
    EXPECT_EQ(bus->mediaType, kAudio);
    EXPECT_EQ(bus->direction, c.dir);
    EXPECT_EQ(bus->channelCount, 2);
    EXPECT_EQ(bus->name, c.name);
    EXPECT_EQ(bus->busType, kMain);
    EXPECT_EQ(bus->flags, static_cast<uint32_t>(kDefaultActive));
    auto arr = inst.GetBusArrangement(c.dir, 0);
    ASSERT_TRUE(arr) << arr.error().Text();
    EXPECT_EQ(*arr, kSpeakerArrStereo);

    EXPECT_EQ(vst3host::CallResult(inst.GetBusInfo(kAudio, c.dir, 1).error()), kResultFalse);
    EXPECT_EQ(vst3host::CallResult(inst.GetBusInfo(kEvent, c.dir, 0).error()), kResultFalse);
    EXPECT_EQ(vst3host::CallResult(inst.GetBusArrangement(c.dir, 1).error()), kResultFalse);
    EXPECT_EQ(vst3host::CallResult(inst.GetBusArrangement(c.dir, -1).error()), kResultFalse);
  }
  // A null record for a bus that exists is a fault: the barrier answers
  // kResultFalse and writes exactly one panic line naming the handler.
  struct NullCase {
    const char* label;
    tresult got;
  };
  StderrCapture err;
  const NullCase nulls[] = {
      {"ComponentGetBusInfo",
       inst.component().vt()->getBusInfo(inst.component().get(), kAudio, kOutput, 0, nullptr)},
      {"AudioGetBusArrangement",
       inst.processor().vt()->getBusArrangement(inst.processor().get(), kOutput, 0, nullptr)},
  };
  const std::string log = err.Text();
  for (const NullCase& n : nulls) {
    EXPECT_EQ(n.got, kResultFalse) << n.label;
    const std::string line = std::string("norvan: panic in ") + n.label +
                             ": invalid memory address or nil pointer dereference\n";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged twice\n" << log;
    }
  }
  EXPECT_EQ(inst.BusCount(kAudio, kOutput), 1);  // and the instance carries on
}

TEST_F(ThrumboBundle, OnlyTheOwnArrangementIsAccepted) {
  Instance inst = NewInstance();
  ASSERT_TRUE(inst.Initialize());
  struct Case {
    const char* what;
    std::vector<SpeakerArrangement> in, out;
    tresult want;
  };
  const Case cases[] = {
      {"stereo in, stereo out", {kSpeakerArrStereo}, {kSpeakerArrStereo}, kResultOk},
      {"mono out", {kSpeakerArrStereo}, {kSpeakerArrMono}, kResultFalse},
      {"mono in", {kSpeakerArrMono}, {kSpeakerArrStereo}, kResultFalse},
      {"two outputs", {kSpeakerArrStereo}, {kSpeakerArrStereo, kSpeakerArrStereo}, kResultFalse},
      {"no input", {}, {kSpeakerArrStereo}, kResultFalse},
      {"nothing", {}, {}, kResultFalse},
      {"5.1 out", {kSpeakerArrStereo}, {kSpeakerArr51}, kResultFalse},
  };
  for (const Case& c : cases) EXPECT_EQ(inst.SetBusArrangements(c.in, c.out), c.want) << c.what;

  // Bad counts and pointers from the host.
  IAudioProcessor* p = inst.processor().get();
  SpeakerArrangement stereo = kSpeakerArrStereo;
  EXPECT_EQ(p->lpVtbl->setBusArrangements(p, &stereo, -1, &stereo, 1), kResultFalse);
  EXPECT_EQ(p->lpVtbl->setBusArrangements(p, nullptr, 1, &stereo, 1), kResultFalse);
  EXPECT_EQ(p->lpVtbl->setBusArrangements(p, &stereo, 1, nullptr, 1), kResultFalse);
  // Nothing was changed by the refusals.
  EXPECT_EQ(inst.GetBusArrangement(kOutput, 0).value_or(0), kSpeakerArrStereo);
}

TEST_F(ThrumboBundle, BusActivationNeedsInitialize) {
  Instance inst = NewInstance();
  EXPECT_EQ(inst.ActivateBus(kAudio, kInput, 0, false), kResultFalse);
  ASSERT_TRUE(inst.Initialize());
  EXPECT_EQ(inst.ActivateBus(kAudio, kInput, 0, false), kResultOk);
  EXPECT_EQ(inst.ActivateBus(kAudio, kInput, 1, true), kResultFalse);
  EXPECT_EQ(inst.ActivateBus(kEvent, kInput, 0, true), kResultFalse);
  // The flag reports the default, not the current state.
  auto bus = inst.GetBusInfo(kAudio, kInput, 0);
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->flags, static_cast<uint32_t>(kDefaultActive));
}

TEST_F(ThrumboBundle, OnlyThirtyTwoBitSamples) {
  Instance inst = NewInstance();
  ASSERT_TRUE(inst.Initialize());
  EXPECT_EQ(inst.CanProcessSampleSize(kSample32), kResultOk);
  EXPECT_EQ(inst.CanProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(inst.CanProcessSampleSize(2), kResultFalse);
  EXPECT_EQ(inst.CanProcessSampleSize(-1), kResultFalse);
  EXPECT_EQ(inst.LatencySamples(), 0u);
  EXPECT_EQ(inst.TailSamples(), 0u);
}

TEST_F(ThrumboBundle, HostOrderedLifeCycleRunsQuietly) {
  StderrCapture err;
  {
    Instance inst = NewInstance();
    ASSERT_TRUE(inst.Initialize());
    IComponent* c = inst.component().get();
    EXPECT_EQ(c->lpVtbl->setIoMode(c, kSimple), kResultOk);
    TUID controller;
    EXPECT_EQ(c->lpVtbl->getControllerClassId(c, controller), kNotImplemented);
    RoutingInfo in{}, out{};
    EXPECT_EQ(c->lpVtbl->getRoutingInfo(c, &in, &out), kNotImplemented);
    EXPECT_EQ(inst.SetBusArrangements({kSpeakerArrStereo}, {kSpeakerArrStereo}), kResultOk);
    ASSERT_TRUE(inst.SetupProcessing(48000, 256));
    ASSERT_TRUE(inst.SetActive(true));

    // Before setProcessing(true) a block does nothing: the host's output
    // buffers stay as they were.
    AudioBlock block({2}, {2}, 256);
    block.FillInputs([](int, int i) { return 0.25f * static_cast<float>(i % 4); });
    block.FillOutputs(7.0f);
    ASSERT_EQ(inst.Process(block.Data(256)), kResultOk);
    EXPECT_EQ(block.Out(0, 0)[0], 7.0f);
    EXPECT_EQ(block.Out(0, 1)[255], 7.0f);

    ASSERT_TRUE(inst.SetProcessing(true));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(inst.Process(block.Data(256)), kResultOk);
    // The block was processed: the output buffers were written.
    EXPECT_NE(block.Out(0, 0)[0], 7.0f);

    ASSERT_TRUE(inst.SetProcessing(false));
    ASSERT_TRUE(inst.SetActive(false));
    ASSERT_TRUE(inst.Terminate());
    // A second terminate, and the final release after it, are harmless.
    ASSERT_TRUE(inst.Terminate());
  }
  // Nothing was logged: no fault, no failed terminate on the final release.
  EXPECT_EQ(err.Text(), "");
}

TEST_F(ThrumboBundle, FinalReleaseTerminatesAnInstanceTheHostLeftRunning) {
  StderrCapture err;
  void* obj = nullptr;
  ASSERT_EQ(factory().CreateRaw(kThrumboCid.data(), IID_IComponent, &obj), kResultOk);
  auto component = Ptr<IComponent>::Adopt(static_cast<IComponent*>(obj));
  auto processor = component.Query<IAudioProcessor>();
  ASSERT_TRUE(processor);
  ASSERT_EQ(component.vt()->initialize(component.get(), nullptr), kResultOk);  // the context is optional
  ProcessSetup setup{kRealtime, kSample32, 128, 44100};
  ASSERT_EQ(processor.vt()->setupProcessing(processor.get(), &setup), kResultOk);
  ASSERT_EQ(component.vt()->setActive(component.get(), 1), kResultOk);
  ASSERT_EQ(processor.vt()->setProcessing(processor.get(), 1), kResultOk);
  // No setProcessing(false), setActive(false) or terminate.
  EXPECT_EQ(processor.Reset(), 1u);
  EXPECT_EQ(component.Reset(), 0u);
  EXPECT_EQ(err.Text(), "");
}

TEST_F(ThrumboBundle, SetupProcessingRefusesANullRecordAndStaysUsable) {
  Instance inst = NewInstance();
  ASSERT_TRUE(inst.Initialize());
  IAudioProcessor* p = inst.processor().get();
  {
    StderrCapture err;
    EXPECT_EQ(p->lpVtbl->setupProcessing(p, nullptr), kResultFalse);
    // Caught by the fault barrier and logged, never passed on to the host.
    EXPECT_EQ(err.Text().rfind("norvan: panic in AudioSetupProcessing: ", 0), 0u) << err.Text();
  }
  EXPECT_TRUE(inst.Start(48000, 64));
  AudioBlock block({2}, {2}, 64);
  EXPECT_EQ(inst.Process(block.Data(64)), kResultOk);
}

// Hosts do not always keep the documented order. Each sequence below runs on
// a fresh instance straight through the interfaces: every call has its
// defined result, nothing is logged, and the instance still processes audio
// after a proper start.
TEST_F(ThrumboBundle, CallsOutOfHostOrderHaveDefinedResults) {
  struct Step {
    const char* what;
    tresult (*call)(IComponent*, IAudioProcessor*, AudioBlock&);
    tresult want;
  };
  constexpr int kBlock = 256;
  const auto initialize = [](IComponent* c, IAudioProcessor*, AudioBlock&) {
    return c->lpVtbl->initialize(c, nullptr);
  };
  const auto terminate = [](IComponent* c, IAudioProcessor*, AudioBlock&) { return c->lpVtbl->terminate(c); };
  const auto setup = [](IComponent*, IAudioProcessor* p, AudioBlock&) {
    ProcessSetup s{kRealtime, kSample32, kBlock, 44100};
    return p->lpVtbl->setupProcessing(p, &s);
  };
  const auto activate = [](IComponent* c, IAudioProcessor*, AudioBlock&) { return c->lpVtbl->setActive(c, 1); };
  const auto deactivate = [](IComponent* c, IAudioProcessor*, AudioBlock&) { return c->lpVtbl->setActive(c, 0); };
  const auto start = [](IComponent*, IAudioProcessor* p, AudioBlock&) { return p->lpVtbl->setProcessing(p, 1); };
  const auto stop = [](IComponent*, IAudioProcessor* p, AudioBlock&) { return p->lpVtbl->setProcessing(p, 0); };
  const auto process = [](IComponent*, IAudioProcessor* p, AudioBlock& b) {
    return p->lpVtbl->process(p, &b.Data(kBlock));
  };
  // A processed block overwrites the host's prefilled output.
  const auto renders = [](IComponent*, IAudioProcessor* p, AudioBlock& b) -> tresult {
    b.FillOutputs(7.0f);
    const tresult r = p->lpVtbl->process(p, &b.Data(kBlock));
    return r == kResultOk && b.Out(0, 0)[0] != 7.0f ? kResultOk : kResultFalse;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"set up and render without initialize",
       {{"setupProcessing", setup, kResultOk},
        {"setActive(true)", activate, kResultOk},
        {"setProcessing(true)", start, kResultOk},
        {"process", renders, kResultOk}}},
      {"process before any set-up",
       {{"initialize", initialize, kResultOk},
        {"setProcessing(true)", start, kResultOk},
        {"process", process, kResultOk},
        {"setProcessing(false)", stop, kResultOk}}},
      {"stop and deactivate what never started",
       {{"setProcessing(false)", stop, kResultOk},
        {"setActive(false)", deactivate, kResultOk},
        {"setActive(false) again", deactivate, kResultOk}}},
      {"terminate first, then the whole life cycle",
       {{"terminate", terminate, kResultOk},
        {"initialize", initialize, kResultOk},
        {"initialize again", initialize, kResultOk},
        {"setupProcessing", setup, kResultOk},
        {"setProcessing(true) before setActive", start, kResultOk},
        {"process", renders, kResultOk},
        {"terminate while processing", terminate, kResultOk},
        {"terminate again", terminate, kResultOk}}},
      {"set up again while processing",
       {{"initialize", initialize, kResultOk},
        {"setupProcessing", setup, kResultOk},
        {"setActive(true)", activate, kResultOk},
        {"setProcessing(true)", start, kResultOk},
        {"process", renders, kResultOk},
        {"setupProcessing while processing", setup, kResultOk},
        {"process on the new set-up", renders, kResultOk}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture err;
    {
      Instance inst = NewInstance();
      IComponent* comp = inst.component().get();
      IAudioProcessor* proc = inst.processor().get();
      AudioBlock block({2}, {2}, kBlock);
      block.FillInputs([](int, int i) { return 0.25f * static_cast<float>(i % 4); });
      for (const Step& s : c.steps) EXPECT_EQ(s.call(comp, proc, block), s.want) << s.what;
      // Still usable after whatever came before.
      ASSERT_TRUE(inst.Start(48000, kBlock));
      EXPECT_EQ(renders(comp, proc, block), kResultOk) << "after a proper start";
    }
    EXPECT_EQ(err.Text(), "");
  }
}

TEST_F(ThrumboBundle, InstancesAreIndependent) {
  Instance a = NewInstance();
  Instance b = NewInstance();
  ASSERT_TRUE(a.Initialize());
  ASSERT_TRUE(b.Initialize());
  EXPECT_NE(a.component().get(), b.component().get());
  a.Close();
  // The other instance is untouched by the first one's release.
  EXPECT_EQ(b.BusCount(kAudio, kOutput), 1);
  EXPECT_TRUE(b.Start(48000, 128));
}

}  // namespace
