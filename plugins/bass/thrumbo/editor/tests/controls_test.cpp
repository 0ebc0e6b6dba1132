// Layout, dial mapping and gestures of the Thrumbo panel, on a real
// processor whose edits reach the harness's component handler the way the
// framework sends them.
#include "plugins/bass/thrumbo/editor/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pkg/base/fpenv.h"
#include "plugins/bass/thrumbo/editor/tests/edit_instance.h"

namespace thrumbo {
namespace {

using Kind = vst3host::ComponentHandler::Kind;
using norvan::controller::EditorParameters;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using instance = edittest::editInstance;

struct ControlsTest : ::testing::Test {
  instance inst;
  thrumboControls c{&inst.proc, EditorParameters{&inst}};
  void SetUp() override { c.openControls(); }
  // The design centre of a dial's square.
  static double cx(int id) { return editorDials[id].x + 24; }
  static double cy(int id) { return editorDials[id].y + 24; }
  std::string trace() const { return inst.trace(); }
};

TEST(LayoutTest, DesignSizeIsIdentityAndDoubleSizeDoublesEveryEdge) {
  const std::vector<thrumboRect> design = {
      {8, 37, 329, 121},   {8, 133, 137, 217},  {205, 9, 329, 31},   {15, 45, 63, 93},    {77, 45, 125, 93},
      {139, 45, 187, 93},  {201, 45, 249, 93},  {265, 45, 313, 93},  {77, 141, 125, 189}, {15, 141, 63, 189},
  };
  for (int scale : {1, 2}) {
    const thrumboLayout l = newThrumboLayout(339 * scale, 229 * scale);
    std::vector<thrumboRect> got = {group(l, 0), group(l, 1), selector(l)};
    for (int id = 1; id <= 7; ++id) got.push_back(dial(l, id));
    ASSERT_EQ(got.size(), design.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const thrumboRect& d = design[i];
      EXPECT_EQ(got[i], (thrumboRect{d.MinX * scale, d.MinY * scale, d.MaxX * scale, d.MaxY * scale}))
          << "scale " << scale << " rect " << i;
    }
  }
}

TEST(LayoutTest, HeightOffTheAspectScalesYOnItsOwnAndChildrenRoundInTheirGroup) {
  // 339 x 300: x stays, y scales by 300/229.
  const thrumboLayout l = newThrumboLayout(339, 300);
  EXPECT_EQ(l.yNumerator, 300);
  EXPECT_EQ(l.yDenominator, 229);
  // (37·300 + 114) / 229 = 48, (121·300 + 114) / 229 = 159.
  EXPECT_EQ(group(l, 0), (thrumboRect{8, 48, 329, 159}));
  // Level's square is 8..56 below the group's top: 10..73 scaled, plus 48.
  EXPECT_EQ(dial(l, 1), (thrumboRect{15, 58, 63, 121}));
  // 509 x 344 is the width-implied height at scale 1.5: y follows x.
  const thrumboLayout k = newThrumboLayout(509, 344);
  EXPECT_EQ(k.yNumerator, 509);
  EXPECT_EQ(k.yDenominator, 339);
  EXPECT_EQ(selector(k), (thrumboRect{308, 14, 494, 47}));
}

TEST(DialTest, FramesCoverTheStripAndNeverLeaveIt) {
  struct Case {
    int id;
    double plain;
    int frame;
  };
  const Case cases[] = {
      {1, 0, 0},        {1, 100, 64},  {2, 10, 0},         {2, 400, 64},    {3, 50, 32},
      {4, -24, 39},  // 38.99999… rounds to 39 in single precision
      {4, -60, 0},      {4, 0, 64},    {1, -5, 0},         {1, 1e9, 64},    {1, kNaN, 0},
      {5, std::numeric_limits<double>::infinity(), 64},    {5, -std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& k : cases) EXPECT_EQ(editorDials[k.id].frame(k.plain), k.frame) << k.id << " at " << k.plain;
}

TEST(DialTest, VerticalDragFollowsTheInertiaCurve) {
  const editorDial& level = editorDials[1];
  double v = 0;
  for (int i = 0; i < 20; ++i) v = level.shift(v, 4, false);
  EXPECT_NEAR(level.position(v), 0.2, 1e-6) << "4 pixels per event move 0.01 each";
  EXPECT_NEAR(level.position(level.shift(0, 80, false)), 0.01 * std::pow(20.0, 0.93303299057), 1e-6);
  EXPECT_NEAR(level.shift(50, 4, true), 50.1, 1e-5) << "Shift divides each step by 10";
  EXPECT_NEAR(level.shift(50, -4, false), 49, 1e-5) << "downward lowers";
  EXPECT_EQ(level.shift(100, 40, false), 100) << "clamped at the top";
  // Tune's position is the square root of its travel: one step up from the
  // bottom lands at 10 + 390·0.01².
  EXPECT_NEAR(editorDials[2].shift(10, 2, false), 10.039, 1e-4);
  const double r = level.shift(33.3, 7, false);
  EXPECT_EQ(r, static_cast<float>(r)) << "results are single-precision values";
}

TEST(DialTest, CircularDragFollowsThePointersArc) {
  struct Case {
    int id;
    double dx, dy;  // from the dial's centre, design units, y down
    double want;
  };
  const Case cases[] = {
      {1, 0, -10, 50},        // straight up is mid-travel
      {2, -10, 10, 10},       // lower left: the start of the arc
      {2, 10, 10, 400},       // lower right: its end
      {2, 0, -10, 107.5},     // straight up: 10 + 390·0.5²
      {4, 0, -10, -30},       // Thresh's middle is -30 dB
      {4, -10, 10, -60},
      {1, 1, 10, 100},        // dead zone right of straight down: the top end
      {1, -1, 10, 0},         // left of it: the bottom end
      {6, 10, 0, 1 + 63 * std::pow(225.0 / 270, 2)},  // right of Order's centre: 225° of 270
  };
  for (const Case& k : cases) {
    const editorDial& d = editorDials[k.id];
    EXPECT_NEAR(d.circular(d.x + 24 + k.dx, d.y + 24 + k.dy, -1), k.want, 1e-4) << k.id << " " << k.dx << "," << k.dy;
  }
  EXPECT_EQ(editorDials[1].circular(kNaN, 0, 42), 42) << "no angle keeps the value";
}

TEST(DialTest, HitTestAndSelectorZones) {
  EXPECT_EQ(editorDialAt(15, 45), 1);
  EXPECT_EQ(editorDialAt(62.9, 92.9), 1);
  EXPECT_EQ(editorDialAt(63, 60), -1) << "right edge exclusive";
  EXPECT_EQ(editorDialAt(20, 150), 7);
  EXPECT_EQ(editorDialAt(100, 150), 6);
  EXPECT_EQ(editorDialAt(5, 5), -1);

  const thrumboRect sel{205, 9, 329, 31};
  struct Case {
    int x, current, want;
  };
  const Case cases[] = {
      {205, 0, 3}, {216, 0, 3}, {217, 0, 0},  // left zone: 12 columns
      {316, 0, 0}, {317, 0, 1}, {328, 3, 0},  // right zone: 12 columns up to the last one
      {260, 2, 2},
  };
  for (const Case& k : cases) EXPECT_EQ(selectorIndex(sel, k.x, k.current), k.want) << k.x;
}

TEST_F(ControlsTest, VerticalDragIsOneHostGesture) {
  ASSERT_EQ(c.pressDial(cx(1), cy(1), false, false), pointerTrack);
  double y = cy(1);
  for (int i = 0; i < 5; ++i) c.move(cx(1), y -= 4, true, false, false);
  c.move(cx(1), y, true, false, false);  // no travel: no edit
  c.finish();
  EXPECT_EQ(trace(), "B1 P1 P1 P1 P1 P1 E1");
  const auto calls = inst.calls();
  // Level starts at 30 %: each 4-pixel step adds one percent.
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(calls[i].value, (30.0 + i) / 100, 1e-6);
  EXPECT_NEAR(inst.normalized(levelID), 0.35, 1e-6);
  EXPECT_EQ(c.dragID(), -1);
  EXPECT_EQ(c.editID(), -1);
}

TEST_F(ControlsTest, FineAndRightDragsAndWrongButtonsDoNothingElse) {
  c.pressDial(cx(3), cy(3), false, false);
  c.move(cx(3), cy(3) - 4, true, false, true);
  c.move(cx(3), cy(3) - 40, false, true, false);  // left drag ignores a right-button motion
  c.finish();
  EXPECT_EQ(trace(), "B3 P3 E3");
  EXPECT_NEAR(inst.calls()[1].value, 0.101, 1e-6) << "Dry Mix 10 % plus a tenth of a step";

  inst.host->ClearCalls();
  c.pressDial(cx(2), cy(2), true, false);
  c.move(cx(2) - 10, cy(2) + 10, true, false, false);  // not the captured button
  c.move(cx(2) + 10, cy(2) + 10, false, true, false);
  c.finish();
  EXPECT_EQ(trace(), "B2 P2 E2");
  EXPECT_EQ(inst.calls()[1].value, 1.0) << "lower right is Tune's top";
}

TEST_F(ControlsTest, ControlClickResetsAndForcesTheUntouchedTuneDefault) {
  // Tune already at 10 Hz and never edited: the reset still counts.
  ASSERT_EQ(inst.proc.Flags() & tuneEdited, 0u);
  c.pressDial(cx(2), cy(2), false, true);
  c.finish();
  EXPECT_EQ(trace(), "B2 P2 E2");
  EXPECT_NE(inst.proc.Flags() & tuneEdited, 0u);
  // Now edited: a reset to the value it already has does nothing.
  inst.host->ClearCalls();
  c.pressDial(cx(2), cy(2), false, true);
  c.finish();
  EXPECT_EQ(trace(), "");
  // Level resets from 30 % to 0.
  c.pressDial(cx(1), cy(1), false, true);
  c.finish();
  EXPECT_EQ(trace(), "B1 P1 E1");
  EXPECT_EQ(inst.normalized(levelID), 0);
  // Outside every dial nothing starts.
  inst.host->ClearCalls();
  EXPECT_EQ(c.pressDial(5, 5, false, true), pointerIgnored);
  EXPECT_EQ(c.dragID(), -1);
  EXPECT_EQ(trace(), "");
}

TEST_F(ControlsTest, OrderDialTurnsSmoothlyWhileTheParameterSteps) {
  c.pressDial(cx(6), cy(6), false, false);
  std::vector<double> shown;
  for (int i = 0; i < 10; ++i) {
    c.move(cx(6), cy(6) - 20 * (i + 1), true, false, false);
    shown.push_back(c.plain(orderID));
  }
  c.finish();
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << "the dial moves on every event";
  // Each perform carries a whole step; only changes of the rounded value are sent.
  std::vector<double> performed;
  for (const auto& call : inst.calls())
    if (call.kind == Kind::PerformEdit) performed.push_back(call.value * 64);
  ASSERT_FALSE(performed.empty());
  EXPECT_LT(performed.size(), shown.size());
  for (size_t i = 0; i < performed.size(); ++i) {
    EXPECT_EQ(performed[i], std::round(performed[i]));
    if (i > 0) {
      EXPECT_GT(performed[i], performed[i - 1]);
    }
  }
  EXPECT_EQ(performed.back(), norvan::RoundHalfEven(shown.back()));
  // A host change of Order drops the smooth position.
  inst.hostSet(orderID, 10.0 / 64);
  EXPECT_EQ(c.plain(orderID), 10);
}

TEST_F(ControlsTest, TypeChoiceIsOneEditAndIgnoresNoChoice) {
  c.choose(0, 3);
  EXPECT_EQ(trace(), "B0 P0 E0");
  EXPECT_EQ(inst.normalized(typeID), 1.0);
  inst.host->ClearCalls();
  for (int bad : {3, -1, 4}) c.choose(3, bad);
  EXPECT_EQ(trace(), "");
}

TEST_F(ControlsTest, EndArrivingDuringANotificationIsIssuedOnceAfterIt) {
  c.pressDial(cx(1), cy(1), false, false);
  c.move(cx(1), cy(1) - 4, true, false, false);
  // The host ends the gesture from inside the next perform notification.
  inst.onNotify = [&] { c.finish(); };
  c.move(cx(1), cy(1) - 8, true, false, false);
  EXPECT_EQ(trace(), "B1 P1 P1 E1");
  c.finish();
  EXPECT_EQ(trace(), "B1 P1 P1 E1") << "no second end";
}

TEST_F(ControlsTest, RemovalDuringBeginEndsTheEditExactlyOnce) {
  inst.onNotify = [&] { c.closeControls(); };  // the host removes the view inside beginEdit
  c.pressDial(cx(1), cy(1), false, false);
  c.move(cx(1), cy(1) - 4, true, false, false);
  EXPECT_EQ(trace(), "B1 E1") << "the begun edit is ended, nothing performed";
  c.move(cx(1), cy(1) - 8, true, false, false);
  c.finish();
  EXPECT_EQ(trace(), "B1 E1") << "detached controls edit nothing";
}

TEST_F(ControlsTest, NoNewEditStartsWhileANotificationRuns) {
  c.pressDial(cx(1), cy(1), false, false);
  bool edited = true;
  inst.onNotify = [&] { edited = c.edit(dryID, 0.9, true); };
  c.move(cx(1), cy(1) - 4, true, false, false);
  c.finish();
  EXPECT_FALSE(edited);
  EXPECT_EQ(trace(), "B1 P1 E1");
}

TEST_F(ControlsTest, FreshInstanceShowsThreshTopAndReleaseZeroUntilEitherMoves) {
  editorPanel p = c.panel();
  EXPECT_EQ(p.frames[thresholdID], 64);
  EXPECT_EQ(p.frames[releaseID], 0);
  EXPECT_EQ(p.frames[levelID], editorDials[1].frame(30));
  EXPECT_EQ(p.mode, 0);
  EXPECT_EQ(p.tune, "tune");
  EXPECT_EQ(p.order, "order");
  EXPECT_EQ(p.inputAngle, 0);
  inst.hostSet(thresholdID, (60.0 - 24) / (60 - 1e-10));
  p = c.panel();
  EXPECT_EQ(p.frames[thresholdID], 39);
  EXPECT_EQ(p.frames[releaseID], 0) << "the other override lasts until Release itself moves";
  inst.hostSet(releaseID, 0.65);
  EXPECT_EQ(c.panel().frames[releaseID], editorDials[5].frame(65));
  // Reattaching a touched instance installs no override.
  c.closeControls();
  c.openControls();
  EXPECT_EQ(c.panel().frames[thresholdID], 39);
}

TEST_F(ControlsTest, SnapshotTextsFollowFlagsAndValues) {
  inst.hostSet(tuneID, 0);  // an edit of Tune, at 10 Hz
  inst.hostSet(orderID, 3.0 / 64);
  inst.hostSet(typeID, 2.0 / 3);
  editorPanel p = c.panel();
  EXPECT_EQ(p.tune, "10");
  EXPECT_EQ(p.order, "3");
  EXPECT_EQ(p.mode, 2);
  EXPECT_DOUBLE_EQ(p.orderAngle, std::sqrt(2.0 / 63));
  inst.hostSet(tuneID, (123.4 - 10) / 390);
  EXPECT_EQ(c.panel().tune, "123");
  c.pressDial(cx(7), cy(7), false, false);
  c.move(cx(7), cy(7) - 50, true, false, false);
  c.finish();
  EXPECT_GT(c.panel().inputAngle, 0) << "the input frequency dial is the editor's own";
  EXPECT_EQ(trace(), "") << "and sends nothing to the host";
}

TEST_F(ControlsTest, DetachedControlsEditNothing) {
  c.closeControls();
  c.pressDial(cx(1), cy(1), false, true);
  c.move(cx(1), cy(1) - 4, true, false, false);
  c.choose(0, 1);
  c.finish();
  EXPECT_EQ(trace(), "");
}

}  // namespace
}  // namespace thrumbo
