// The harness against a stand-in module: loading, reference counting and
// the host-ordered life cycle, real process blocks and the report.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tools/vst3-host/module.h"
#include "tools/vst3-host/report.h"

namespace vst3host {
namespace {

// Keeps the stand-in loaded on its own handle, so its counters can be read
// after the harness has exited and closed the module.
class StandinHooks {
 public:
  // Opening a library that is already loaded yields the same copy, so these hooks read the very
  // counters the harness changes. RTLD_LOCAL keeps the symbols reachable through this handle only.
  StandinHooks() : handle_(dlopen(STANDIN_MODULE, RTLD_NOW | RTLD_LOCAL)) {}
  ~StandinHooks() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  int Live() const { return Call<int (*)()>("StandinLiveObjects")(); }
  int Entered() const { return Call<int (*)()>("StandinEntered")(); }
  std::string HostName(void* component) const {
    return Call<const char* (*)(void*)>("StandinHostName")(component);
  }
  double SampleRate(void* component) const { return Call<double (*)(void*)>("StandinSampleRate")(component); }
  void SetFaults(int faults) const { Call<void (*)(int)>("StandinSetFaults")(faults); }

 private:
  // F must match the exported function's real signature, because the cast from dlsym's pointer
  // checks nothing.
  template <class F>
  F Call(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_;
};

const std::array<uint8_t, 16> kStandinCid = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22,
                                             0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44};

// Paths are compared with equivalent, which asks whether both name the same file, so a different
// spelling of the resolved path does not matter.
TEST(ResolveModulePath, BundleDirectoryAndPlainFile) {
  auto fromBundle = ResolveModulePath(STANDIN_BUNDLE);
  ASSERT_TRUE(fromBundle) << fromBundle.error().Text();
  EXPECT_TRUE(std::filesystem::equivalent(*fromBundle, STANDIN_MODULE));

  auto withSlash = ResolveModulePath(std::string(STANDIN_BUNDLE) + "/");
  ASSERT_TRUE(withSlash) << withSlash.error().Text();
  EXPECT_TRUE(std::filesystem::equivalent(*withSlash, STANDIN_MODULE));

  // This leads back to the bundle root although its last component is not the bundle's name.
  auto dotted = ResolveModulePath(std::string(STANDIN_BUNDLE) + "/Contents/x86_64-linux/../..");
  ASSERT_TRUE(dotted) << dotted.error().Text();
  EXPECT_TRUE(std::filesystem::equivalent(*dotted, STANDIN_MODULE));

  // A plain file comes back exactly as it was given, so here the strings themselves are compared.
  auto direct = ResolveModulePath(STANDIN_MODULE);
  ASSERT_TRUE(direct);
  EXPECT_EQ(*direct, STANDIN_MODULE);

  EXPECT_FALSE(ResolveModulePath("/nonexistent/Nothing.vst3"));
  // A directory that is not laid out as a bundle.
  EXPECT_FALSE(ResolveModulePath(std::filesystem::temp_directory_path().string()));
}

TEST(Module, EntryAndExitBracketTheModuleLife) {
  StandinHooks hooks;
  // Taken as a baseline, so the check at the end finds only host objects that this test left
  // behind.
  int64_t hostObjects = HostObjectsAlive();
  {
    auto m = Module::Load(STANDIN_BUNDLE);
    ASSERT_TRUE(m) << m.error().Text();
    EXPECT_EQ(hooks.Entered(), 1);
    auto f = (*m)->GetFactory();
    ASSERT_TRUE(f);
    auto inst = f->CreateInstance(kStandinCid);
    ASSERT_TRUE(inst) << inst.error().Text();
    ASSERT_TRUE(inst->Initialize());
    EXPECT_EQ(hooks.HostName(inst->component().get()), "Norvan Test Host");
    EXPECT_EQ(hooks.Live(), 2);  // factory and instance
    // The module object goes first; the instance and factory keep it loaded.
    m->reset();
    EXPECT_EQ(hooks.Entered(), 1);
  }
  // Leaving the scope destroyed the instance before the factory, and with them went the last hold
  // on the module, so its exit function has run. The counters stay readable because hooks has its
  // own handle.
  EXPECT_EQ(hooks.Entered(), 0);
  EXPECT_EQ(hooks.Live(), 0);
  EXPECT_EQ(HostObjectsAlive(), hostObjects);
}

// Covers two separate stages: a path that leads to no file, and a library that loads but lacks the
// entry functions.
TEST(Module, LoadFailures) {
  auto missing = Module::Load("/nonexistent/Thing.so");
  ASSERT_FALSE(missing);
  // A shared library without the module functions.
  auto noEntry = Module::Load("/lib/x86_64-linux-gnu/libz.so.1");
  ASSERT_FALSE(noEntry);
  EXPECT_NE(noEntry.error().Text().find("missing module function"), std::string::npos) << noEntry.error().Text();
}

TEST(Ptr, CountsFollowCopiesQueriesAndResets) {
  StandinHooks hooks;
  auto m = Module::Load(STANDIN_BUNDLE);
  ASSERT_TRUE(m);
  auto f = (*m)->GetFactory();
  ASSERT_TRUE(f);
  void* obj = nullptr;
  // CreateRaw hands over one reference through obj, and Adopt takes it without adding another, so
  // the count starts at 1.
  ASSERT_EQ(f->CreateRaw(kStandinCid.data(), IID_IComponent, &obj), kResultOk);
  auto comp = Ptr<IComponent>::Adopt(static_cast<IComponent*>(obj));
  {
    Ptr<IComponent> copy = comp;
    // Starts as a value the query should not return, so the check for kResultOk proves that Query
    // stored its result.
    tresult r = kResultFalse;
    Ptr<IAudioProcessor> proc = comp.Query<IAudioProcessor>(&r);
    EXPECT_EQ(r, kResultOk);
    ASSERT_TRUE(proc);
    // With comp, copy and proc holding one reference each, the count is 3; adding one reports 4
    // and giving it back reports 3. The processor interface shares the component's count,
    // otherwise proc would not show up here.
    EXPECT_EQ(AddRefOf(comp.get()), 4u);
    EXPECT_EQ(ReleaseOf(comp.get()), 3u);
    Ptr<IPlugView> none = comp.Query<IPlugView>(&r);
    EXPECT_EQ(r, kNoInterface);
    EXPECT_FALSE(none);
    // A move transfers the reference and leaves the count at 3, so resetting moved reports 2. The
    // end of the scope then releases proc, leaving only comp's reference.
    Ptr<IComponent> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.Reset(), 2u);
  }
  // The factory and the component are two live objects, however many references the component has;
  // once comp drops the last one, only the factory remains.
  EXPECT_EQ(hooks.Live(), 2);
  EXPECT_EQ(comp.Reset(), 0u);
  EXPECT_EQ(hooks.Live(), 1);
}

TEST(Instance, ProcessesRealBuffersWithChangesAndEvents) {
  StandinHooks hooks;
  int64_t hostObjects = HostObjectsAlive();
  {
    auto m = Module::Load(STANDIN_BUNDLE);
    ASSERT_TRUE(m);
    auto f = (*m)->GetFactory();
    auto inst = f->CreateInstance(kStandinCid);
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Initialize());
    ASSERT_TRUE(inst->Start(44100, 64)) << "start";
    EXPECT_EQ(hooks.SampleRate(inst->component().get()), 44100);

    // One input bus and one output bus of two channels each, with 64 samples to match the size
    // given to Start.
    AudioBlock block({2}, {2}, 64);
    // Each channel gets its own slope, so swapped channels would be noticed. Sample 10 is 10 on
    // channel 0 and 20 on channel 1; the gain of 0.5 set below turns them into 5 and 10.
    block.FillInputs([](int c, int i) { return static_cast<float>(c + 1) * static_cast<float>(i); });
    block.InputChanges().Add(7, 0, 0.5);
    block.InputEvents().Add(EventList::NoteOn(3, 0, 60, 0.8f));
    ASSERT_EQ(inst->Process(block.Data(64)), kResultOk);
    EXPECT_FLOAT_EQ(block.Out(0, 0)[10], 5.0f);
    EXPECT_FLOAT_EQ(block.Out(0, 1)[10], 10.0f);
    ASSERT_EQ(block.OutputEvents().Events().size(), 1u);
    EXPECT_EQ(block.OutputEvents().Events()[0].noteOn.pitch, 60);
    ASSERT_EQ(block.OutputChanges().Count(), 1);
    EXPECT_EQ(block.OutputChanges().Queues()[0]->Id(), 7u);
    EXPECT_DOUBLE_EQ(block.OutputChanges().Queues()[0]->Points()[0].value, 0.5);

    // State goes through a host stream both ways.
    auto state = inst->GetState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size(), sizeof(double));
    // Moves the value away from the saved 0.5 first; otherwise a SetState that did nothing would
    // pass the check after it.
    ASSERT_TRUE(inst->SetParamNormalized(7, 0.25) == kResultOk);
    ASSERT_TRUE(inst->SetState(*state));
    EXPECT_DOUBLE_EQ(inst->ParamNormalized(7), 0.5);
    // Close goes back in host order without being asked.
  }
  EXPECT_EQ(hooks.Live(), 0);
  EXPECT_EQ(HostObjectsAlive(), hostObjects);
}

TEST(AudioBlock, EachBlockStartsFromTheRealBuffers) {
  // Two output buses of different width, so a mix-up between the records of bus 0 and bus 1 would
  // show in the channel counts.
  AudioBlock block({2}, {2, 1}, 16);
  ProcessData& d = block.Data(16);
  ASSERT_EQ(d.numOutputs, 2);
  EXPECT_EQ(d.outputs[1].numChannels, 1);
  EXPECT_EQ(d.outputs[0].channelBuffers32[1], block.Out(0, 1));
  // A test models a broken host by bending the records...
  d.outputs[0].channelBuffers32[1] = nullptr;
  d.outputs[0].numChannels = 5;
  d.inputs = nullptr;
  // ...and the next block is whole again.
  ProcessData& next = block.Data(8);
  EXPECT_EQ(next.numSamples, 8);
  EXPECT_EQ(next.outputs[0].numChannels, 2);
  EXPECT_EQ(next.outputs[0].channelBuffers32[1], block.Out(0, 1));
  ASSERT_NE(next.inputs, nullptr);
  EXPECT_EQ(next.inputs[0].channelBuffers32[0], block.In(0, 0));
  EXPECT_EQ(next.inputParameterChanges, block.InputChanges().AsChanges());
  EXPECT_EQ(next.processContext, &block.Context());
}

TEST(Instance, FailedCallsCarryTheirResult) {
  auto m = Module::Load(STANDIN_BUNDLE);
  ASSERT_TRUE(m);
  auto f = (*m)->GetFactory();
  auto inst = f->CreateInstance(kStandinCid);
  ASSERT_TRUE(inst);
  ASSERT_TRUE(inst->Initialize());
  auto again = inst->Initialize();  // the stand-in refuses a second initialize
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "initialize: kResultFalse");
  EXPECT_EQ(CallResult(again.error()), kResultFalse);

  auto bus = inst->GetBusInfo(kAudio, kOutput, 1);
  ASSERT_FALSE(bus);
  EXPECT_EQ(CallResult(bus.error()), kResultFalse);
  // An error that did not come from an interface call carries no result code, and CallResult says
  // so with nullopt.
  EXPECT_EQ(CallResult(norvan::Error::New("other")), std::nullopt);

  auto unknown = f->CreateInstance({});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(CallResult(unknown.error()), kNoInterface);
}

TEST(Instance, ControllerCallsAndComponentHandler) {
  auto m = Module::Load(STANDIN_BUNDLE);
  ASSERT_TRUE(m);
  auto f = (*m)->GetFactory();
  // The test holds the first reference, so the counts below tell whether the plug-in took one of
  // its own and gave it back.
  Ref<ComponentHandler> handler = MakeRef<ComponentHandler>();
  {
    auto inst = f->CreateInstance(kStandinCid);
    ASSERT_TRUE(inst);
    auto params = inst->Parameters();
    ASSERT_TRUE(params);
    ASSERT_EQ(params->size(), 1u);
    EXPECT_EQ((*params)[0].title, "Gain");
    EXPECT_EQ((*params)[0].units, "x");
    // A failed call falls back to a value that differs from the expected one, so it shows up as a
    // mismatch.
    EXPECT_EQ(inst->ParamStringByValue(7, 0.5).value_or(""), "0.50");
    EXPECT_FALSE(inst->ParamStringByValue(8, 0.5));
    EXPECT_DOUBLE_EQ(inst->ParamValueByString(7, "0.75").value_or(-1), 0.75);
    EXPECT_FALSE(inst->ParamValueByString(7, "x"));

    ASSERT_EQ(inst->SetComponentHandler(handler->AsHandler()), kResultOk);
    EXPECT_EQ(handler->RefCount(), 2u);
    ASSERT_EQ(inst->SetParamNormalized(7, 0.3), kResultOk);
    auto calls = handler->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ComponentHandler::Kind::PerformEdit);
    EXPECT_DOUBLE_EQ(calls[0].value, 0.3);
  }
  // Destroying the instance released the plug-in's reference to the handler, leaving the test's
  // own.
  EXPECT_EQ(handler->RefCount(), 1u);
}

TEST(Report, DescribesWhatAHostSees) {
  std::ostringstream out;
  auto r = WriteReport(out, STANDIN_BUNDLE);
  ASSERT_TRUE(r) << r.error().Text();
  const std::string text = out.str();
  // Each text only has to occur somewhere in the report, so the order of sections is not checked.
  // The entry with a line break also requires bus 0 to follow its heading directly.
  for (const char* want : {
           "factory: vendor \"Stand-in Vendor\" url \"https://example.invalid\" email \"\" flags 16",
           "classes: 1",
           "interfaces: IAudioProcessor yes, IEditController yes, IUnitInfo no, IMidiMapping no",
           "audio output buses: 1\n    bus 0: \"Out\" channels 2 type main flags 1 arrangement 0x3",
           "event input buses: 0",
           "sample size 32: kResultOk, 64: kResultFalse",
           "parameter 0: id 7 title \"Gain\" short \"G\" units \"x\" steps 0 default 1 unit 0 flags 1 (automate)",
           "text: default \"1.00\", 0 \"0.00\", 0.5 \"0.50\", 1 \"1.00\"",
           "setBusArrangements as reported: kResultOk",
           "process 512 samples: kResultOk",
           "getState: 8 bytes",
           "createView(\"editor\"): null",
       }) {
    EXPECT_NE(text.find(want), std::string::npos) << "missing: " << want << "\n" << text;
  }
}

// A broken module is described as far as a host gets with it, without
// crashing, and the report then fails with the step a host needs.
TEST(Report, ABrokenModuleIsReportedAndFails) {
  struct Case {
    int faults;  // the stand-in's fault bits
    std::string line, error;
  };
  // The first two cases give channel counts below and above the possible range, which must be
  // refused before a block is built, hence "not run". The third stops at initialize, and in the
  // last the process call itself fails. In the third line the first "initialize" is the report's
  // label and the second belongs to the error text.
  const std::vector<Case> cases = {
      {1, "process: not run: audio output bus 0 reports -1 channels (0 to 64 is possible)",
       "class 0 \"Stand-in\": process: audio output bus 0 reports -1 channels"},
      {2, "process: not run: audio input bus 0 reports 2147483647 channels (0 to 64 is possible)",
       "class 0 \"Stand-in\": process: audio input bus 0 reports 2147483647 channels"},
      {4, "initialize: initialize: kResultFalse", "class 0 \"Stand-in\": initialize: initialize: kResultFalse"},
      {8, "process 512 samples: kInternalError", "class 0 \"Stand-in\": process: kInternalError"},
  };
  StandinHooks hooks;
  for (const Case& c : cases) {
    hooks.SetFaults(c.faults);
    std::ostringstream out;
    auto r = WriteReport(out, STANDIN_BUNDLE);
    // Cleared before any assertion, since a failing ASSERT leaves the test at once and would skip
    // a later reset.
    hooks.SetFaults(0);
    const std::string text = out.str();
    // The indent and the line break make this match a whole line of the report, not just a part of
    // one.
    EXPECT_NE(text.find("  " + c.line + "\n"), std::string::npos) << c.faults << "\n" << text;
    ASSERT_FALSE(r) << c.faults;
    // With a start position of 0, rfind matches only at the beginning, so the error may go on
    // after the expected text, as the channel cases do with the possible range.
    EXPECT_EQ(r.error().Text().rfind(c.error, 0), 0u) << c.faults << ": " << r.error().Text();
    // Whatever failed, the instance was released.
    EXPECT_EQ(hooks.Live(), 0) << c.faults;
  }
}

}  // namespace
}  // namespace vst3host
