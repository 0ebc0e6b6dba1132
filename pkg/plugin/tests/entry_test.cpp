// Entry handlers behind the C objects: missing instances, the fault barrier,
// the shared reference count and instance creation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "pkg/base/reclaim.h"
#include "pkg/plugin/utf16.h"
#include "pkg/plugin/guard.h"
#include "pkg/plugin/registry.h"
#include "pkg/plugin/tests/fake.h"

namespace norvan::plugin::testing {
namespace {

// What each instance handler answers: for a missing instance, and for a
// fault caught while a processor whose every hook throws serves it (empty
// where that processor cannot make the handler fault).
struct handlerCase {
  // Also the name expected in the log line, so it must match what the handler passes to the fault
  // barrier.
  const char* label;
  // A double holds result codes, counts and parameter values alike, so one table serves handlers
  // of different return types. A plain function pointer is enough because the lambdas capture
  // nothing.
  double (*call)(NorvanInstanceID);
  double missing;
  std::optional<double> fault;
};

// The records are static because the lambdas, having no captures, can still name statics. The rows
// share them, and handlers may write into them, so no row should depend on what a record holds.
const std::vector<handlerCase>& handlerTable() {
  static ::BusInfo bus;
  static SpeakerArrangement arr[1] = {3};
  static ::ProcessSetup setup{0, 0, 512, 48000};
  static ProcessData data{};
  static ParameterInfo pinfo;
  static String128 text;
  static ParamValue pv;
  static ParamID pid;
  static ProgramListInfo list;
  static TBool scalable;
  // Adding 0.0 makes a lambda's deduced return type double, without which it would not convert to
  // the pointer type in handlerCase. For a missing instance the two conversion handlers give back
  // their input, 0.25 and 0.75. Among rows with a fault value, ComponentInitialize is the one
  // where it differs from the missing value: kInternalError against kResultFalse. ReleaseComponent
  // returns nothing, so its row supplies 0 and the log is what gets tested.
  static const std::vector<handlerCase> table = {
      {"ComponentInitialize", [](auto id) { return 0.0 + ComponentInitialize(id, nullptr); }, kResultFalse,
       kInternalError},
      {"ComponentTerminate", [](auto id) { return 0.0 + ComponentTerminate(id); }, kResultFalse, kResultFalse},
      {"ComponentSetIoMode", [](auto id) { return 0.0 + ComponentSetIoMode(id, 0); }, kResultFalse, kResultFalse},
      {"ComponentGetBusCount", [](auto id) { return 0.0 + ComponentGetBusCount(id, 0, 0); }, 0, 0},
      {"ComponentGetBusInfo", [](auto id) { return 0.0 + ComponentGetBusInfo(id, 0, 0, 0, &bus); }, kResultFalse,
       kResultFalse},
      {"ComponentActivateBus", [](auto id) { return 0.0 + ComponentActivateBus(id, 0, 0, 0, 1); }, kResultFalse,
       kResultFalse},
      {"ComponentSetActive", [](auto id) { return 0.0 + ComponentSetActive(id, 1); }, kResultFalse, kResultFalse},
      {"ComponentSetState", [](auto id) { return 0.0 + ComponentSetState(id, nullptr); }, kResultFalse, {}},
      {"ComponentGetState", [](auto id) { return 0.0 + ComponentGetState(id, nullptr); }, kResultFalse, {}},
      {"AudioSetBusArrangements", [](auto id) { return 0.0 + AudioSetBusArrangements(id, arr, 1, arr, 1); },
       kResultFalse, kResultFalse},
      {"AudioGetBusArrangement", [](auto id) { return 0.0 + AudioGetBusArrangement(id, 0, 0, arr); }, kResultFalse,
       kResultFalse},
      {"AudioCanProcessSampleSize", [](auto id) { return 0.0 + AudioCanProcessSampleSize(id, 0); }, kResultFalse,
       kResultFalse},
      {"AudioGetLatencySamples", [](auto id) { return 0.0 + AudioGetLatencySamples(id); }, 0, 0},
      {"AudioSetupProcessing", [](auto id) { return 0.0 + AudioSetupProcessing(id, &setup); }, kResultFalse,
       kResultFalse},
      {"AudioSetProcessing", [](auto id) { return 0.0 + AudioSetProcessing(id, 1); }, kResultFalse, kResultFalse},
      {"AudioProcess", [](auto id) { return 0.0 + AudioProcess(id, &data); }, kResultFalse, {}},
      {"AudioGetTailSamples", [](auto id) { return 0.0 + AudioGetTailSamples(id); }, 0, 0},
      {"EditControllerSetComponentState", [](auto id) { return 0.0 + EditControllerSetComponentState(id, nullptr); },
       kResultFalse, {}},
      {"EditControllerSetState", [](auto id) { return 0.0 + EditControllerSetState(id, nullptr); }, kResultFalse, {}},
      {"EditControllerGetState", [](auto id) { return 0.0 + EditControllerGetState(id, nullptr); }, kResultFalse, {}},
      {"EditControllerGetParameterCount", [](auto id) { return 0.0 + EditControllerGetParameterCount(id); }, 0, {}},
      {"EditControllerGetParameterInfo", [](auto id) { return 0.0 + EditControllerGetParameterInfo(id, 0, &pinfo); },
       kResultFalse, {}},
      {"EditControllerGetParamStringByValue",
       [](auto id) { return 0.0 + EditControllerGetParamStringByValue(id, 3, 0.5, text); }, kResultFalse, {}},
      {"EditControllerGetParamValueByString",
       [](auto id) { return 0.0 + EditControllerGetParamValueByString(id, 3, text, &pv); }, kResultFalse, {}},
      {"EditControllerNormalizedParamToPlain",
       [](auto id) { return EditControllerNormalizedParamToPlain(id, 3, 0.25); }, 0.25, {}},
      {"EditControllerPlainParamToNormalized",
       [](auto id) { return EditControllerPlainParamToNormalized(id, 3, 0.75); }, 0.75, {}},
      {"EditControllerGetParamNormalized", [](auto id) { return EditControllerGetParamNormalized(id, 3); }, 0, {}},
      {"EditControllerSetParamNormalized", [](auto id) { return 0.0 + EditControllerSetParamNormalized(id, 3, 0.5); },
       kResultFalse, {}},
      {"EditControllerSetComponentHandler",
       [](auto id) { return 0.0 + EditControllerSetComponentHandler(id, nullptr); }, kResultFalse, {}},
      {"EditControllerCreateView",
       [](auto id) { return static_cast<double>(EditControllerCreateView(id, nullptr, &scalable)); }, 0, {}},
      {"HasMIDIControllerMapping", [](auto id) { return 0.0 + HasMIDIControllerMapping(id); }, 0, {}},
      {"GetMIDIControllerAssignment", [](auto id) { return 0.0 + GetMIDIControllerAssignment(id, 0, 0, 7, &pid); },
       kResultFalse, {}},
      {"FactoryProgramListCount", [](auto id) { return 0.0 + FactoryProgramListCount(id); }, 0, {}},
      {"FactoryProgramListInfo", [](auto id) { return 0.0 + FactoryProgramListInfo(id, 0, &list); }, kResultFalse,
       {}},
      {"FactoryProgramName", [](auto id) { return 0.0 + FactoryProgramName(id, 0, 0, text); }, kResultFalse, {}},
      {"ReleaseComponent", [](auto id) { return ReleaseComponent(id), 0.0; }, 0, {}},
  };
  return table;
}

TEST(EntryHandlers, MissingInstanceGivesFailureValuesWithoutLog) {
  fakeStats stats;
  auto cid = registerFake({}, &stats);
  created c = createFake(cid);
  ASSERT_NE(c.component, nullptr);
  // An id that was live once. The component's release below is the last one, so the lookup must
  // fail from then on.
  const NorvanInstanceID released = c.id;
  c.component->lpVtbl->release(c.component);
  ASSERT_FALSE(getComponent(released));

  // Three ways to be missing: zero, which is not a valid id, an id whose instance is gone, and one
  // far above those handed out.
  for (NorvanInstanceID id : {NorvanInstanceID{0}, released, NorvanInstanceID{1} << 40}) {
    for (const auto& h : handlerTable()) {
      // A fresh capture for each handler, so stray output is pinned to the handler and id that
      // wrote it. A missing instance is an ordinary answer here, not a fault, hence the empty log.
      StderrCapture err;
      EXPECT_EQ(h.call(id), h.missing) << h.label << " id " << id;
      EXPECT_EQ(err.Take(), "") << h.label << " id " << id;
    }
  }
}

// The view and timer handlers reach their object by handle; a handle that
// was never issued (or is removed) is a fault: the fault value, one line.
TEST(EntryHandlers, UnknownViewHandleIsAFaultOfEveryViewHandler) {
  // Static for the same reason as the records in handlerTable: the lambdas below capture nothing.
  static ViewRect rect{0, 0, 10, 10};
  struct viewCase {
    const char* label;
    double (*call)(uintptr_t);
  };
  // PlugViewDestroy and PlugViewTimerTick return nothing, so their rows supply kResultFalse
  // themselves; for those two the log line is the real check.
  const viewCase cases[] = {
      {"PlugViewSupportsPlatform", [](auto h) { return 0.0 + PlugViewSupportsPlatform(h, "X11EmbedWindowID"); }},
      {"PlugViewAttach", [](auto h) { return 0.0 + PlugViewAttach(h, nullptr, "X11EmbedWindowID"); }},
      {"PlugViewRemove", [](auto h) { return 0.0 + PlugViewRemove(h); }},
      {"PlugViewWheel", [](auto h) { return 0.0 + PlugViewWheel(h, 1); }},
      {"PlugViewKey", [](auto h) { return 0.0 + PlugViewKey(h, 'a', 0, 0, 1); }},
      {"PlugViewGetSize", [](auto h) { return 0.0 + PlugViewGetSize(h, &rect); }},
      {"PlugViewResize", [](auto h) { return 0.0 + PlugViewResize(h, &rect); }},
      {"PlugViewFocus", [](auto h) { return 0.0 + PlugViewFocus(h, 1); }},
      {"PlugViewCanResize", [](auto h) { return 0.0 + PlugViewCanResize(h); }},
      {"PlugViewConstrainSize", [](auto h) { return 0.0 + PlugViewConstrainSize(h, &rect); }},
      {"PlugViewScale", [](auto h) { return 0.0 + PlugViewScale(h, 2); }},
      {"PlugViewDestroy", [](auto h) { return PlugViewDestroy(h), double{kResultFalse}; }},
      {"PlugViewTimerTick", [](auto h) { return PlugViewTimerTick(h), double{kResultFalse}; }},
  };
  // Far above any handle the tests could have been given, so the lookup cannot hit a live view.
  const uintptr_t never = uintptr_t{1} << 50;
  for (const auto& c : cases) {
    StderrCapture err;
    EXPECT_EQ(c.call(never), kResultFalse) << c.label;
    const std::string log = err.Take();
    // Exactly one line: a fault caught and logged at two levels would count 2 here.
    EXPECT_EQ(CountOf(log, "norvan: panic in "), 1) << c.label << "\n" << log;
    // The line must name the handler that was called and print the handle in decimal. Position 0
    // makes this a prefix test, leaving the stack after it open.
    EXPECT_EQ(log.rfind(std::string("norvan: panic in ") + c.label + ": unknown handle " + std::to_string(never) + "\n", 0),
              0u)
        << log;
  }
}

TEST(FaultBarrier, LogLineAndFaultValue) {
  StderrCapture err;
  // Guard runs the callable and, when it throws, logs what() under the given name and returns its
  // second argument, here 42.
  const int r = Guard("SomeHandler", 42, []() -> int { throw std::out_of_range("index 9 out of range"); });
  const std::string log = err.Take();
  EXPECT_EQ(r, 42);
  EXPECT_EQ(log.rfind("norvan: panic in SomeHandler: index 9 out of range\n", 0), 0u) << log;
  EXPECT_EQ(CountOf(log, "norvan: panic in"), 1);
  ASSERT_EQ(log.back(), '\n');
  // A readable stack: one tab-indented frame a line, with demangled names.
  EXPECT_NE(log.find("\tnorvan::plugin::testing::(anonymous namespace)::FaultBarrier_LogLineAndFaultValue_Test::TestBody()"),
            std::string::npos)
      << log;
}

TEST(FaultBarrier, FaultsCarryTheStackWhereTheyWereRaised) {
  StderrCapture err;
  // CheckPtr raises a fault for a null pointer instead of letting the access happen, so it can be
  // caught and logged like any other exception. GuardVoid takes no fault value, as there is
  // nothing to return.
  GuardVoid("Outer", [] { CheckPtr(static_cast<int*>(nullptr)); });
  const std::string log = err.Take();
  EXPECT_EQ(log.rfind("norvan: panic in Outer: invalid memory address or nil pointer dereference\n", 0), 0u);
  // The stack is the raiser's: Panic, then the test body that called it.
  const size_t panic = log.find("\tnorvan::plugin::Panic(");
  const size_t body = log.find("FaultBarrier_FaultsCarryTheStackWhereTheyWereRaised_Test::TestBody()");
  ASSERT_NE(panic, std::string::npos) << log;
  ASSERT_NE(body, std::string::npos) << log;
  // Frames run from the innermost outwards, so the function that raised the fault stands before
  // the test body that led to it.
  EXPECT_LT(panic, body);
  EXPECT_EQ(log.find("recoverPanic"), std::string::npos) << "not the catcher's stack\n" << log;
  // Non-standard exceptions are caught too.
  StderrCapture err2;
  // A thrown int has no what(), so the log says unknown exception; the fault value is still
  // returned.
  EXPECT_EQ(Guard("Odd", 1.5, []() -> double { throw 7; }), 1.5);
  EXPECT_EQ(err2.Take().rfind("norvan: panic in Odd: unknown exception\n", 0), 0u);
}

// Every hook of this processor throws, its observer included: each handler
// gives its fault value, logs exactly one line, and the instance stays usable.
TEST(FaultBarrier, ProcessorFaultsInEveryHandler) {
  fakeStats stats;
  // With throwEverywhere set, any handler that reaches one of the processor's hooks must end in
  // the fault barrier.
  auto cid = registerFake({.throwEverywhere = true}, &stats);
  created c = createFake(cid);
  ASSERT_NE(c.component, nullptr);
  for (int round = 0; round < 2; ++round) {  // a fault leaves the instance usable
    for (const auto& h : handlerTable()) {
      // Rows without a fault value are ones this processor cannot make fault. ReleaseComponent
      // would end the instance in the middle of the table, so it is tested once, after both
      // rounds.
      if (!h.fault || std::string_view(h.label) == "ReleaseComponent") continue;
      StderrCapture err;
      EXPECT_EQ(h.call(c.id), *h.fault) << h.label;
      const std::string log = err.Take();
      EXPECT_EQ(CountOf(log, "norvan: panic in "), 1) << h.label << "\n" << log;
      // The prefix stops before the hook's name, since which hook throws first differs between
      // handlers.
      EXPECT_EQ(log.rfind(std::string("norvan: panic in ") + h.label + ": probe fault in ", 0), 0u) << log;
    }
  }
  StderrCapture err;
  // The last release faults too, but the fault must not keep the instance alive: it leaves the
  // registry and is destroyed once all the same.
  c.component->lpVtbl->release(c.component);
  const std::string log = err.Take();
  EXPECT_EQ(CountOf(log, "norvan: panic in ReleaseComponent: probe fault in "), 1) << log;
  EXPECT_FALSE(getComponent(c.id));
  // Destruction is deferred through reclaim, so the counter is read after Synchronize; before it,
  // the processor might not be destroyed yet.
  reclaim::Global().Synchronize();
  EXPECT_EQ(stats.destroyed.load(), 1);
}

// A fault in initialize is an internal error, not success, and leaves the
// instance uninitialized, so the next initialize tries again and succeeds.
TEST(FaultBarrier, InitializeFaultLeavesTheInstanceUninitialized) {
  fakeStats stats;
  // Makes the first Initialize throw and lets the next one through.
  auto cid = registerFake({.initializeFaults = 1}, &stats);
  created c = createFake(cid);
  ASSERT_NE(c.component, nullptr);
  {
    StderrCapture err;
    EXPECT_EQ(ComponentInitialize(c.id, nullptr), kInternalError);
    EXPECT_EQ(CountOf(err.Take(), "norvan: panic in ComponentInitialize: probe fault in Initialize"), 1);
  }
  // The fake's count stays 0 after the fault and goes to 1 with the retry, so the second call
  // really ran Initialize again instead of reporting an earlier success.
  EXPECT_EQ(stats.initialized.load(), 0);
  EXPECT_EQ(ComponentInitialize(c.id, nullptr), kResultOk);
  EXPECT_EQ(stats.initialized.load(), 1);
  // The instance answers normally after the retry.
  EXPECT_EQ(ComponentGetBusCount(c.id, kAudio, kInput), 1);
  c.component->lpVtbl->release(c.component);
}

// Host records the C layer does not check are faults of the handler.
TEST(FaultBarrier, NullHostRecordsAreFaults) {
  fakeStats stats;
  auto cid = registerFake({}, &stats);
  created c = createFake(cid);
  ASSERT_NE(c.component, nullptr);
  // These calls need the id of this test's instance, so they capture it and are held in
  // std::function, unlike the plain pointers of handlerTable.
  struct Case {
    const char* label;
    std::function<tresult()> call;
  } cases[] = {
      {"ComponentGetBusInfo", [&] { return ComponentGetBusInfo(c.id, 0, 0, 0, nullptr); }},
      {"AudioGetBusArrangement", [&] { return AudioGetBusArrangement(c.id, 1, 0, nullptr); }},
      {"AudioSetupProcessing", [&] { return AudioSetupProcessing(c.id, nullptr); }},
      {"EditControllerGetParameterInfo", [&] { return EditControllerGetParameterInfo(c.id, 0, nullptr); }},
      {"EditControllerGetParamValueByString",
       [&] {
         // The text holds a number, so parsing it gives no reason to stop and the handler gets as
         // far as the null output pointer.
         String128 text{};
         controller::putUTF16(text, "0.5");
         return EditControllerGetParamValueByString(c.id, 3, text, nullptr);
       }},
  };
  for (const auto& k : cases) {
    StderrCapture err;
    // The fault value matches that of an ordinary refusal; just the log tells the two apart.
    EXPECT_EQ(k.call(), kResultFalse) << k.label;
    const std::string log = err.Take();
    EXPECT_EQ(log.rfind(std::string("norvan: panic in ") + k.label +
                            ": invalid memory address or nil pointer dereference\n",
                        0),
              0u)
        << log;
  }
  // Null records for a bus that does not exist: answered before any access.
  StderrCapture err;
  // Bus index 5 does not exist, so the handler refuses before touching the record: the same
  // kResultFalse, but with an empty log.
  EXPECT_EQ(ComponentGetBusInfo(c.id, 0, 1, 5, nullptr), kResultFalse);
  EXPECT_EQ(err.Take(), "");
  c.component->lpVtbl->release(c.component);
}

// One count for every sub-object: whichever pointer goes last frees the
// instance, exactly once, after terminating it.
TEST(ComponentObject, SharedCountFreesOnceWhicheverPointerIsLast) {
  // Three rounds, so that the component, the controller and the audio processor pointer each get
  // to be the last one released.
  for (int order = 0; order < 3; ++order) {
    fakeStats stats;
    auto cid = registerFake({}, &stats);
    created c = createFake(cid);
    ASSERT_NE(c.component, nullptr);
    void* ec = nullptr;
    void* ap = nullptr;
    // Creation gave one reference and each query adds one to the same count, which makes 3; the
    // releases below then return 2, 1 and 0.
    ASSERT_EQ(c.component->lpVtbl->queryInterface(c.component, IID_IEditController, &ec), kResultOk);
    ASSERT_EQ(c.component->lpVtbl->queryInterface(c.component, IID_IAudioProcessor, &ap), kResultOk);
    // The controller is a separate sub-object with its own address, so the test does go through
    // different pointers.
    ASSERT_NE(ec, static_cast<void*>(c.component));
    // Works for any of the three because every sub-object's method table starts with the FUnknown
    // methods.
    auto rel = [](void* p) { return static_cast<FUnknown*>(p)->lpVtbl->release(p); };
    std::vector<void*> ptrs = {c.component, ec, ap};
    // Order 0 releases the audio processor last, order 1 the component, order 2 the controller.
    std::rotate(ptrs.begin(), ptrs.begin() + order, ptrs.end());
    EXPECT_EQ(rel(ptrs[0]), 2u);
    EXPECT_EQ(rel(ptrs[1]), 1u);
    // With one reference left the instance must still be registered and not terminated, whichever
    // pointer holds it.
    EXPECT_TRUE(getComponent(c.id));
    EXPECT_EQ(stats.terminates.load(), 0);
    EXPECT_EQ(rel(ptrs[2]), 0u);
    EXPECT_FALSE(getComponent(c.id));
    // The final release terminates at once, while destroying the processor waits for reclaim,
    // hence the Synchronize before the last count.
    EXPECT_EQ(stats.terminates.load(), 1);
    reclaim::Global().Synchronize();
    EXPECT_EQ(stats.destroyed.load(), 1);
  }
}

TEST(ComponentObject, QueryInterfaceAnswers) {
  fakeStats stats;
  auto cid = registerFake({}, &stats);
  created c = createFake(cid);
  ASSERT_NE(c.component, nullptr);
  // Fetched once from the component's table; each call still has to pass the object itself as its
  // first argument.
  auto* q = c.component->lpVtbl->queryInterface;
  struct Case {
    const char* iid;
    // The plain fake has neither programs nor a MIDI mapping, so those interfaces are refused; the
    // view and the factory are separate objects and are not reachable from a component.
    bool offered;
  } cases[] = {{IID_FUnknown, true},     {IID_IPluginBase, true}, {IID_IComponent, true},
               {IID_IAudioProcessor, true}, {IID_IEditController, true}, {IID_IUnitInfo, false},
               {IID_IMidiMapping, false}, {IID_IPlugView, false},  {IID_IPluginFactory, false}};
  for (const auto& k : cases) {
    // Non-null at the start, so a refusal has to clear it for the check on obj to hold.
    void* obj = reinterpret_cast<void*>(1);
    const tresult r = q(c.component, k.iid, &obj);
    EXPECT_EQ(r, k.offered ? kResultOk : kNoInterface);
    EXPECT_EQ(obj != nullptr, k.offered);
    // A granted query adds a reference. Each one is given back here, or the count checked at the
    // end of the test would not reach 0.
    if (obj) static_cast<FUnknown*>(obj)->lpVtbl->release(obj);
    // Every sub-object answers the same way.
    void* ec = nullptr;
    ASSERT_EQ(q(c.component, IID_IEditController, &ec), kResultOk);
    // Starts null, so after a refusal there is nothing to release.
    void* again = nullptr;
    EXPECT_EQ(static_cast<FUnknown*>(ec)->lpVtbl->queryInterface(ec, k.iid, &again),
              k.offered ? kResultOk : kNoInterface);
    if (again) static_cast<FUnknown*>(again)->lpVtbl->release(again);
    static_cast<FUnknown*>(ec)->lpVtbl->release(ec);
  }
  void* obj = reinterpret_cast<void*>(1);
  // A null interface id or a null output pointer is an argument error, distinct from kNoInterface
  // for an id that is valid but not offered.
  EXPECT_EQ(q(c.component, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(q(c.component, IID_IComponent, nullptr), kInvalidArgument);
  // Reaching 0 shows that refused queries added no reference and that granted ones added just one.
  EXPECT_EQ(c.component->lpVtbl->release(c.component), 0u);
}

// createInstance with an interface the object does not offer leaves nothing behind.
TEST(Factory, CreateInstanceWithUnofferedInterfaceLeavesNoInstance) {
  fakeStats stats;
  auto cid = registerFake({}, &stats);
  IPluginFactory* f = bridgeGetPluginFactory(&norvanEntryHandlers);
  ASSERT_NE(f, nullptr);
  void* obj = reinterpret_cast<void*>(1);
  const char* c = reinterpret_cast<const char*>(cid.data());
  StderrCapture err;
  // The processor is created before the interface is looked up, so the refusal has to undo it:
  // created, terminated and destroyed each count 1.
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, IID_IPlugView, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(stats.created.load(), 1);
  EXPECT_EQ(stats.terminates.load(), 1);
  reclaim::Global().Synchronize();
  EXPECT_EQ(stats.destroyed.load(), 1);

  // Unknown class, null arguments.
  char other[16] = {1};
  EXPECT_EQ(f->lpVtbl->createInstance(f, other, IID_IComponent, &obj), kNoInterface);
  EXPECT_EQ(f->lpVtbl->createInstance(f, nullptr, IID_IComponent, &obj), kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->createInstance(f, c, IID_IComponent, nullptr), kInvalidArgument);
  // Still 1 from the first call: the unknown class and the three null arguments were refused
  // before any processor was made.
  EXPECT_EQ(stats.created.load(), 1);
  // All these refusals are ordinary answers and log nothing.
  EXPECT_EQ(err.Take(), "");

  ASSERT_EQ(f->lpVtbl->createInstance(f, c, IID_IEditController, &obj), kResultOk);
  EXPECT_EQ(static_cast<FUnknown*>(obj)->lpVtbl->release(obj), 0u);  // the host held exactly one
  // The factory was obtained once, so this release gives back its last reference.
  EXPECT_EQ(f->lpVtbl->release(f), 0u);
}

// Ownership passes through the registry: registerComponent takes the wrapper and assigns its id,
// unregisterComponent hands the pointer back, and the caller must then retire it.
TEST(ComponentRegistry, IdsGrowAndAreNeverReused) {
  auto* a = new componentWrapper();
  auto* b = new componentWrapper();
  const uintptr_t ia = registerComponent(a);
  const uintptr_t ib = registerComponent(b);
  // Ids start at 1, which leaves 0 free to mean no instance.
  EXPECT_GE(ia, 1u);
  EXPECT_EQ(ib, ia + 1);
  EXPECT_EQ(a->id, ia);
  EXPECT_EQ(getComponent(ia).get(), a);
  // The first call returns the wrapper and the second null, so no two callers can both believe
  // they must free it.
  EXPECT_EQ(unregisterComponent(ia), a);
  EXPECT_EQ(unregisterComponent(ia), nullptr);
  EXPECT_EQ(unregisterComponent(0), nullptr);
  // An id not yet issued is answered with null, like a removed one.
  EXPECT_EQ(unregisterComponent(ib + 100), nullptr);
  EXPECT_FALSE(getComponent(ia));
  EXPECT_EQ(getComponent(ib).get(), b);
  auto* c = new componentWrapper();
  // The slot of a is empty by now, yet the new wrapper gets ib + 1. A stale id therefore cannot
  // come to mean a different instance.
  EXPECT_EQ(registerComponent(c), ib + 1);
  // Unregistered further up and still owned by this test until now; b and c leave the registry and
  // are retired in one step.
  retireComponent(a);
  retireComponent(unregisterComponent(ib));
  retireComponent(unregisterComponent(ib + 1));
  // Waits for the retired wrappers to be freed, so none is left pending when the test ends.
  reclaim::Global().Synchronize();
}

// Lookups across chunk boundaries while slots come and go.
TEST(ComponentRegistry, ManyInstancesAcrossChunks) {
  std::vector<std::pair<uintptr_t, componentWrapper*>> all;
  // Enough wrappers for their ids to spread over more than one chunk of the registry.
  for (int i = 0; i < 700; ++i) {
    auto* w = new componentWrapper();
    all.emplace_back(registerComponent(w), w);
  }
  // Removes indices 0, 3, 6 up to 699, that is 234 of the 700, leaving holes among the 466 that
  // stay.
  for (size_t i = 0; i < all.size(); i += 3) retireComponent(unregisterComponent(all[i].first));
  for (size_t i = 0; i < all.size(); ++i) {
    auto c = getComponent(all[i].first);
    // A removed id gives null and its neighbours still give their own wrapper. The pointers kept
    // for removed entries may dangle by now and are not used.
    EXPECT_EQ(c.get(), i % 3 == 0 ? nullptr : all[i].second) << i;
  }
  // Multiples of 3 are skipped because their wrappers were already retired above; retiring is done
  // once for each wrapper.
  for (size_t i = 0; i < all.size(); ++i)
    if (i % 3 != 0) retireComponent(unregisterComponent(all[i].first));
  // Looks up by id alone; w may already be freed and must not be dereferenced here.
  for (const auto& [id, w] : all) EXPECT_FALSE(getComponent(id));
  reclaim::Global().Synchronize();
}

}  // namespace
}  // namespace norvan::plugin::testing
