// The editor view's own rules (attachment, scale, ticks, gestures from panel
// events, the type menu, re-entrant removal) over a scripted panel window, a
// real processor and the harness's component handler. The same view on a
// real X server is tested through the bundle (tests/editor).
#include "plugins/bass/thrumbo/editor/x11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <atomic>
#include <thread>

#include "plugins/bass/thrumbo/editor/tests/edit_instance.h"
#include "tests/support/alloc/alloc_counter.h"
#include "tools/vst3-host/host_objects.h"

namespace thrumbo {
namespace {

using Kind = vst3host::ComponentHandler::Kind;
using norvan::editor::EditorSize;

// A panel window that replays queued events and records what it was asked.
struct scriptedWindow final : panelWindow {
  // The front is the next event handed out; tests append with post() and the view drains the queue
  // in its tick.
  std::deque<panelEvent> events;
  struct draw {
    int y0, y1;
  };
  std::vector<draw> draws;
  int menus = 0, menuSelected = -1, closedMenus = 0, captures = 0, endCaptures = 0;
  // Switches a test sets to play a failing server: a refused grab, a vanished window, a refused
  // resize or a throwing Draw. The member closed is a record instead, set by Close().
  bool captureOK = true, alive = true, closed = false, resizeOK = true, drawThrows = false;
  EditorSize size;

  // Returning false on an empty queue is what ends the view's event loop before its limit.
  bool Next(panelEvent& e) override {
    if (events.empty()) return false;
    e = events.front();
    events.pop_front();
    return true;
  }
  // The pixels are ignored and the row range kept, y1 being one past the last row. The throw comes
  // first, so a failed presentation is not recorded.
  void Draw(std::span<const uint8_t>, int y0, int y1) override {
    if (drawThrows) throw std::runtime_error("the server went away");
    draws.push_back({y0, y1});
  }
  bool Resize(int w, int h) override {
    // A refusal leaves the recorded size as it was, like a window that did not change.
    if (resizeOK) size = {w, h};
    return resizeOK;
  }
  void Close() override { closed = true; }
  void OpenMenu(std::string_view title, const editorMenuImage& image, int selected,
                std::span<const char* const> items) override {
    EXPECT_EQ(title, "Thrumbo Type");
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(image.RGB.size(), size_t(4) * 17 * (image.Width - 21) * 3);
    ++menus;
    menuSelected = selected;
  }
  void CloseMenu() override { ++closedMenus; }
  void WatchInput() override {}
  bool Capture() override {
    ++captures;
    return captureOK;
  }
  void EndCapture() override { ++endCaptures; }
  bool Alive() override { return alive; }
};

using instance = edittest::editInstance;

// Sets up a view whose host and window are both played by the test. The callbacks record requests
// and return configured answers; nothing runs by itself, so a test queues events with post() and
// calls runTick(). The view is declared last and is therefore destroyed first, while the window,
// the counters and the instance its removal touches still exist.
class ViewTest : public ::testing::Test {
 protected:
  instance inst;
  std::shared_ptr<scriptedWindow> win = std::make_shared<scriptedWindow>();
  std::vector<EditorSize> resizeRequests;
  norvan::Result<> resizeAnswer{};
  int timersStarted = 0, timersStopped = 0;
  bool timerFails = false;
  std::optional<norvan::editor::TimerTick> tick;
  std::unique_ptr<thrumboX11> view;

  void SetUp() override {
    norvan::editor::EditorContext ctx;
    ctx.Parameters = {&inst};
    // The request is recorded and answered, but the view is not resized here; a test that plays an
    // agreeing host has to call Resize itself.
    ctx.resize = [this](EditorSize s) -> norvan::Result<> {
      resizeRequests.push_back(s);
      return resizeAnswer;
    };
    ctx.startTimer = [this](std::chrono::nanoseconds interval,
                            norvan::editor::TimerTick t) -> norvan::Result<norvan::editor::StopTimer> {
      EXPECT_EQ(interval, std::chrono::milliseconds(40));
      // A refusal returns before the count and before the tick is stored, so timersStarted counts
      // successful registrations.
      if (timerFails) return norvan::Fail("timer refused");
      ++timersStarted;
      tick = std::move(t);
      // Stopping counts the call but keeps the stored tick, which lets a test fire a late one
      // after removal.
      return norvan::editor::StopTimer([this] { ++timersStopped; });
    };
    view = std::make_unique<thrumboX11>(&inst.proc, ctx, [this](uintptr_t parent, int w, int h, std::string_view title)
                                                             -> std::shared_ptr<panelWindow> {
      EXPECT_EQ(title, "Thrumbo Editor");
      // This parent value plays a window that cannot be opened.
      if (parent == 0xdead) return nullptr;
      win->size = {w, h};
      // The same window object serves every attachment, so a test that attaches again resets its
      // flags first.
      return win;
    });
  }

  // A failed ASSERT leaves just this helper, so the calling test would carry on.
  void attach() { ASSERT_TRUE(view->Attach("X11EmbedWindowID", 0x400001)); }
  // For panelChoice the button argument carries the index of the chosen menu item.
  void post(int kind, int x = 0, int y = 0, int button = 0, uint32_t mods = 0) {
    win->events.push_back({kind, x, y, button, mods});
  }
  // Needs an earlier successful timer registration, since the optional is dereferenced without a
  // check.
  void runTick() { (*tick)(); }
  std::string trace() const { return inst.trace(); }
};

TEST_F(ViewTest, AttachmentIsCheckedAndRepeatable) {
  EXPECT_TRUE(view->SupportsPlatform("X11EmbedWindowID"));
  EXPECT_FALSE(view->SupportsPlatform("HWND"));
  for (auto [platform, parent] : {std::pair{"HWND", uintptr_t{1}}, {"X11EmbedWindowID", uintptr_t{0}}})
    EXPECT_EQ(view->Attach(platform, parent).error().Text(), "invalid Thrumbo X11 attachment");
  // The failed opening must leave the view unattached, or the attach() that follows would be
  // refused.
  EXPECT_EQ(view->Attach("X11EmbedWindowID", 0xdead).error().Text(), "could not open Thrumbo X11 editor");
  attach();
  // The arguments are valid this time; the refusal comes from the window that is already open.
  EXPECT_EQ(view->Attach("X11EmbedWindowID", 0x400001).error().Text(), "invalid Thrumbo X11 attachment");
  ASSERT_EQ(win->draws.size(), 1u);
  EXPECT_EQ(win->draws[0].y0, 0);
  EXPECT_EQ(win->draws[0].y1, 229) << "the first frame is presented whole";
  view->Remove();
  EXPECT_TRUE(win->closed);
  EXPECT_EQ(timersStopped, 1);
  view->Remove();
  EXPECT_EQ(timersStopped, 1) << "a second removal does nothing";
  win->closed = false;
  attach();
  // Two, not three: the attempt with the 0xdead parent failed before any timer was asked for.
  EXPECT_EQ(timersStarted, 2);
}

TEST_F(ViewTest, FailedTimerOrVanishedParentRemovesTheView) {
  timerFails = true;
  // The timer is requested after the window opens, so its refusal has to close that window again.
  EXPECT_EQ(view->Attach("X11EmbedWindowID", 1).error().Text(), "timer refused");
  EXPECT_TRUE(win->closed);
  timerFails = false;
  win->closed = false;
  win->alive = false;
  EXPECT_EQ(view->Attach("X11EmbedWindowID", 1).error().Text(), "Thrumbo X11 parent destroyed during attachment");
  EXPECT_TRUE(win->closed);
  // One stop for two failed attachments: the refused timer gave nothing to stop, the second was
  // running when the parent was found gone.
  EXPECT_EQ(timersStopped, 1);
  // A fault while presenting the first frame reaches the barrier, and leaves
  // no window, timer or attached controls behind.
  win->closed = false;
  win->alive = true;
  win->drawThrows = true;
  EXPECT_THROW((void)view->Attach("X11EmbedWindowID", 1), std::runtime_error);
  EXPECT_TRUE(win->closed);
  EXPECT_EQ(timersStopped, 2);
  EXPECT_FALSE(view->controls().attached());
  win->drawThrows = false;
  attach();
}

TEST_F(ViewTest, ScaleSetsTheTargetAndOnlyTheTargetIsAccepted) {
  struct Case {
    float factor;
    EditorSize want;
  };
  // Halves round away from zero: 339 · 1.5 = 508.5 becomes 509, and 229 · 0.5 = 114.5 becomes 115.
  for (const Case& c : {Case{1, {339, 229}}, Case{1.5f, {509, 344}}, Case{2, {678, 458}}, Case{0.5f, {170, 115}}}) {
    // No window is open yet, so the factor changes the target without a request to the host;
    // resizeRequests is still empty when attach() is called below.
    ASSERT_TRUE(view->SetScaleFactor(c.factor));
    EXPECT_EQ(view->InitialSize(), c.want) << c.factor;
  }
  // The range is 0.5 to 8 inclusive, with one value just outside each end. NaN compares false with
  // both limits and must be refused too.
  for (float bad : {0.49f, 8.01f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(view->SetScaleFactor(bad).error().Text(), "invalid Thrumbo editor scale");
  EXPECT_EQ(view->InitialSize(), (EditorSize{170, 115})) << "a refused factor keeps the target";
  ASSERT_TRUE(view->SetScaleFactor(2));
  EXPECT_EQ(view->Resize({339, 229}).error().Text(), "Thrumbo editor has a fixed logical size");
  // Attaching asks the host for the scaled size; the host answers with Resize.
  attach();
  ASSERT_EQ(resizeRequests.size(), 1u);
  EXPECT_EQ(resizeRequests[0], (EditorSize{678, 458}));
  ASSERT_TRUE(view->Resize({678, 458}));
  EXPECT_EQ(win->size, (EditorSize{678, 458}));
  runTick();
  // The first draw is the one made by attaching at the old size; the second comes from the tick
  // that noticed the new size.
  ASSERT_EQ(win->draws.size(), 2u);
  EXPECT_EQ(win->draws.back().y1, 458) << "repainted at the new size";
  // A window that refuses keeps the old size.
  ASSERT_TRUE(view->SetScaleFactor(1));
  win->resizeOK = false;
  EXPECT_EQ(view->Resize({339, 229}).error().Text(), "could not resize Thrumbo X11 editor");
  EXPECT_EQ(view->size(), (EditorSize{678, 458}));
  // A refused request restores the previous target.
  resizeAnswer = norvan::Fail("host resizeView returned 1");
  EXPECT_FALSE(view->SetScaleFactor(1.5f));
  // The target before the refused request was 339 x 229, although the window itself is still 678 x
  // 458.
  EXPECT_EQ(view->InitialSize(), (EditorSize{339, 229}));
}

TEST_F(ViewTest, RefusedResizeAtAttachFallsBackToTheWindowSize) {
  ASSERT_TRUE(view->SetScaleFactor(2));
  resizeAnswer = norvan::Fail("host resizeView returned 1");
  attach();
  EXPECT_EQ(view->InitialSize(), (EditorSize{339, 229}));
}

TEST_F(ViewTest, TicksRepaintOnlyWhatChanged) {
  attach();
  // Taken after attaching, which has presented once already; the checks below count from here.
  const auto presents = view->presents();
  runTick();
  EXPECT_EQ(view->presents(), presents) << "an unchanged snapshot presents nothing";
  // Automation of Level shows at the next tick, sending only the dial's rows.
  ASSERT_TRUE(inst.svc.SetParamNormalized(levelID, 0.9));
  runTick();
  ASSERT_EQ(view->presents(), presents + 1);
  // The Level dial covers rows 45 to 92, so the sent range, whose end is exclusive, must stay
  // within 45 and 93.
  EXPECT_GE(win->draws.back().y0, 45);
  EXPECT_LE(win->draws.back().y1, 93);
  // An expose presents again without painting.
  const auto paints = view->paints();
  post(panelExpose);
  runTick();
  EXPECT_EQ(view->paints(), paints);
  EXPECT_EQ(win->draws.back().y0, 0);
  EXPECT_EQ(win->draws.back().y1, 229);
}

// A flood of motion cannot starve the repaint: a tick reads at most 128
// events, then paints what changed, and leaves the rest for the next tick.
TEST_F(ViewTest, ATickReadsAtMost128EventsThenPaints) {
  attach();
  const auto presents = view->presents();
  ASSERT_TRUE(inst.svc.SetParamNormalized(levelID, 0.9));
  // No button is held, so these motions change nothing. 200 - 128 = 72 of them must be left after
  // the first tick.
  for (int i = 0; i < 200; ++i) post(panelMotion, 100 + i % 7, 100);
  runTick();
  EXPECT_EQ(win->events.size(), 72u);
  EXPECT_EQ(view->presents(), presents + 1) << "the change is shown after the first 128 events";
  runTick();
  EXPECT_TRUE(win->events.empty());
  EXPECT_EQ(view->presents(), presents + 1) << "nothing changed since";
}

TEST_F(ViewTest, TicksAfterTheFirstPaintAllocateNothing) {
  attach();
  // The window's own record of draws would otherwise grow inside the measured section and be
  // counted against the view.
  win->draws.reserve(64);
  runTick();
  // The parameters are looked up before measuring, so the section below contains no more than the
  // changes and the ticks.
  norvan::param::Parameter* level = inst.proc.GetParameters()->Get(levelID);
  norvan::param::Parameter* tune = inst.proc.GetParameters()->Get(tuneID);
  const auto presents = view->presents();
  const auto counts = testsupport::alloc::During([&] {
    runTick();                    // idle
    level->SetNormalized(0.7);    // automation: one dial repainted
    runTick();
    tune->SetNormalized(0.5);     // a new Tune caption text
    inst.proc.AutomationParameterChanged(tuneID, 0.5);
    runTick();
    post(panelExpose);
    runTick();
  });
  // Four ticks and three presentations: the idle one sends nothing, while Level, Tune and the
  // expose send one each.
  EXPECT_EQ(view->presents(), presents + 3);
  EXPECT_EQ(counts.allocations, 0);
}

// Automation writes values and counters on its own thread while the editor
// ticks; the panel settles on the last values.
TEST_F(ViewTest, AutomationWhileTicking) {
  attach();
  norvan::param::Registry* reg = inst.proc.GetParameters();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int i = 0; i < 20000; ++i) {
      for (uint32_t id : {levelID, tuneID, orderID}) {
        // Gives hundredths from 0.00 to 1.00 that differ between ids and steps: i = 10 with id 1
        // gives 83 % 101, so 0.83.
        const double v = ((i * 7 + id * 13) % 101) / 100.0;
        reg->Get(id)->SetNormalized(v);
        inst.proc.AutomationParameterChanged(id, v);
      }
    }
    reg->Get(levelID)->SetNormalized(0.9);
    inst.proc.AutomationParameterChanged(levelID, 0.9);
    done = true;
  });
  // Bounded by count and by the writer's flag, so the loop ends whichever thread is faster.
  for (int i = 0; i < 5000 && !done; ++i) runTick();
  // Joining before the last tick makes that tick see the final values; without it the checks below
  // would race with the writer.
  audio.join();
  runTick();
  EXPECT_EQ(view->controls().panel().frames[levelID], editorDials[levelID].frame(90));
  // Order is left at whatever the loop wrote last, so the caption is compared with the registry
  // and not with a constant.
  EXPECT_EQ(view->controls().panel().order, std::to_string(int(reg->Get(orderID)->GetPlain())));
  EXPECT_EQ(trace(), "") << "automation is not an edit";
}

TEST_F(ViewTest, DragFromPanelEventsIsOneGestureEndedByEitherButton) {
  attach();
  // The point (39, 69) is the middle of the Level dial. The press alone sends the host nothing;
  // the edit begins with the first motion.
  post(panelPress, 39, 69, 1);
  post(panelMotion, 39, 65);
  post(panelMotion, 39, 61, 0, panelShiftMask);
  post(panelRelease, 39, 61, 2);  // the middle button ends nothing
  post(panelMotion, 39, 57);
  post(panelRelease, 39, 57, 3);  // the other drag button does
  runTick();
  EXPECT_EQ(trace(), "B1 P1 P1 P1 E1");
  const auto calls = inst.host->Calls();
  // Entry 0 is the begin, so the values start at entry 1. Four pixels up give 0.31; the next four,
  // with Shift held, add 0.001 in place of 0.01.
  EXPECT_NEAR(calls[1].value, 0.31, 1e-6);
  EXPECT_NEAR(calls[2].value, 0.311, 1e-6) << "Shift: a tenth of a step";
  EXPECT_EQ(win->captures, 1);
  EXPECT_EQ(win->endCaptures, 1);
}

TEST_F(ViewTest, LostFocusOrGrabEndsTheDragOnce) {
  attach();
  for (int ending : {panelBlur, panelCaptureLost}) {
    inst.host->ClearCalls();
    post(panelPress, 39, 69, 1);
    post(panelMotion, 39, 60);
    post(ending);
    // The drag is over, so neither this motion nor the release after it may add to the trace or
    // end the edit a second time.
    post(panelMotion, 39, 50);
    post(panelRelease, 39, 50, 1);
    runTick();
    EXPECT_EQ(trace(), "B1 P1 E1") << ending;
  }
  // A refused grab ends the gesture at once.
  inst.host->ClearCalls();
  win->captureOK = false;
  // Control with the press resets the dial, which is an edit in itself. It precedes the grab, so a
  // refused grab still has an open edit to end.
  post(panelPress, 39, 69, 1, panelControlMask);
  post(panelMotion, 39, 50);
  runTick();
  EXPECT_EQ(trace(), "B1 P1 E1") << "the reset's edit, ended; the motion is not a drag";
}

TEST_F(ViewTest, SelectorArrowsAndTheTypeMenu) {
  attach();
  post(panelPress, 206, 20, 1);  // left arrow zone with "Distort"
  post(panelRelease, 206, 20, 1);
  post(panelPress, 260, 20, 1);  // the middle changes nothing
  runTick();
  EXPECT_EQ(trace(), "B0 P0 E0");
  // Stepping left from the first type wraps to the last. With four types, index 3 is 3 / 3 = 1.0
  // normalized.
  EXPECT_EQ(inst.svc.GetParamNormalized(typeID), 1.0) << "Key Osc.";

  inst.host->ClearCalls();
  post(panelPress, 260, 20, 3);
  runTick();
  EXPECT_EQ(win->menus, 1);
  EXPECT_EQ(win->menuSelected, 3);
  // Item 1 of four is 1 / 3 normalized. Item 2 follows in the same tick and must not be applied.
  post(panelChoice, 0, 0, 1);
  post(panelChoice, 0, 0, 2);  // the menu is gone after one choice
  runTick();
  EXPECT_EQ(trace(), "B0 P0 E0");
  EXPECT_DOUBLE_EQ(inst.svc.GetParamNormalized(typeID), 1.0 / 3);

  // A choice arriving after another gesture started is ignored.
  inst.host->ClearCalls();
  post(panelPress, 260, 20, 3);
  // This press starts a new gesture while the menu is open, so the menu's remembered generation no
  // longer matches when the choice arrives.
  post(panelPress, 39, 69, 1);
  post(panelRelease, 39, 69, 1);
  post(panelChoice, 0, 0, 0);
  runTick();
  EXPECT_EQ(trace(), "");
}

TEST_F(ViewTest, HostRemovingTheViewInsideANotificationStopsTheTick) {
  attach();
  // The removal happens inside the view's own event loop, in the middle of handling a motion.
  inst.onNotify = [this] { view->Remove(); };
  post(panelPress, 39, 69, 1);
  post(panelMotion, 39, 60);
  post(panelMotion, 39, 50);
  runTick();
  EXPECT_EQ(trace(), "B1 E1") << "begun, then ended by the removal";
  EXPECT_TRUE(win->closed);
  // The press and the first motion were read; the second motion stays queued because the loop
  // checks the attachment before the next read.
  EXPECT_EQ(win->events.size(), 1u) << "no event after the removal is read";
  runTick();  // a late tick of the removed view does nothing
  EXPECT_EQ(trace(), "B1 E1");
}

TEST_F(ViewTest, DestroyedWindowRemovesTheViewAndEndsItsEdit) {
  attach();
  post(panelPress, 39, 69, 1);
  post(panelMotion, 39, 60);
  // The destroy event arrives with the drag still open, so the removal has to supply the missing
  // end of the edit.
  post(panelDestroy);
  runTick();
  EXPECT_EQ(trace(), "B1 P1 E1");
  EXPECT_TRUE(win->closed);
  EXPECT_EQ(timersStopped, 1);
}

}  // namespace
}  // namespace thrumbo
