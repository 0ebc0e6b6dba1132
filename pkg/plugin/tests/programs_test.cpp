/*
 * Exercises a list of factory programs that is exposed as one stepped parameter and applied
 * through a callback. A selection from the controller is applied at once while idle, but while
 * processing it is parked in one atomic word until the audio side calls ApplyPending. Program
 * changes sent by the host in a block go through ApplyFromAutomation and are weighed against the
 * parked selection. The tests cover list validation, both paths, start, stop and state load, and
 * finally two threads working at once.
 */
#include "pkg/plugin/programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "pkg/plugin/utf16.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/vst3/errors.h"

namespace norvan::programs {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// List 3 uses parameter ID 20 and starts on index 0, so selecting program 0 first would change
// nothing.
FactoryProgramList threePrograms() { return {3, "Banks", 20, {"Low", "Mid", "High"}, 0}; }

// Three programs, with every apply recorded.
struct ProgramsTest : ::testing::Test {
  // Declared before the programs object, which registers its parameter here, so it is built first
  // and destroyed last.
  std::unique_ptr<param::Registry> registry = param::NewRegistry();
  std::vector<int32_t> applied;
  // The callback appends to the vector above, so both the order and the number of applies can be
  // checked.
  std::unique_ptr<FactoryPrograms> fp =
      FactoryPrograms::New(threePrograms(), [this](int32_t i) { applied.push_back(i); }, registry.get()).value();

  // Normalized value of program i (range 0 … 2).
  static double norm(int i) { return i / 2.0; }
  // Reads the index back from the parameter, which shows that an apply also moved the parameter
  // and did not just run the callback.
  int32_t current() const { return static_cast<int32_t>(fp->Parameter()->GetPlain()); }
};

TEST(FactoryProgramsNew, RejectsInvalidLists) {
  // The flag passes a null registry in place of the real one. The text is compared in full, so a
  // change of wording breaks these cases.
  struct Case {
    const char* name;
    FactoryProgramList list;
    bool nilRegistry;
    const char* text;
  };
  // The default index must lie from 0 to one below the number of names, so 2 is refused for two
  // names. An empty program name is reported with its own index, here 1.
  const std::vector<Case> cases = {
      {"negative id", {-1, "L", 7, {"a"}, 0}, false, "invalid factory program list: invalid argument"},
      {"empty name", {0, "", 7, {"a"}, 0}, false, "invalid factory program list: invalid argument"},
      {"no programs", {0, "L", 7, {}, 0}, false, "invalid factory program list: invalid argument"},
      {"default past end", {0, "L", 7, {"a", "b"}, 2}, false, "invalid factory program list: invalid argument"},
      {"negative default", {0, "L", 7, {"a"}, -1}, false, "invalid factory program list: invalid argument"},
      {"no registry", {0, "L", 7, {"a"}, 0}, true, "invalid factory program list: invalid argument"},
      {"empty program name", {0, "L", 7, {"a", ""}, 0}, false, "empty name for factory program 1: invalid argument"},
      {"duplicate id", {0, "L", 1, {"a"}, 0}, false,
       "register factory program parameter: parameter ID already registered: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reg = param::NewRegistry();
    // Takes ID 1 in advance, which is what makes the duplicate case collide.
    ASSERT_TRUE(reg->Add({param::New(1, "Gain").Range(0, 1).Build()}));
    auto r = FactoryPrograms::New(c.list, nullptr, c.nilRegistry ? nullptr : reg.get());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.text);
    // The duplicate case is the one that uses ID 1 and is left out here. The others must leave
    // only the Gain parameter behind.
    if (c.list.ParameterID != 1) {
      EXPECT_EQ(reg->Count(), 1) << "nothing registered on failure";
    }
  }
}

TEST_F(ProgramsTest, ProgramParameterIsAChoiceWithProgramChangeFlag) {
  param::Parameter* p = registry->Get(20);
  ASSERT_EQ(p, fp->Parameter());
  EXPECT_EQ(p->Name, "Program");
  EXPECT_EQ(p->Flags, 32777u);
  // One less than the number of programs: three programs are two steps apart.
  EXPECT_EQ(p->StepCount, 2);
  EXPECT_EQ(p->FormatValue(norm(2)), "High");
  // Parsing ignores case: "mid" finds index 1, and 1 / 2 gives 0.5.
  EXPECT_DOUBLE_EQ(p->ParseValue("mid").value(), norm(1));

  auto reg = param::NewRegistry();
  // Default index 2 of three programs is plain value 2 and normalized value 2 / 2 = 1. A null
  // callback is accepted.
  auto withDefault = FactoryPrograms::New({0, "L", 5, {"a", "b", "c"}, 2}, nullptr, reg.get()).value();
  EXPECT_DOUBLE_EQ(withDefault->Parameter()->GetPlain(), 2);
  EXPECT_DOUBLE_EQ(withDefault->Parameter()->DefaultValue, 1);
}

TEST(FactoryProgramsNew, SingleProgramIsRegisteredAndNeverApplied) {
  auto reg = param::NewRegistry();
  int calls = 0;
  auto fp = FactoryPrograms::New({0, "Factory Programs", 7, {"Sub Bass Synthesizer"}, 0},
                                 [&](int32_t) { ++calls; }, reg.get())
                .value();
  ASSERT_NE(reg->Get(7), nullptr);
  EXPECT_EQ(reg->Get(7)->Flags, 32777u);
  // Values outside 0 to 1 are accepted as well and end up on the only index there is.
  for (double v : {0.0, 0.3, 1.0, -5.0, 9.0}) {
    EXPECT_EQ(fp->Index(v), 0);
    ASSERT_TRUE(fp->SelectFromController(v));
  }
  // Repeats the check while processing, through the parked selection and through automation, since
  // both could reach the callback.
  fp->SetProcessing(true);
  ASSERT_TRUE(fp->SelectFromController(1.0));
  fp->ApplyPending({});
  fp->ApplyFromAutomation(0.7);
  EXPECT_EQ(calls, 0) << "the one program is always current";

  ProgramListInfo info;
  ASSERT_EQ(fp->FillListInfo(&info), kResultOk);
  EXPECT_EQ(info.id, 0);
  EXPECT_EQ(info.programCount, 1);
  EXPECT_EQ(controller::takeUTF16(info.name), "Factory Programs");
  TChar name[128];
  ASSERT_EQ(fp->FillProgramName(0, 0, name), kResultOk);
  EXPECT_EQ(controller::takeUTF16(name), "Sub Bass Synthesizer");
  // The list ID comes first and the program index second. A wrong list, an index on either side of
  // the range and a null buffer are each refused.
  EXPECT_EQ(fp->FillProgramName(0, 1, name), kResultFalse);
  EXPECT_EQ(fp->FillProgramName(1, 0, name), kResultFalse);
  EXPECT_EQ(fp->FillProgramName(0, -1, name), kResultFalse);
  EXPECT_EQ(fp->FillProgramName(0, 0, nullptr), kResultFalse);
  EXPECT_EQ(fp->FillListInfo(nullptr), kResultFalse);
}

TEST_F(ProgramsTest, ControllerSelectionWhileIdleAppliesAtOnce) {
  ASSERT_TRUE(fp->SelectFromController(norm(2)));
  EXPECT_EQ(applied, std::vector<int32_t>{2});
  EXPECT_EQ(current(), 2);
  ASSERT_TRUE(fp->SelectFromController(norm(2)));
  EXPECT_EQ(applied.size(), 1u) << "the current program again does nothing";
  // Non-finite values are reported as errors and not clamped, as they name no program.
  for (double bad : {kNaN, kInf, -kInf}) {
    auto r = fp->SelectFromController(bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(vst3::ErrInvalidArgument));
  }
}

TEST_F(ProgramsTest, SelectionWhileProcessingWaitsForTheNextBlock) {
  fp->SetProcessing(true);
  ASSERT_TRUE(fp->SelectFromController(norm(1)));
  ASSERT_TRUE(fp->SelectFromController(norm(2)));  // replaces the first
  EXPECT_TRUE(applied.empty());
  // The word holds a running flag plus the parked index plus one, so that 0 can mean nothing is
  // parked. Program 2 is therefore stored as 3.
  EXPECT_EQ(fp->SelectionForTest(), programsRunning | 3u);

  const std::vector<process::ParameterChange> other = {{5, 0.5, 0}};
  fp->ApplyPending(other);  // changes of other parameters do not matter
  EXPECT_EQ(applied, std::vector<int32_t>{2});
  EXPECT_EQ(current(), 2);
  // Taking the selection clears the index but keeps the running flag, or the next selection would
  // be applied on the controller's thread.
  EXPECT_EQ(fp->SelectionForTest(), programsRunning);
  fp->ApplyPending({});
  EXPECT_EQ(applied.size(), 1u) << "applied once";
}

TEST_F(ProgramsTest, HostChangeInTheBlockWins) {
  fp->SetProcessing(true);
  // The host selects the same program in the next block: it is applied once,
  // by the automation path.
  ASSERT_TRUE(fp->SelectFromController(norm(1)));
  // Value 0.5 is program 1, the same as the parked one. ApplyPending then drops the parked entry
  // and leaves the work to the automation call, which avoids a double apply.
  const std::vector<process::ParameterChange> same = {{20, norm(1), 3}};
  fp->ApplyPending(same);
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(fp->SelectionForTest(), programsRunning);
  fp->ApplyFromAutomation(same[0].Value);
  EXPECT_EQ(applied, std::vector<int32_t>{1});

  // A different host program keeps the pending one for a later block.
  ASSERT_TRUE(fp->SelectFromController(norm(2)));
  // The NaN entry is skipped and the second one selects program 0. That differs from the parked
  // program 2, which therefore stays in place.
  const std::vector<process::ParameterChange> different = {{20, kNaN, 0}, {20, norm(0), 1}};
  fp->ApplyPending(different);
  fp->ApplyFromAutomation(norm(0));
  EXPECT_EQ(applied, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(fp->SelectionForTest(), programsRunning | 3u);
  // A block without program changes finally lets the parked program 2 through, so it ends up as
  // the current one.
  fp->ApplyPending({});
  EXPECT_EQ(applied, (std::vector<int32_t>{1, 0, 2}));
}

TEST_F(ProgramsTest, ProcessingMarkAndStateLoad) {
  fp->SetProcessing(true);
  ASSERT_TRUE(fp->SelectFromController(norm(1)));
  fp->SetProcessing(false);
  // Program 1 is parked as 1 + 1 = 2, now without the running flag.
  EXPECT_EQ(fp->SelectionForTest(), 2u) << "stopping keeps the pending index";
  ASSERT_TRUE(fp->SelectFromController(norm(2)));
  EXPECT_EQ(applied, std::vector<int32_t>{2}) << "idle selection applies at once, replacing the old one";
  EXPECT_EQ(fp->SelectionForTest(), 0u);

  fp->SetProcessing(true);
  ASSERT_TRUE(fp->SelectFromController(norm(0)));
  // Without this, the parked choice would overwrite the loaded state in the next block.
  fp->DropPending();
  EXPECT_EQ(fp->SelectionForTest(), programsRunning);
  fp->ApplyPending({});
  EXPECT_EQ(applied.size(), 1u) << "a state load discards the pending selection";
}

TEST(FactoryProgramsConcurrency, WhileProcessingOnlyTheAudioThreadApplies) {
  auto reg = param::NewRegistry();
  // Atomic because the audio thread writes it while the callback may read it from either thread.
  std::atomic<std::thread::id> audio{};
  std::atomic<int> wrongThread{0}, applies{0};
  std::atomic<bool> running{false};
  auto fp = FactoryPrograms::New(threePrograms(),
                                 [&](int32_t) {
                                   applies.fetch_add(1);
                                   // Applies are checked only while the flag is set, as an idle
                                   // selection may rightly run on the controller's thread.
                                   if (running.load() && std::this_thread::get_id() != audio.load())
                                     wrongThread.fetch_add(1);
                                 },
                                 reg.get())
                .value();
  // Set before any selection is made, so that the first one is parked and not applied on this
  // thread.
  fp->SetProcessing(true);
  running = true;
  std::atomic<bool> stop{false}, started{false};
  std::thread audioThread([&] {
    // The ID is stored before started is raised. The controller loop waits for started, so the
    // callback cannot compare against an empty ID.
    audio = std::this_thread::get_id();
    started = true;
    // Runs until the controller is done and the last selection is drained.
    while (!stop.load() || (fp->SelectionForTest() & programsPendingMask) != 0) fp->ApplyPending({});
  });
  while (!started.load()) std::this_thread::yield();
  // Checked after the join: a failed assertion with the audio thread still
  // running would end the whole test program.
  int refused = 0;
  // Cycles through 0, 0.5 and 1. A newer selection may replace one not yet taken, so far fewer
  // than 20000 applies are fine.
  for (int i = 0; i < 20000; ++i)
    if (!fp->SelectFromController((i % 3) / 2.0)) ++refused;
  // Raised after the last selection, so the audio loop still sees and drains whatever is parked.
  stop = true;
  audioThread.join();
  running = false;
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(wrongThread.load(), 0);
  // At least one is certain: the list starts on program 0 and the last selection, 19999 % 3 = 1,
  // asks for program 1.
  EXPECT_GT(applies.load(), 0);
}

}  // namespace
}  // namespace norvan::programs
