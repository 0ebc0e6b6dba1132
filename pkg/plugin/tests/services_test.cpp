/*
 * Tests the controller side of a plugin: listing parameters, converting values and texts, storing
 * values sent by the host and passing editor gestures on. A recording processor supplies the
 * parameters and notes each controller change, host call and applied program. Services reads and
 * writes that processor's registry, and sends the program parameter to the factory programs
 * instead of the usual change hook. The last test puts an editor object and a handler slot on top,
 * to check that a value is stored first and then reported to the host.
 */
#include "pkg/plugin/services.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pkg/plugin/editor_parameters.h"
#include "tools/vst3-host/host_objects.h"
#include "pkg/plugin/utf16.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/programs.h"
#include "pkg/vst3/errors.h"

namespace norvan::controller {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A processor with three parameters and two factory programs that records
// controller changes and host calls.
class testProcessor final : public framework::Processor,
                            public framework::ControllerParameterProcessor,
                            public framework::HostCallObserver,
                            public framework::FactoryProgramProvider {
 public:
  // The order here is the order in which the host sees the parameters. Level runs from 0 to 100
  // with default 30, which is 0.3 normalized.
  testProcessor() : registry_(param::NewRegistry()) {
    (void)registry_->Add({
        param::Choice(0, "Type", {{0, "Distort", {}}, {1, "Key Osc.", {}}}).Build(),
        param::New(3, "Level").Range(0, 100).Default(30).Unit("%").Build(),
        param::FrequencyParameter(9, "Cutoff", 20, 20000, 440).Build(),
    });
  }
  bus::Configuration* GetBuses() override { return nullptr; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  Result<> Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context*) override {}
  Result<> SetActive(bool) override { return {}; }

  void ControllerParameterChanged(uint32_t id, double v) override { changes.push_back({id, v}); }
  void ObserveHostCall(const framework::HostCall& c) override { calls.push_back(c); }
  void ApplyFactoryProgram(int32_t index) override { applied.push_back(index); }
  // Uses parameter ID 7, which the constructor leaves free. It joins the registry when the
  // programs object is created.
  programs::FactoryProgramList FactoryPrograms() override { return {0, "Factory Programs", 7, {"One", "Two"}, 0}; }

  std::vector<std::pair<uint32_t, double>> changes;
  std::vector<framework::HostCall> calls;
  std::vector<int32_t> applied;

 private:
  std::unique_ptr<param::Registry> registry_;
};

struct ServicesTest : ::testing::Test {
  // Member order matters: the programs object registers its parameter in this processor's
  // registry, and the services object below points to both. Destruction runs the other way round.
  testProcessor proc;
  std::unique_ptr<programs::FactoryPrograms> programs =
      programs::FactoryPrograms::New(proc, proc.GetParameters()).value();
  Services svc{&proc, programs.get()};
};

TEST_F(ServicesTest, InfoInRegistrationOrderWithProgramLast) {
  EXPECT_EQ(svc.GetParameterCount(), 4);
  // ID 7 comes last although it is smaller than 9, because the list follows registration and not
  // the number.
  const std::vector<uint32_t> ids = {0, 3, 9, 7};
  for (int32_t i = 0; i < 4; ++i) {
    auto info = svc.GetParameterInfo(i);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ID, ids[static_cast<size_t>(i)]);
  }
  EXPECT_FALSE(svc.GetParameterInfo(4));
  EXPECT_FALSE(svc.GetParameterInfo(-1));

  ::ParameterInfo host;
  // Fills the struct with junk first, so a field or string terminator that the call fails to write
  // shows up as a wrong value.
  std::memset(&host, 0xAB, sizeof host);
  ASSERT_EQ(svc.HostParameterInfo(1, host), kResultOk);
  EXPECT_EQ(host.id, 3u);
  EXPECT_EQ(takeUTF16(host.title), "Level");
  // No short title was given, so the full name is used for it.
  EXPECT_EQ(takeUTF16(host.shortTitle), "Level");
  EXPECT_EQ(takeUTF16(host.units), "%");
  EXPECT_EQ(host.stepCount, 0);
  EXPECT_DOUBLE_EQ(host.defaultNormalizedValue, 0.3);
  EXPECT_EQ(host.unitId, 0);
  EXPECT_EQ(host.flags, 1);

  ASSERT_EQ(svc.HostParameterInfo(3, host), kResultOk);
  EXPECT_EQ(takeUTF16(host.title), "Program");
  EXPECT_EQ(host.flags, 32777);
  // Two programs make one step.
  EXPECT_EQ(host.stepCount, 1);
  EXPECT_EQ(svc.HostParameterInfo(4, host), kResultFalse);
}

TEST_F(ServicesTest, ValueTextsBothWays) {
  TChar field[128];
  // The range is linear from 20 to 20000, so 1500 Hz is 1480 / 19980, about 0.074.
  ASSERT_EQ(svc.HostStringByValue(9, (1500.0 - 20) / 19980, field), kResultOk);
  EXPECT_EQ(takeUTF16(field), "1.50 kHz");
  EXPECT_EQ(svc.HostStringByValue(0, 1, nullptr), kResultOk) << "a null string skips the write";
  // An unknown parameter ID is refused.
  EXPECT_EQ(svc.HostStringByValue(42, 0.5, field), kResultFalse);

  // The value counts only for cases that succeed; for the others it is a filler.
  struct Case {
    uint32_t id;
    std::u16string text;
    tresult want;
    double value;
  };
  // Choice names match in any case. For the frequency, "440hz" is accepted and gives 420 / 19980,
  // about 0.021, while "1 KHz" with a capital K is refused.
  const std::vector<Case> cases = {
      {0, u"key osc.", kResultOk, 1},
      {0, u"KEY OSC.", kResultOk, 1},
      {0, u"Distort", kResultOk, 0},
      {0, u"Sine", kResultFalse, 0},
      {9, u"1.5 kHz", kResultOk, (1500.0 - 20) / 19980},
      {9, u"440hz", kResultOk, (440.0 - 20) / 19980},
      {9, u"1 KHz", kResultFalse, 0},
      {3, u"50", kResultOk, 0.5},
      {3, u"fifty", kResultFalse, 0},
      {42, u"1", kResultFalse, 0},
  };
  for (const Case& c : cases) {
    // Narrowing each unit to a char is enough for the trace, as the texts are plain ASCII.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // Zero-filled, so the copied text is terminated without an extra step.
    TChar in[128] = {};
    std::copy(c.text.begin(), c.text.end(), in);
    // Lies outside 0 to 1, so it cannot be mistaken for a parsed result.
    double out = -7;
    EXPECT_EQ(svc.HostValueByString(c.id, in, out), c.want);
    if (c.want == kResultOk) {
      EXPECT_DOUBLE_EQ(out, c.value);
    } else {
      EXPECT_EQ(out, -7) << "nothing stored on failure";
    }
  }
  double out = -7;
  EXPECT_EQ(svc.HostValueByString(3, nullptr, out), kResultFalse) << "null reads as empty text, which fails";
}

TEST_F(ServicesTest, Conversions) {
  EXPECT_DOUBLE_EQ(svc.NormalizedParamToPlain(3, 0.25), 25);
  EXPECT_DOUBLE_EQ(svc.PlainParamToNormalized(3, 75), 0.75);
  // One step separates the two choices, and 0.6 is nearer to 1 than to 0.
  EXPECT_DOUBLE_EQ(svc.NormalizedParamToPlain(0, 0.6), 1) << "stepped values round";
  // For an unknown ID both conversions hand the input back unchanged, even 75, which is no
  // normalized value. Reading the current value gives 0 instead.
  EXPECT_DOUBLE_EQ(svc.NormalizedParamToPlain(42, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(svc.PlainParamToNormalized(42, 75), 75);
  EXPECT_DOUBLE_EQ(svc.GetParamNormalized(3), 0.3);
  EXPECT_EQ(svc.GetParamNormalized(42), 0);
}

TEST_F(ServicesTest, SetParamNormalizedClampsIgnoresNonFiniteAndNotifies) {
  struct Case {
    double in;
    // NaN cannot be stored, which makes it free to serve as the mark for "unchanged".
    double stored;  // NaN: unchanged
  };
  const std::vector<Case> cases = {
      {0.42, 0.42}, {1.5, 1}, {-3, 0}, {-0.0, 0}, {kNaN, kNaN}, {kInf, kNaN}, {-kInf, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Starts each case from 0.3, which none of the inputs produces, so an ignored value can be
    // told from a stored one.
    proc.GetParameters()->Get(3)->SetNormalized(0.3);
    proc.changes.clear();
    // Non-finite input also returns success here; it is dropped without a change or a
    // notification.
    ASSERT_TRUE(svc.SetParamNormalized(3, c.in));
    const double now = svc.GetParamNormalized(3);
    if (std::isnan(c.stored)) {
      EXPECT_EQ(now, 0.3);
      EXPECT_TRUE(proc.changes.empty());
    } else {
      // Compares bits because -0.0 == 0.0 is true, and a plain comparison would let a negative
      // zero pass.
      EXPECT_EQ(std::bit_cast<uint64_t>(now), std::bit_cast<uint64_t>(c.stored)) << "also no negative zero";
      ASSERT_EQ(proc.changes.size(), 1u);
      EXPECT_EQ(proc.changes[0].first, 3u);
      EXPECT_EQ(std::bit_cast<uint64_t>(proc.changes[0].second), std::bit_cast<uint64_t>(c.stored));
    }
  }
  auto r = svc.SetParamNormalized(42, 0.5);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(vst3::ErrInvalidArgument));
}

TEST_F(ServicesTest, ProgramParameterSelectsAProgramInstead) {
  // With two programs 1.0 is index 1. Processing was not started, so the program is applied within
  // this call.
  ASSERT_TRUE(svc.SetParamNormalized(7, 1.0));
  EXPECT_EQ(proc.applied, std::vector<int32_t>{1});
  EXPECT_TRUE(proc.changes.empty()) << "the program path does not call ControllerParameterChanged";
  EXPECT_DOUBLE_EQ(svc.GetParamNormalized(7), 1.0);
  // Unlike an ordinary parameter, which ignores NaN and succeeds, the program parameter reports an
  // error.
  EXPECT_FALSE(svc.SetParamNormalized(7, kNaN));
}

TEST_F(ServicesTest, ObserverSeesEachCallWithItsArguments) {
  // The return values are dropped on purpose; only the record of the calls matters. The 2.0 is
  // stored as 1.0, which the next call then reads.
  svc.SetParamNormalized(3, 2.0);
  svc.GetParamNormalized(3);
  svc.GetParamStringByValue(9, 0.25);
  svc.GetParameterInfo(2);
  svc.PlainParamToNormalized(3, 80);
  ASSERT_EQ(proc.calls.size(), 5u);
  EXPECT_EQ(proc.calls[0].Method, "IEditController.setParamNormalized");
  // The first slot carries the parameter ID, and the unused ones stay 0.
  EXPECT_EQ(proc.calls[0].Int, (std::array<int64_t, 3>{3, 0, 0}));
  EXPECT_EQ(proc.calls[0].Float, 2.0) << "the value as received, before clamping";
  EXPECT_EQ(proc.calls[1].Method, "IEditController.getParamNormalized");
  EXPECT_EQ(proc.calls[1].Float, 1.0) << "reported after reading, with the value returned";
  EXPECT_EQ(proc.calls[2].Method, "IEditController.getParamStringByValue");
  EXPECT_EQ(proc.calls[2].Int[0], 9);
  EXPECT_EQ(proc.calls[2].Float, 0.25);
  EXPECT_EQ(proc.calls[3].Method, "IEditController.getParameterInfo");
  // Here the first slot is the index asked for and not a parameter ID; index 2 is the parameter
  // with ID 9.
  EXPECT_EQ(proc.calls[3].Int[0], 2);
  EXPECT_EQ(proc.calls[4].Method, "IEditController.plainParamToNormalized");
  // The plain value that was passed in, not the converted 0.8.
  EXPECT_EQ(proc.calls[4].Float, 80);
}

// EditorParameters over a services object and a handler slot.
struct editTarget final : EditTarget {
  // Not owned, so the services object has to outlive this target.
  Services* svc;
  HandlerSlot slot;
  explicit editTarget(Services* s) : svc(s) {}
  param::Registry* EditRegistry() override { return svc->Registry(); }
  // Takes the same path as a value from the host, so editor edits are clamped and reach
  // ControllerParameterChanged too.
  Result<> EditSetParamNormalized(uint32_t id, double v) override { return svc->SetParamNormalized(id, v); }
  const HandlerSlot& EditHandler() override { return slot; }
};

TEST_F(ServicesTest, EditorGestureStoresThenNotifies) {
  editTarget target(&svc);
  EditorParameters ep{&target};
  // No handler: the value is still stored.
  ASSERT_TRUE(ep.PerformEdit(3, 0.8));
  EXPECT_DOUBLE_EQ(svc.GetParamNormalized(3), 0.8);

  auto host = vst3host::MakeRef<vst3host::ComponentHandler>();
  using Kind = vst3host::ComponentHandler::Kind;
  // The slot takes a second reference, which the Clear at the end gives back.
  target.slot.Set(host->AsHandler());
  ASSERT_TRUE(ep.BeginEdit(3));
  // 1.5 is clamped to 1.0 before it is stored, so the registry, the processor and the host agree
  // on one value.
  ASSERT_TRUE(ep.PerformEdit(3, 1.5));
  ASSERT_TRUE(ep.EndEdit(3));
  EXPECT_EQ(host->Count(Kind::BeginEdit), 1);
  EXPECT_EQ(host->Count(Kind::PerformEdit), 1);
  EXPECT_EQ(host->Count(Kind::EndEdit), 1);
  EXPECT_EQ(host->Last(Kind::PerformEdit)->value, 1.0) << "the clamped value reaches the host";
  EXPECT_EQ(svc.GetParamNormalized(3), 1.0);
  EXPECT_EQ(proc.changes.back(), (std::pair<uint32_t, double>{3, 1.0}));

  // The editor gets an error for a non-finite value, where the services object would quietly
  // ignore it. An unknown ID fails in each of the three calls.
  for (double bad : {kNaN, kInf}) EXPECT_TRUE(ep.PerformEdit(3, bad).error().Is(vst3::ErrInvalidArgument));
  EXPECT_TRUE(ep.BeginEdit(42).error().Is(vst3::ErrInvalidArgument));
  EXPECT_TRUE(ep.PerformEdit(42, 0.5).error().Is(vst3::ErrInvalidArgument));
  EXPECT_TRUE(ep.EndEdit(42).error().Is(vst3::ErrInvalidArgument));
  // The three are the one begin, perform and end from the valid gesture above.
  EXPECT_EQ(host->Count(Kind::BeginEdit) + host->Count(Kind::PerformEdit) + host->Count(Kind::EndEdit), 3) << "rejected calls reach no host";
  // A default-constructed object has no target and must answer with an error instead of following
  // a null pointer.
  EXPECT_TRUE(EditorParameters{}.BeginEdit(3).error().Is(vst3::ErrInvalidArgument));
  target.slot.Clear();
  EXPECT_EQ(host->RefCount(), 1);
}

}  // namespace
}  // namespace norvan::controller
