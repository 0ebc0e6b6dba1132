/*
 * Saves and loads plugin state through the component and edit controller entry points, using
 * in-memory streams and small fake processors. A StateTarget names the processor and may also
 * carry its factory programs and a handler slot; tests that need neither pass the processor alone.
 * The stream functions answer with result codes, while GetComponentState and SetComponentState
 * give bytes or an error text, so tests use them to make input and to check messages. The stateful
 * fake logs host calls in order and stores its latency as the custom block, so one byte decides
 * whether a load fails, changes the latency or leaves it alone.
 */
#include "pkg/plugin/state_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "pkg/plugin/handler.h"
#include "tools/vst3-host/host_objects.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/programs.h"
#include "pkg/vst3/memstream.h"

namespace norvan::controller {
namespace {

// Two parameters, a one-byte custom block whose value is also the latency,
// two factory programs and an observer.
class statefulProcessor : public framework::Processor,
                          public framework::StatefulProcessor,
                          public framework::LatencyChangeProcessor,
                          public framework::HostCallObserver,
                          public framework::FactoryProgramProvider {
 public:
  statefulProcessor() : registry_(param::NewRegistry()) {
    (void)registry_->Add({param::New(0, "A").Range(0, 1).Build(), param::New(1, "B").Range(0, 1).Build()});
  }
  bus::Configuration* GetBuses() override { return nullptr; }
  int32_t GetLatencySamples() override { return latency; }
  param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  Result<> Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context*) override {}
  Result<> SetActive(bool) override { return {}; }

  // The block is the low byte of latency, so only values from 0 to 254 survive a round trip: 256
  // would be stored as 0, and LoadCustomState refuses 255.
  Result<> SaveCustomState(vst3::Writer& w) override {
    const uint8_t b = static_cast<uint8_t>(latency);
    return vst3::WriteAll(w, {&b, 1});
  }
  // Both failure paths return before latency is assigned, so a short or refused block leaves the
  // old latency in place.
  Result<> LoadCustomState(vst3::Reader& r) override {
    uint8_t b = 0;
    if (auto ok = vst3::ReadFull(r, {&b, 1}); !ok) return ok;
    if (b == 0xFF) return Fail("bad custom byte");
    latency = b;
    return {};
  }
  // The callback is dropped, so this class never announces a latency change itself. A restart
  // request seen by the host must come from the load code.
  void SetLatencyChangeNotifier(std::function<void()>) override {}
  void ObserveHostCall(const framework::HostCall& c) override { calls.emplace_back(c.Method); }
  void ApplyFactoryProgram(int32_t) override {}
  programs::FactoryProgramList FactoryPrograms() override { return {0, "P", 9, {"x", "y"}, 0}; }

  int32_t latency = 0;
  std::vector<std::string> calls;

 private:
  std::unique_ptr<param::Registry> registry_;
};

// A processor with parameters only.
class plainProcessor : public framework::Processor {
 public:
  plainProcessor() : registry_(param::NewRegistry()) { (void)registry_->Add({param::New(0, "A").Range(0, 1).Build()}); }
  bus::Configuration* GetBuses() override { return nullptr; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  Result<> Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context*) override {}
  Result<> SetActive(bool) override { return {}; }

 private:
  std::unique_ptr<param::Registry> registry_;
};

// A processor whose controller state is its own.
class editorStateProcessor final : public plainProcessor, public framework::EditorStateProvider {
 public:
  Result<> SaveEditorState(vst3::Writer& w) override { return vst3::WriteAll(w, editorBytes); }
  Result<> LoadEditorState(vst3::Reader& r) override {
    // Reads at most 64 bytes in a single call, then shrinks to the count received. Zero bytes is
    // reported as a failure, which lets a test see an error from the provider reach the caller.
    loaded.assign(64, 0);
    auto n = r.Read(loaded);
    if (!n) return Fail(n.error());
    loaded.resize(*n);
    return loaded.empty() ? Result<>(Fail("empty")) : Result<>();
  }
  std::vector<uint8_t> editorBytes = {'E', 'D'};
  std::vector<uint8_t> loaded;
};

// Member order matters: programs is built from proc, and target keeps the addresses of proc,
// programs and slot, so each must be declared before its user. Destruction then runs the other way
// round.
struct StateEntryTest : ::testing::Test {
  statefulProcessor proc;
  std::unique_ptr<programs::FactoryPrograms> programs =
      programs::FactoryPrograms::New(proc, proc.GetParameters()).value();
  HandlerSlot slot;
  StateTarget target{&proc, programs.get(), &slot};

  param::Parameter* a() { return proc.GetParameters()->Get(0); }
  param::Parameter* b() { return proc.GetParameters()->Get(1); }
};

TEST_F(StateEntryTest, GetStateWritesTheWholeFormatInOneWrite) {
  a()->SetNormalized(0.25);
  proc.latency = 3;
  auto out = vst3host::MemoryStream::New();
  ASSERT_EQ(ComponentGetState(target, out->AsStream()), kResultOk);
  const std::vector<uint8_t> bytes = out->Bytes();
  // Magic 6, two 4-byte fields, three 12-byte records, a 4-byte marker, an 8-byte field and one
  // custom byte make 63. The processor adds only two parameters itself; the fixture also builds
  // FactoryPrograms on the same registry.
  ASSERT_EQ(bytes.size(), 6u + 4 + 4 + 3 * 12 + 4 + 8 + 1);
  EXPECT_EQ(std::memcmp(bytes.data(), "NORVAN", 6), 0);
  EXPECT_EQ(bytes.back(), 3);
  EXPECT_EQ(proc.calls, std::vector<std::string>{"IComponent.getState"});

  // An incomplete write must surface as kResultFalse, as must a null stream.
  auto shortStream = vst3host::MemoryStream::ShortWrite(1);
  EXPECT_EQ(ComponentGetState(target, shortStream->AsStream()), kResultFalse);
  EXPECT_EQ(ComponentGetState(target, nullptr), kResultFalse);
}

TEST_F(StateEntryTest, RoundTripRestoresValuesAndNotifiesLatencyChange) {
  a()->SetNormalized(0.25);
  b()->SetNormalized(0.75);
  proc.latency = 5;
  auto saved = GetComponentState(target);
  ASSERT_TRUE(saved);

  // Every value is moved away from what was saved, so the checks below can pass only if the load
  // really restored it.
  a()->SetNormalized(0.9);
  b()->SetNormalized(0.1);
  proc.latency = 0;
  auto host = vst3host::MakeRef<vst3host::ComponentHandler>();
  using Kind = vst3host::ComponentHandler::Kind;
  slot.Set(host->AsHandler());
  auto in = vst3host::MemoryStream::New(*saved);
  // The custom block moves latency from 0 back to 5, and that difference triggers the single
  // restart request. The second load goes from 5 to 5 and must stay silent.
  ASSERT_EQ(ComponentSetState(target, in->AsStream()), kResultOk);
  EXPECT_EQ(a()->GetNormalized(), 0.25);
  EXPECT_EQ(b()->GetNormalized(), 0.75);
  EXPECT_EQ(host->Count(Kind::RestartComponent), 1) << "the latency the custom state restored differs";
  EXPECT_EQ(host->Last(Kind::RestartComponent)->flags, kLatencyChanged);

  auto again = vst3host::MemoryStream::New(*saved);
  ASSERT_EQ(ComponentSetState(target, again->AsStream()), kResultOk);
  EXPECT_EQ(host->Count(Kind::RestartComponent), 1) << "same latency: no notification";
  // The slot belongs to the fixture and outlives the local host, so the handler is taken out while
  // host still exists.
  slot.Clear();
}

TEST_F(StateEntryTest, FailedLoadsChangeNoParameter) {
  a()->SetNormalized(0.25);
  proc.latency = 1;
  std::vector<uint8_t> good = GetComponentState(target).value();
  // The good state holds 0.25 and the live value is now 0.5, so a load that applied parameters
  // before failing would show up as 0.25.
  a()->SetNormalized(0.5);

  std::vector<uint8_t> badCustom = good;
  badCustom.back() = 0xFF;
  // Keeps the 14 header bytes and the three records, 50 bytes in all, so the parameter values are
  // complete and reading fails just after them.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 14 + 3 * 12);  // no marker
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  for (const auto& bytes : {badCustom, truncated, badMagic, std::vector<uint8_t>{}}) {
    auto in = vst3host::MemoryStream::New(bytes);
    EXPECT_EQ(ComponentSetState(target, in->AsStream()), kResultFalse);
    EXPECT_EQ(a()->GetNormalized(), 0.5);
  }
  EXPECT_EQ(ComponentSetState(target, nullptr), kResultFalse);

  auto r = SetComponentState(target, truncated);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "set component state: read custom state marker: EOF");
  r = SetComponentState(target, badCustom);
  EXPECT_EQ(r.error().Text(), "set component state: load custom state: bad custom byte");
}

TEST_F(StateEntryTest, StateLoadDropsPendingProgramSelection) {
  // Processing is switched on first so that the selection stays pending instead of being finished
  // at once. After the load only the running flag may remain.
  programs->SetProcessing(true);
  ASSERT_TRUE(programs->SelectFromController(1.0));
  ASSERT_NE(programs->SelectionForTest() & programs::programsPendingMask, 0u);
  ASSERT_TRUE(SetComponentState(target, GetComponentState(target).value()));
  EXPECT_EQ(programs->SelectionForTest(), programs::programsRunning);
}

TEST_F(StateEntryTest, ControllerCallsAreTracedAndShareTheComponentFormat) {
  auto out = vst3host::MemoryStream::New();
  ASSERT_EQ(EditControllerGetState(target, out->AsStream()), kResultOk);
  // This direct GetComponentState call is traced too. It accounts for the second
  // IComponent.getState in a row in the expected list; each controller call adds its own name
  // followed by the component's.
  EXPECT_EQ(out->Bytes(), GetComponentState(target).value());
  auto in = vst3host::MemoryStream::New(out->Bytes());
  ASSERT_EQ(EditControllerSetComponentState(target, in->AsStream()), kResultOk);
  auto in2 = vst3host::MemoryStream::New(out->Bytes());
  ASSERT_EQ(EditControllerSetState(target, in2->AsStream()), kResultOk);
  EXPECT_EQ(proc.calls, (std::vector<std::string>{
                            "IEditController.getState", "IComponent.getState", "IComponent.getState",
                            "IEditController.setComponentState", "IComponent.setState",
                            "IEditController.setState", "IComponent.setState"}));
}

// Unlike a failing custom loader, which leaves parameters untouched, a missing loader is reported
// after the values were applied. The reader also lacks parameter 1, and the record for it causes
// no error of its own.
TEST(StateEntry, ProcessorWithoutCustomLoaderRejectsACustomBlockButAppliesValues) {
  statefulProcessor writer;
  writer.GetParameters()->Get(0)->SetNormalized(0.75);
  auto bytes = GetComponentState({&writer}).value();

  plainProcessor reader;
  auto r = SetComponentState({&reader}, bytes);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(state::ErrNoCustomLoader));
  EXPECT_EQ(r.error().Text(),
            "set component state: state contains custom data but no custom load function is registered");
  EXPECT_EQ(reader.GetParameters()->Get(0)->GetNormalized(), 0.75);

  EXPECT_EQ(GetComponentState({nullptr}).error().Text(), "get component state: component has no processor");
}

TEST(StateEntry, EditorStateProviderKeepsItsOwnControllerState) {
  editorStateProcessor proc;
  StateTarget t{&proc};
  auto out = vst3host::MemoryStream::New();
  ASSERT_EQ(EditControllerGetState(t, out->AsStream()), kResultOk);
  EXPECT_EQ(out->Bytes(), (std::vector<uint8_t>{'E', 'D'}));
  auto in = vst3host::MemoryStream::New(std::vector<uint8_t>{1, 2, 3});
  ASSERT_EQ(EditControllerSetState(t, in->AsStream()), kResultOk);
  EXPECT_EQ(proc.loaded, (std::vector<uint8_t>{1, 2, 3}));
  auto empty = vst3host::MemoryStream::New();
  // An empty stream makes LoadEditorState fail, and that failure reaches the host as kResultFalse.
  EXPECT_EQ(EditControllerSetState(t, empty->AsStream()), kResultFalse);
  EXPECT_EQ(EditControllerSetState(t, nullptr), kResultFalse);
}

}  // namespace
}  // namespace norvan::controller
