// Controller services, the component handler, factory programs and the
// saved-state layout of the built Thrumbo bundle, as a host sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/bundle/bundle_fixture.h"
#include "tests/support/bundle/state_bytes.h"
#include "tests/support/host/stderr_capture.h"
#include "tests/support/params/thrumbo_parameters.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/text.h"

namespace control {
namespace {

using testsupport::readF64;
using testsupport::readU32;
using testsupport::readU64;
using testsupport::StateBytes;

using vst3host::FromUTF16;
using vst3host::Instance;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// What a host should read back for one parameter.
struct ParamRow {
  uint32_t id;
  const char* title;
  const char* units;
  int32_t steps;
  int32_t flags;
  double def;  // normalized
};
// The seven controls, then the program parameter (default 0).
std::vector<ParamRow> expectedParams() {
  std::vector<ParamRow> rows;
  for (const auto& p : testsupport::kThrumboParameters)
    rows.push_back({p.id, p.title, p.units, p.steps, p.flags, testsupport::ThrumboNormalized(p.id, p.plainDefault)});
  const auto& prog = testsupport::kThrumboProgram;
  rows.push_back({prog.id, prog.title, prog.units, prog.steps, prog.flags, 0});
  return rows;
}
// The row order matters: it serves as the parameter index in the info test and as the record order
// in the saved state.
const std::vector<ParamRow> kParams = expectedParams();

using Controller = testsupport::ThrumboBundleTest;

TEST_F(Controller, ParameterInfoInRegistrationOrder) {
  Instance inst = NewInstance();
  ASSERT_EQ(inst.ParameterCount(), 8);
  for (size_t i = 0; i < kParams.size(); ++i) {
    const ParamRow& want = kParams[i];
    SCOPED_TRACE(want.title);
    // The lookup goes by index, while the value query at the end of the loop goes by the id found
    // in the row.
    auto p = inst.GetParameterInfo(static_cast<int32_t>(i));
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(p->id, want.id);
    EXPECT_EQ(p->title, want.title);
    EXPECT_EQ(p->shortTitle, want.title);
    EXPECT_EQ(p->units, want.units);
    EXPECT_EQ(p->stepCount, want.steps);
    EXPECT_EQ(p->flags, want.flags);
    EXPECT_NEAR(p->defaultNormalizedValue, want.def, 1e-12);
    EXPECT_EQ(p->unitId, 0);
    // A new instance must already hold its defaults, without a state load or a host edit.
    EXPECT_NEAR(inst.ParamNormalized(want.id), want.def, 1e-12);
  }
  auto past = inst.GetParameterInfo(8);
  ASSERT_FALSE(past);
  EXPECT_EQ(vst3host::CallResult(past.error()), kResultFalse);
  // Called through the interface table because the wrapper supplies its own record and so cannot
  // pass a null one.
  ParameterInfo info{};
  EXPECT_EQ(inst.controller().vt()->getParameterInfo(inst.controller().get(), -1, &info), kResultFalse);
  EXPECT_EQ(inst.controller().vt()->getParameterInfo(inst.controller().get(), 0, nullptr), kResultFalse)
      << "a null record is caught by the barrier";
}

TEST_F(Controller, ValueTextsForEveryParameter) {
  // Not initialized: no engine yet, so Release texts assume 44.1 kHz.
  Instance inst = NewInstance(false);
  struct Case {
    uint32_t id;
    double normalized;
    const char* text;
  };
  // Each row pairs an id and a normalized value with the text shown. Tune runs from 10 to 400 Hz,
  // so 55 Hz sits at (55 - 10) / 390. Its lower end still reads 0.6 here because Tune has not been
  // edited on this instance.
  const std::vector<Case> toText = {
      {0, 0, "Distort"},     {0, 1.0 / 3, "Divide"},   {0, 2.0 / 3, "Invert"},  {0, 1, "Key Osc."},
      {1, 0.5, "50.00"},     {2, 0, "0.6"},            {2, 1, "400"},           {2, (55.0 - 10) / 390, "55"},
      {3, 0.1, "10.00"},     {4, 0, "-60.00"},         {5, 0, "2"},             {5, 0.5, "50"},
      {5, 0.65, "140"},      {5, 1, "1570"},           {6, 0.5, "32"},          {6, 1, "64"},
      {7, 0, "Sub Bass Synthesizer"},
  };
  for (const Case& c : toText) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    auto t = inst.ParamStringByValue(c.id, c.normalized);
    ASSERT_TRUE(t) << t.error().Text();
    EXPECT_EQ(*t, c.text);
  }
  // Id 8 follows the last parameter and yields an error, not an empty text.
  EXPECT_FALSE(inst.ParamStringByValue(8, 0));

  struct Parse {
    uint32_t id;
    const char* text;
    bool ok;
    double normalized;
  };
  // Names match in any letter case, but units are stricter: "205hz" is read and "1 KHz" is
  // refused. Numbers outside the range are clamped, so 1.5 kHz gives 1 on Tune. Release refuses
  // zero, negative times and seconds, yet takes 0.5 and clamps it to the lower end.
  const std::vector<Parse> fromText = {
      {0, "key osc.", true, 1},         {0, "KEY OSC.", true, 1},        {0, "invert", true, 2.0 / 3},
      {0, "Sine", false, 0},            {1, "50", true, 0.5},            {1, "loud", false, 0},
      {2, "1.5 kHz", true, 1},          {2, "55 Hz", true, 45.0 / 390},  {2, "205hz", true, 0.5},
      {2, "1 KHz", false, 0},           {3, "100", true, 1},             {4, "-30", true, 30 / (60 - 1e-10)},
      {5, "5000", true, 1},             {5, "0.5", true, 0},             {5, "abc", false, 0},
      {5, "0", false, 0},               {5, "-3 ms", false, 0},          {5, "2 s", false, 0},
      {6, "8", true, 8.0 / 64},         {7, "sub bass synthesizer", true, 0},
      {8, "1", false, 0},
  };
  for (const Parse& c : fromText) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    auto v = inst.ParamValueByString(c.id, c.text);
    // This must be an assertion: the value is read below only when the parse succeeded, and the
    // error only when it failed.
    ASSERT_EQ(static_cast<bool>(v), c.ok);
    if (c.ok) {
      EXPECT_NEAR(*v, c.normalized, 1e-12);
    } else {
      EXPECT_EQ(vst3host::CallResult(v.error()), kResultFalse);
    }
  }
  // Release texts in milliseconds read back to the same text.
  // (Long times are not exact: the envelope coefficient is single precision.)
  for (const char* ms : {"2", "50", "140", "100 MS", " 75ms"}) {
    SCOPED_TRACE(ms);
    auto v = inst.ParamValueByString(5, ms);
    ASSERT_TRUE(v);
    // Reduces the input to its digits, the form in which the text comes back: " 75ms" loses its
    // leading space and then its unit, leaving "75". For plain "50" the second search finds
    // nothing and the whole string stays.
    std::string want = ms;
    want = want.substr(want.find_first_not_of(' '));
    want = want.substr(0, want.find_first_not_of("0123456789"));
    EXPECT_EQ(inst.ParamStringByValue(5, *v).value(), want);
  }
  // Once initialized the engine runs at 48 kHz and the same settings are
  // shorter in milliseconds.
  ASSERT_TRUE(inst.Initialize());
  // The same coefficient spans the same number of samples, so times shrink by 44.1/48: 140 becomes
  // 128.6, shown as 129, and 1570 becomes 1442.
  EXPECT_EQ(inst.ParamStringByValue(5, 0.65).value(), "129");
  EXPECT_EQ(inst.ParamStringByValue(5, 1).value(), "1442");
}

TEST_F(Controller, TuneTextShowsTenOnceTuneWasEdited) {
  Instance inst = NewInstance();
  EXPECT_EQ(inst.ParamStringByValue(2, 0).value(), "0.6");
  // Moving Tune away and back leaves the value at 0 again, so the changed text can come only from
  // a remembered edit and not from the value.
  ASSERT_EQ(inst.SetParamNormalized(2, 0.5), kResultOk);
  ASSERT_EQ(inst.SetParamNormalized(2, 0), kResultOk);
  EXPECT_EQ(inst.ParamStringByValue(2, 0).value(), "10");
}

TEST_F(Controller, SetParamNormalizedClampsAndIgnoresNonFinite) {
  Instance inst = NewInstance();
  struct Case {
    double in;
    double want;
  };
  const std::vector<Case> cases = {{0.42, 0.42}, {1.5, 1}, {-2, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Starts each case from 0, so positive infinity, which clamping would turn into 1, shows up as
    // ignored by staying at 0.
    ASSERT_EQ(inst.SetParamNormalized(1, 0.0), kResultOk);
    ASSERT_EQ(inst.SetParamNormalized(1, c.in), kResultOk);
    EXPECT_EQ(inst.ParamNormalized(1), c.want);
  }
  // Repeats the NaN case from a value other than 0, since the table alone could not tell "ignored"
  // from "reset to 0".
  ASSERT_EQ(inst.SetParamNormalized(1, 0.3), kResultOk);
  ASSERT_EQ(inst.SetParamNormalized(1, kNaN), kResultOk);
  EXPECT_EQ(inst.ParamNormalized(1), 0.3) << "NaN leaves the value";
  EXPECT_EQ(inst.SetParamNormalized(8, 0.5), kResultFalse);
  EXPECT_EQ(inst.SetParamNormalized(7, kNaN), kResultFalse) << "program selection needs a number";
  // Reading an unknown id gives 0 instead of an error, unlike setting it.
  EXPECT_EQ(inst.ParamNormalized(8), 0);

  EXPECT_DOUBLE_EQ(inst.NormalizedToPlain(1, 0.25), 25);
  // Tune maps 205 Hz to (205 - 10) / 390 = 0.5. Order has 64 steps, so 0.6 below gives 38.4,
  // rounded to 38.
  EXPECT_DOUBLE_EQ(inst.PlainToNormalized(2, 205), 0.5);
  EXPECT_DOUBLE_EQ(inst.NormalizedToPlain(6, 0.6), 38) << "stepped: rounded";
  EXPECT_DOUBLE_EQ(inst.NormalizedToPlain(99, 0.25), 0.25) << "unknown id: value unchanged";
  EXPECT_DOUBLE_EQ(inst.PlainToNormalized(99, 77), 77);
}

TEST_F(Controller, ComponentHandlerHeldOnceAndReleasedOnce) {
  // The test keeps one reference to each handler, so a count of 2 means that the controller holds
  // exactly one more.
  auto a = vst3host::MakeRef<vst3host::ComponentHandler>();
  auto b = vst3host::MakeRef<vst3host::ComponentHandler>();
  {
    Instance inst = NewInstance();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(inst.SetComponentHandler(a->AsHandler()), kResultOk);
    EXPECT_EQ(a->RefCount(), 2u) << "the same handler again: still one reference";
    ASSERT_EQ(inst.SetComponentHandler(b->AsHandler()), kResultOk);
    EXPECT_EQ(a->RefCount(), 1u) << "replaced: released exactly once";
    EXPECT_EQ(b->RefCount(), 2u);
    ASSERT_EQ(inst.SetComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(b->RefCount(), 1u);
    // Installs a handler again so that the instance still holds one when it closes. The count
    // after the block then shows whether closing released it.
    ASSERT_EQ(inst.SetComponentHandler(a->AsHandler()), kResultOk);
    // A host echo through setParamNormalized is not an edit: no notification.
    ASSERT_EQ(inst.SetParamNormalized(1, 0.7), kResultOk);
    EXPECT_TRUE(a->Calls().empty());
    inst.Close();
  }
  EXPECT_EQ(a->RefCount(), 1u) << "released with the instance";
}

TEST_F(Controller, UnitInfoServesOneRootUnitWithTheFactoryPrograms) {
  Instance inst = NewInstance();
  ASSERT_TRUE(inst.units()) << "the component answers IUnitInfo";
  // A borrowed pointer: the instance keeps the reference that makes it valid, so it must not
  // outlive inst.
  IUnitInfo* u = inst.units().get();
  const IUnitInfoVtbl* vt = u->lpVtbl;
  EXPECT_EQ(vt->getUnitCount(u), 1);
  UnitInfo unit;
  // Fills the record with a nonzero pattern, so a field that the call forgets to write cannot pass
  // as a zero.
  std::memset(&unit, 0x5A, sizeof unit);
  ASSERT_EQ(vt->getUnitInfo(u, 0, &unit), kResultOk);
  EXPECT_EQ(unit.id, 0);
  EXPECT_EQ(unit.parentUnitId, -1);
  EXPECT_EQ(FromUTF16(unit.name), "Factory Programs");
  EXPECT_EQ(unit.programListId, 0);
  // Unit and list indexes outside the range are invalid arguments, while getProgramName below
  // answers a bad list or program index with a plain false. Hosts see the two codes as different,
  // so keep them apart.
  EXPECT_EQ(vt->getUnitInfo(u, 1, &unit), kInvalidArgument);

  EXPECT_EQ(vt->getProgramListCount(u), 1);
  ProgramListInfo list;
  std::memset(&list, 0x5A, sizeof list);
  ASSERT_EQ(vt->getProgramListInfo(u, 0, &list), kResultOk);
  EXPECT_EQ(list.id, 0);
  EXPECT_EQ(list.programCount, 1);
  EXPECT_EQ(FromUTF16(list.name), "Factory Programs");
  // The name has 16 characters and its terminator is at index 16. Index 17 would still hold the
  // fill pattern if just the string had been copied.
  EXPECT_EQ(list.name[17], 0) << "the record is cleared first";
  EXPECT_EQ(vt->getProgramListInfo(u, 1, &list), kInvalidArgument);

  String128 name;
  ASSERT_EQ(vt->getProgramName(u, 0, 0, name), kResultOk);
  EXPECT_EQ(FromUTF16(name), "Sub Bass Synthesizer");
  EXPECT_EQ(vt->getProgramName(u, 0, 1, name), kResultFalse);
  EXPECT_EQ(vt->getProgramName(u, 1, 0, name), kResultFalse);
  // Null is tried with a list and program index that are otherwise valid, so the refusal comes
  // from the missing buffer.
  EXPECT_EQ(vt->getProgramName(u, 0, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(vt->getSelectedUnit(u), 0);
  EXPECT_EQ(vt->selectUnit(u, 0), kResultOk);
  EXPECT_EQ(vt->selectUnit(u, 1), kInvalidArgument);
}

// The unit interface's other slots give fixed answers, and null records are
// refused before anything is asked of the program list. The interface is a
// face of the component object: one count, and its queries lead back.
TEST_F(Controller, UnitInfoFixedAnswersNullRecordsAndSharedCount) {
  Instance inst = NewInstance();
  ASSERT_TRUE(inst.units());
  IUnitInfo* u = inst.units().get();
  const IUnitInfoVtbl* vt = u->lpVtbl;
  String128 text;
  // A marker value that getUnitByBus must leave in place when it fails.
  UnitID unit = 77;
  struct Case {
    const char* slot;
    tresult got, want;
  };
  // The calls run while this array is being initialized, in the order written, so their results
  // are all in place before the loop compares them.
  const Case cases[] = {
      {"getUnitInfo(0, null)", vt->getUnitInfo(u, 0, nullptr), kInvalidArgument},
      {"getProgramListInfo(0, null)", vt->getProgramListInfo(u, 0, nullptr), kInvalidArgument},
      {"getProgramInfo", vt->getProgramInfo(u, 0, 0, "name", text), kResultFalse},
      {"hasProgramPitchNames", vt->hasProgramPitchNames(u, 0, 0), kResultFalse},
      {"getProgramPitchName", vt->getProgramPitchName(u, 0, 0, 60, text), kResultFalse},
      {"getUnitByBus", vt->getUnitByBus(u, kAudio, kInput, 0, 0, &unit), kResultFalse},
      {"setUnitProgramData", vt->setUnitProgramData(u, 0, 0, nullptr), kNotImplemented},
      {"selectUnit(-1)", vt->selectUnit(u, -1), kInvalidArgument},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.slot;
  EXPECT_EQ(unit, 77) << "getUnitByBus writes nothing";

  void* back = nullptr;
  // Asks the unit face for the component and then the component for the unit face. Both must
  // return the pointers already known, and each successful query adds a reference that is given
  // back below.
  ASSERT_EQ(vst3host::AsUnknown(u)->lpVtbl->queryInterface(u, IID_IComponent, &back), kResultOk);
  EXPECT_EQ(back, static_cast<void*>(inst.component().get()));
  void* again = nullptr;
  ASSERT_EQ(vst3host::AsUnknown(back)->lpVtbl->queryInterface(back, IID_IUnitInfo, &again), kResultOk);
  EXPECT_EQ(again, static_cast<void*>(u));
  // From here one count is followed through both pointers. Two queries and two AddRefs are
  // balanced by four releases, so the count ends where it stood before the first query and the
  // instance keeps its own references.
  const uint32_t held = vst3host::AddRefOf(back);
  EXPECT_EQ(vst3host::ReleaseOf(back), held - 1);
  EXPECT_EQ(vst3host::AddRefOf(u), held) << "one count for the unit face and the component, one step each";
  // Gives back through the component pointer a reference that was added through the unit pointer,
  // which works only with a shared count.
  EXPECT_EQ(vst3host::ReleaseOf(back), held - 1);
  EXPECT_EQ(vst3host::ReleaseOf(again), held - 2);
  EXPECT_EQ(vst3host::ReleaseOf(u), held - 3);
}

// Renders 40 blocks of a bass line in Divide mode with the detector running
// (Order 4, Tune 127 Hz): its divider and polarity follow the bass, and any
// ordinary parameter change resets them. `before(b, block)` may edit or add
// automation before block b.
std::vector<float> renderDivide(Instance& inst, const std::function<void(int, vst3host::AudioBlock&)>& before) {
  constexpr int32_t kBlock = 256;
  // The settings go in before processing starts, so each run begins from the same detector state.
  // Tune 0.3 is 10 + 0.3 * 390 = 127 Hz. EXPECT is used because a gtest ASSERT cannot return from
  // a function that yields a value.
  EXPECT_EQ(inst.SetParamNormalized(0, 1.0 / 3), kResultOk);
  EXPECT_EQ(inst.SetParamNormalized(2, 0.3), kResultOk);
  EXPECT_EQ(inst.SetParamNormalized(6, 4.0 / 64), kResultOk);
  EXPECT_TRUE(inst.Start(48000, kBlock));
  vst3host::AudioBlock block({2}, {2}, kBlock);
  std::vector<float> out;
  for (int b = 0; b < 40; ++b) {
    block.FillInputs([b](int c, int i) {
      // Time runs on across blocks, so the sines have no jump at a block edge that could disturb
      // the detector. The second partial differs by 1 Hz between the channels.
      const double t = (b * kBlock + i) / 48000.0;
      return static_cast<float>(0.4 * std::sin(2 * M_PI * 82.4 * t) + 0.1 * std::sin(2 * M_PI * (123.5 + c) * t));
    });
    // Clearing comes before the callback. The other way round would erase the automation it adds,
    // and without clearing, the last block's points would be sent again.
    block.InputChanges().Clear();
    if (before) before(b, block);
    EXPECT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
    // Appends channel 0 and then channel 1 for each block, 40 * 2 * 256 = 20480 samples in total.
    // The order is fixed so that two runs can be compared byte by byte.
    for (int c = 0; c < 2; ++c) out.insert(out.end(), block.Out(0, c), block.Out(0, c) + kBlock);
  }
  inst.Stop();
  return out;
}

TEST_F(Controller, ProgramSelectionWhileProcessingAndByAutomationLeavesTheSound) {
  Instance plain = NewInstance();
  // A null callback is an empty function, so this run has no edits and serves as the baseline.
  const std::vector<float> reference = renderDivide(plain, nullptr);
  // Requires an audible reference; otherwise two silent runs would match and the comparisons below
  // would prove nothing.
  double energy = 0;
  for (float x : reference) energy += static_cast<double>(x) * x;
  ASSERT_GT(energy, 1.0);

  // Selecting the one program, from the controller while processing or by
  // host automation of parameter 7, is accepted and applies a program that
  // is already current. It is not an ordinary parameter change: one would
  // reset the divider, as an echo of Level's own value does.
  struct Case {
    const char* name;
    std::function<void(Instance&, int, vst3host::AudioBlock&)> edit;
    bool sameSound;
  };
  // The two program cases must leave the output bit-identical. The two Level cases rewrite the
  // value already in force and must still change the sound, which shows that the test would notice
  // a reset. Automation lands at sample 37 + b, a different place in each block but always within
  // its 256 samples.
  const std::vector<Case> cases = {
      {"controller selection",
       [](Instance& inst, int b, vst3host::AudioBlock&) {
         EXPECT_EQ(inst.SetParamNormalized(7, b % 2 ? 1.0 : 0.4), kResultOk);
       },
       true},
      {"automation", [](Instance&, int b, vst3host::AudioBlock& blk) { blk.InputChanges().Add(7, 37 + b, b % 2); },
       true},
      {"Level echoed by the controller",
       [](Instance& inst, int, vst3host::AudioBlock&) { EXPECT_EQ(inst.SetParamNormalized(1, 0.3), kResultOk); },
       false},
      {"Level automated to its own value",
       [](Instance&, int b, vst3host::AudioBlock& blk) { blk.InputChanges().Add(1, 37 + b, 0.3); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst = NewInstance();
    const std::vector<float> got = renderDivide(inst, [&](int b, vst3host::AudioBlock& blk) { c.edit(inst, b, blk); });
    ASSERT_EQ(got.size(), reference.size());
    // Compares raw bytes, so even a difference in the last bit counts as a changed sound.
    EXPECT_EQ(std::memcmp(got.data(), reference.data(), got.size() * sizeof(float)) == 0, c.sameSound);
    // With a single program the selection still reads 0, whichever normalized value was sent.
    EXPECT_EQ(inst.ParamNormalized(7), 0);
    EXPECT_NEAR(inst.ParamNormalized(1), 0.3, 1e-12);
  }

  // Program automation in a block does not hold back the block's other changes.
  Instance inst = NewInstance();
  // The program point at sample 10 comes before the Level point at sample 20, so a program change
  // that swallowed the rest of the block would lose the 0.9.
  renderDivide(inst, [](int, vst3host::AudioBlock& blk) {
    blk.InputChanges().Add(7, 10, 1.0);
    blk.InputChanges().Add(1, 20, 0.9);
  });
  EXPECT_EQ(inst.ParamNormalized(1), 0.9);
}

// ---- Saved state

// The bytes of a fresh instance's state, with `flags` as the custom flag byte.
std::vector<uint8_t> defaultState(uint8_t flags) {
  // Built from the expected rows and not read from the plugin, so comparing it with a saved state
  // checks the whole stream independently.
  StateBytes s;
  s.header(2, 8);
  for (const ParamRow& p : kParams) s.record(p.id, p.def);
  s.thrumboBlock(flags);
  return s.b;
}

using State = testsupport::ThrumboBundleTest;

TEST_F(State, SavedStateIs124BytesInTheDocumentedLayout) {
  Instance inst = NewInstance();
  auto bytes = inst.GetState();
  ASSERT_TRUE(bytes) << bytes.error().Text();
  // The total is 6 bytes of magic, two 4-byte fields for version and count, eight 12-byte records,
  // a 4-byte marker, an 8-byte length and 2 custom bytes: 14 + 96 + 14 = 124.
  ASSERT_EQ(bytes->size(), 124u);
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "NORVAN");
  EXPECT_EQ(readU32(*bytes, 6), 2u);
  EXPECT_EQ(readU32(*bytes, 10), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // Records start at offset 14 and take 12 bytes each, a 4-byte id and then an 8-byte double.
    // The eighth ends at 110, where the marker begins.
    EXPECT_EQ(readU32(*bytes, 14 + 12 * i), kParams[i].id);
    EXPECT_NEAR(readF64(*bytes, 18 + 12 * i), kParams[i].def, 1e-12);
  }
  EXPECT_EQ(readU32(*bytes, 110), 1u);
  EXPECT_EQ(readU64(*bytes, 114), 2u);
  EXPECT_EQ((*bytes)[122], 1);
  EXPECT_EQ((*bytes)[123], 0) << "a fresh instance has no persistent flags";
  EXPECT_EQ(*bytes, defaultState(0));

  // Editing Tune and Order (to a value that rounds above 0) sets both bits.
  ASSERT_EQ(inst.SetParamNormalized(2, 0.25), kResultOk);
  ASSERT_EQ(inst.SetParamNormalized(6, 0.5), kResultOk);
  auto edited = inst.GetState();
  ASSERT_TRUE(edited);
  // Bit 1 is Tune edited and bit 2 is Order above 0, so both together give 3. Order 0.5 stands for
  // 32.
  EXPECT_EQ(edited->back(), 3);

  // The controller state is the same stream.
  auto s = vst3host::MemoryStream::New();
  ASSERT_EQ(inst.controller().vt()->getState(inst.controller().get(), s->AsStream()), kResultOk);
  EXPECT_EQ(s->Bytes(), *edited);
  EXPECT_EQ(s->WriteRequests().size(), 1u) << "written with one stream write";
}

TEST_F(State, LoadingAppliesAllOrNothing) {
  Instance inst = NewInstance();
  // A value that differs from the 0.25 in the streams below, so a load that applies a record
  // before failing would show.
  ASSERT_EQ(inst.SetParamNormalized(1, 0.8), kResultOk);

  // This stream is 52 bytes long: a 14-byte header, two 12-byte records and a 14-byte custom
  // block. Cutting at 20 therefore splits the first record, and cutting at 38 removes the block
  // from its marker on.
  std::vector<uint8_t> good = StateBytes().header(2, 2).record(1, 0.25).record(3, 0.5).thrumboBlock(1).b;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The custom block cases carry a readable Level record ahead of the fault, so records must be
  // held back until the rest has been checked. The length 67108865 is one more than 64 MiB.
  std::vector<Case> bad = {
      {"empty", {}},
      {"bad magic", StateBytes().raw({'N', 'O', 'R', 'V', 'A', 'X'}).u32(2).u32(0).u32(0).b},
      {"version 3", StateBytes().header(3, 0).u32(0).b},
      {"version 0", StateBytes().header(0, 0).u32(0).b},
      {"negative count", StateBytes().header(2, -1).b},
      {"truncated record", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"no marker", std::vector<uint8_t>(good.begin(), good.begin() + 38)},
      {"custom longer than the limit", StateBytes().header(2, 1).record(1, 0.25).u32(1).u64(67108865).raw({1, 0}).b},
      {"custom block cut short", StateBytes().header(2, 1).record(1, 0.25).u32(1).u64(2).raw({1}).b},
      {"bad custom version", StateBytes().header(2, 1).record(1, 0.25).u32(1).u64(2).raw({2, 0}).b},
      {"bad custom flags", StateBytes().header(2, 1).record(1, 0.25).u32(1).u64(2).raw({1, 4}).b},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    auto r = inst.SetState(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(vst3host::CallResult(r.error()), kResultFalse);
    EXPECT_EQ(inst.ParamNormalized(1), 0.8) << "no parameter changes on a failed load";
  }
  // The same instance then takes a valid stream, so the failed loads leave nothing behind that
  // blocks a later one.
  ASSERT_TRUE(inst.SetState(good));
  EXPECT_EQ(inst.ParamNormalized(1), 0.25);
  EXPECT_EQ(inst.ParamNormalized(3), 0.5);
  EXPECT_EQ(inst.ParamStringByValue(2, 0).value(), "10") << "flag byte bit 1 restored tuneEdited";
}

TEST_F(State, UnknownIdsSkippedNaNKeepsAndVersionOneReads) {
  Instance inst = NewInstance();
  ASSERT_EQ(inst.SetParamNormalized(3, 0.4), kResultOk);
  // One stream mixes usable and unusable records. An unknown id or a NaN must not stop the records
  // after it, so Order, which comes last, is still applied and clamped from 2 to 1.
  auto mixed = StateBytes()
                   .header(2, 4)
                   .record(1, 0.6)
                   .record(1234, 0.9)
                   .record(3, kNaN)
                   .record(6, 2.0)
                   .thrumboBlock(0)
                   .b;
  ASSERT_TRUE(inst.SetState(mixed));
  EXPECT_EQ(inst.ParamNormalized(1), 0.6);
  EXPECT_EQ(inst.ParamNormalized(3), 0.4) << "NaN leaves the parameter";
  EXPECT_EQ(inst.ParamNormalized(6), 1) << "clamped";

  // Version 1: the custom bytes run to the end; Thrumbo reads its two and
  // the rest is ignored.
  auto v1 = StateBytes().header(1, 1).record(1, 0.125).u32(1).raw({1, 1, 0xEE, 0xEE}).b;
  ASSERT_TRUE(inst.SetState(v1));
  EXPECT_EQ(inst.ParamNormalized(1), 0.125);
  EXPECT_EQ(inst.ParamStringByValue(2, 0).value(), "10");

  // A later duplicate wins; bytes after a version 2 payload are not read.
  auto dup = StateBytes().header(2, 2).record(1, 0.1).record(1, 0.2).thrumboBlock(0).raw({9, 9, 9}).b;
  ASSERT_TRUE(inst.SetState(dup));
  EXPECT_EQ(inst.ParamNormalized(1), 0.2);
  EXPECT_EQ(inst.ParamStringByValue(2, 0).value(), "0.6") << "flag byte 0 clears tuneEdited";
}

TEST_F(State, ControllerStreamsAndNullStreams) {
  Instance inst = NewInstance();
  IEditController* ec = inst.controller().get();
  auto src = vst3host::MemoryStream::New(StateBytes().header(2, 1).record(1, 0.75).thrumboBlock(0).b);
  // Both controller entry points read the component's stream format. Different Level values, 0.75
  // and 0.5, show that each call really loaded its own stream.
  ASSERT_EQ(ec->lpVtbl->setComponentState(ec, src->AsStream()), kResultOk);
  EXPECT_EQ(inst.ParamNormalized(1), 0.75);
  auto src2 = vst3host::MemoryStream::New(StateBytes().header(2, 1).record(1, 0.5).thrumboBlock(0).b);
  ASSERT_EQ(ec->lpVtbl->setState(ec, src2->AsStream()), kResultOk);
  EXPECT_EQ(inst.ParamNormalized(1), 0.5);

  EXPECT_EQ(ec->lpVtbl->setState(ec, nullptr), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->getState(ec, nullptr), kResultFalse);
  EXPECT_EQ(ec->lpVtbl->setComponentState(ec, nullptr), kResultFalse);
  IComponent* comp = inst.component().get();
  EXPECT_EQ(comp->lpVtbl->setState(comp, nullptr), kResultFalse);
  EXPECT_EQ(comp->lpVtbl->getState(comp, nullptr), kResultFalse);

  // A stream that does not accept the full write makes saving fail, so the host is not told that a
  // partial state is complete.
  auto shortWrite = vst3host::MemoryStream::ShortWrite(1);
  EXPECT_EQ(comp->lpVtbl->getState(comp, shortWrite->AsStream()), kResultFalse);
  // Loading must not depend on seeking. Level stood at 0.5, so reading 0.3 afterwards proves that
  // the default state arrived.
  auto nonSeekable = vst3host::MemoryStream::NonSeekable(defaultState(2));
  ASSERT_EQ(comp->lpVtbl->setState(comp, nonSeekable->AsStream()), kResultOk);
  EXPECT_EQ(inst.ParamNormalized(1), 0.3);
}

TEST_F(State, StreamWithoutItsMethodsIsAFaultNotACall) {
  // A stream object whose method table, or a method the call needs, is null
  // is a null host record: the handler's fault value and one panic line,
  // with the parameters and the stream's bytes left alone.
  using MS = vst3host::MemoryStream;
  enum Call { ComponentSet, ComponentGet, ControllerSet, ControllerGet, ControllerSetComponent };
  // Each row names the call to make, the handler name expected in the panic line, and what the
  // stream lacks: its whole table or the methods in the mask.
  struct Case {
    Call call;
    const char* label;
    bool noTable;
    uint32_t missing;
  };
  const std::vector<Case> cases = {
      {ComponentSet, "ComponentSetState", true, 0},
      {ComponentSet, "ComponentSetState", false, MS::kMissingRead},
      {ComponentSet, "ComponentSetState", false, MS::kMissingSeek},
      {ComponentSet, "ComponentSetState", false, MS::kMissingTell},
      {ControllerSet, "EditControllerSetState", false, MS::kMissingTell},
      {ControllerSetComponent, "EditControllerSetComponentState", true, 0},
      {ComponentGet, "ComponentGetState", true, 0},
      {ComponentGet, "ComponentGetState", false, MS::kMissingWrite},
      {ControllerGet, "EditControllerGetState", false, MS::kMissingWrite},
  };
  Instance inst = NewInstance();
  ASSERT_EQ(inst.SetParamNormalized(1, 0.8), kResultOk);
  IComponent* comp = inst.component().get();
  IEditController* ec = inst.controller().get();
  // Used both as input for the set calls and as the prior content of the stream for the get calls.
  // Level 0.25 differs from the 0.8 set above, so an unwanted load would be seen.
  const std::vector<uint8_t> state = StateBytes().header(2, 1).record(1, 0.25).thrumboBlock(0).b;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.noTable ? " without a table" : " missing " + std::to_string(c.missing)));
    MS::Options o;
    o.noMethodTable = c.noTable;
    o.missingMethods = c.missing;
    auto s = vst3host::MakeRef<MS>(o, state);
    // Capture begins right before the call and is taken right after it, so the log holds the
    // output of this one case.
    testsupport::StderrCapture err;
    // Starts as success, so the failure checked below must come from the call itself.
    tresult r = kResultOk;
    switch (c.call) {
      case ComponentSet: r = comp->lpVtbl->setState(comp, s->AsStream()); break;
      case ComponentGet: r = comp->lpVtbl->getState(comp, s->AsStream()); break;
      case ControllerSet: r = ec->lpVtbl->setState(ec, s->AsStream()); break;
      case ControllerGet: r = ec->lpVtbl->getState(ec, s->AsStream()); break;
      case ControllerSetComponent: r = ec->lpVtbl->setComponentState(ec, s->AsStream()); break;
    }
    const std::string log = err.Take();
    EXPECT_EQ(r, kResultFalse);
    const std::string line = std::string("norvan: panic in ") + c.label + ": ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // Searches again from just past the first match; finding another panic line would mean that
    // the fault was reported twice.
    EXPECT_EQ(log.find("norvan: panic", log.find(line) + 1), std::string::npos) << "one panic line: " << log;
    EXPECT_EQ(inst.ParamNormalized(1), 0.8);
    EXPECT_EQ(s->Bytes(), state);
    EXPECT_TRUE(s->ReadRequests().empty() && s->WriteRequests().empty()) << "no method of a refused stream is called";
  }
  // The methods a call does not use may be missing.
  MS::Options noWrite;
  // Loading does not write, so a stream without a write method is accepted. This also shows that
  // the instance still works after the refused calls above.
  noWrite.missingMethods = MS::kMissingWrite;
  auto readable = vst3host::MakeRef<MS>(noWrite, state);
  ASSERT_EQ(comp->lpVtbl->setState(comp, readable->AsStream()), kResultOk);
  EXPECT_EQ(inst.ParamNormalized(1), 0.25);
  MS::Options noReading;
  // Saving needs the write method alone, so all three reading methods may be absent and the full
  // 124 bytes still arrive.
  noReading.missingMethods = MS::kMissingRead | MS::kMissingSeek | MS::kMissingTell;
  auto writable = vst3host::MakeRef<MS>(noReading);
  ASSERT_EQ(comp->lpVtbl->getState(comp, writable->AsStream()), kResultOk);
  EXPECT_EQ(writable->Bytes().size(), 124u);
}

}  // namespace
}  // namespace control
