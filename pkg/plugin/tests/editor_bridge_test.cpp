// The editor view bridge in-process, through the real C objects: what the
// editor's context answers, how faults in the editor leave the view, and
// what the host-call observer sees. The host side is the harness's frame.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "include/vst3/edit_controller.h"
#include "include/vst3/view.h"
#include "pkg/framework/plugin/editor.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/plugin/entry.h"
#include "bridge/bridge.h"
#include "tests/support/host/stderr_capture.h"
#include "tests/support/processor/quiet_processor.h"
#include "tools/vst3-host/host_objects.h"

namespace norvan::plugin::testing {
namespace {

using namespace std::chrono_literals;
namespace ed = editor;

// What the test reaches of the editor it made.
struct editorSlot {
  // Empty until createView makes the processor build its editor. SetUp asserts it is filled, so
  // the tests dereference it unchecked.
  std::optional<ed::EditorContext> ctx;
  // Looked up on each Attach, so a test can set, swap or clear it between two attaches; an empty
  // function means Attach succeeds.
  std::function<Result<>()> onAttach;  // runs inside Attach
  std::vector<std::string> observed;   // host calls seen by the processor's observer
};

// Implements the base view interface and none of the optional ones, which is what the capability
// test depends on. The slot is borrowed from the fixture, not owned.
class plainEditor : public ed::EditorView {
 public:
  explicit plainEditor(editorSlot* slot) : slot_(slot) {}
  Result<> Attach(ed::EditorPlatform, uintptr_t) override { return slot_->onAttach ? slot_->onAttach() : Result<>{}; }
  ed::EditorSize InitialSize() override { return {120, 80}; }
  void Remove() override {}
  Result<> Resize(ed::EditorSize) override { return {}; }
  bool SupportsPlatform(ed::EditorPlatform p) override { return p == ed::PlatformX11EmbedWindowID; }

 private:
  editorSlot* slot_;
};

// A quiet processor that adds two optional interfaces: one makes the editor, the other receives
// host calls. Both write into the shared slot, which is how a test sees past the C objects.
class editorProcessor : public testsupport::QuietProcessor,
                        public framework::EditorProvider,
                        public framework::HostCallObserver {
 public:
  explicit editorProcessor(editorSlot* slot) : slot_(slot) {}
  std::unique_ptr<ed::EditorView> CreateEditor(const ed::EditorContext& ctx) override {
    // Copied before the editor exists, so the slot's context is already usable while the view is
    // still detached.
    slot_->ctx = ctx;
    return std::make_unique<plainEditor>(slot_);
  }
  void ObserveHostCall(const framework::HostCall& call) override {
    // Keeps the view's own calls and createView and drops the rest, so a test can compare the
    // whole list exactly, whatever else the fixture calls.
    if (call.Method.starts_with("IPlugView") || call.Method.starts_with("IEditController.createView"))
      slot_->observed.emplace_back(call.Method);
  }

 private:
  editorSlot* slot_;
};

class editorPlugin : public framework::Plugin {
 public:
  explicit editorPlugin(editorSlot* slot) : slot_(slot) {}
  std::unique_ptr<framework::Processor> CreateProcessor() override { return std::make_unique<editorProcessor>(slot_); }
  framework::Info GetInfo() const override { return {"dev.norvan.test.editor", "Editor", "1", "Norvan", "Fx"}; }

 private:
  editorSlot* slot_;
};

// Walks the host's path to a view: register the class, create the component, query its controller,
// create the view, hand it a frame. A test body therefore starts with a detached view that has a
// frame.
class EditorBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto plugin = std::make_shared<editorPlugin>(&slot);
    ASSERT_TRUE(framework::RegisterClasses({plugin}));
    const auto cid = plugin->GetInfo().UID();
    component = static_cast<IComponent*>(CreateInstance(reinterpret_cast<const char*>(cid.data())));
    ASSERT_NE(component, nullptr);
    void* ec = nullptr;
    // queryInterface adds a reference of its own, which is why TearDown releases controller and
    // component separately.
    ASSERT_EQ(component->lpVtbl->queryInterface(component, IID_IEditController, &ec), kResultOk);
    controller = static_cast<IEditController*>(ec);
    view = controller->lpVtbl->createView(controller, "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(slot.ctx);
    ASSERT_EQ(view->lpVtbl->setFrame(view, frame->AsFrame()), kResultOk);
  }
  // GoogleTest runs this even when an assertion in SetUp failed, so each pointer may still be
  // null. The view is also null after a test that released it itself.
  void TearDown() override {
    if (view) view->lpVtbl->release(view);
    if (controller) controller->lpVtbl->release(controller);
    if (component) component->lpVtbl->release(component);
  }
  // The parent window is a dummy non-null value that plainEditor ignores; the platform type is the
  // one it says it supports.
  tresult attach() { return view->lpVtbl->attached(view, reinterpret_cast<void*>(1), kPlatformTypeX11EmbedWindowID); }

  editorSlot slot;
  IComponent* component = nullptr;
  IEditController* controller = nullptr;
  IPlugView* view = nullptr;
  vst3host::Ref<vst3host::PlugFrame> frame = vst3host::MakeRef<vst3host::PlugFrame>();
};

// Two refusals are told apart by code: -1 for a view in the wrong state, -2 for an argument that
// is refused.
TEST_F(EditorBridge, TimersRunOnlyWhileAttachingOrAttached) {
  const ed::EditorContext& ctx = *slot.ctx;
  EXPECT_EQ(ctx.StartTimer(40ms, [] {}).error().Code(), -1);  // detached
  struct intervalCase {
    std::chrono::nanoseconds interval;
    TimerInterval ms;
  };
  // Intervals reach the host in whole milliseconds, rounded up: 1ns becomes 1 and 1500us becomes
  // 2, so a positive interval does not turn into 0.
  const std::vector<intervalCase> intervals = {{40ms, 40}, {1ns, 1}, {1500us, 2}};
  std::vector<ed::StopTimer> stops;
  // Runs inside Attach, before attached has returned to the host, and timers must already be
  // allowed there.
  slot.onAttach = [&]() -> Result<> {
    for (const auto& c : intervals) {
      auto stop = slot.ctx->StartTimer(c.interval, [] {});
      // Returning the error makes the attach itself fail, so the assertion on attach() below
      // reports it.
      if (!stop) return Fail(stop.error());
      stops.push_back(*stop);
    }
    // Refused arguments, whatever the state.
    EXPECT_EQ(slot.ctx->StartTimer(0ns, [] {}).error().Code(), -2);
    EXPECT_EQ(slot.ctx->StartTimer(-1ms, [] {}).error().Code(), -2);
    EXPECT_EQ(slot.ctx->StartTimer(40ms, nullptr).error().Code(), -2);
    return {};
  };
  ASSERT_EQ(attach(), kResultOk);
  ASSERT_EQ(frame->Timers().size(), intervals.size());
  for (size_t i = 0; i < intervals.size(); ++i) EXPECT_EQ(frame->Timers()[i].milliseconds, intervals[i].ms);
  int ticks = 0;
  auto late = ctx.StartTimer(10ms, [&] { ++ticks; });  // while attached
  ASSERT_TRUE(late);
  // Three timers from the attach plus the late one make 4. Just the late callback counts, hence a
  // single tick.
  EXPECT_EQ(frame->FireTimers(), 4);
  EXPECT_EQ(ticks, 1);

  // A stop removes its timer once; stopping again, or after the view stopped
  // every timer, does nothing.
  stops[0]();
  stops[0]();
  EXPECT_EQ(frame->TimersUnregistered(), 1);
  ASSERT_EQ(view->lpVtbl->removed(view), kResultOk);
  EXPECT_TRUE(frame->Timers().empty());
  // One explicit stop plus the three still running (two from the attach and the late one) make 4.
  // The stops called afterwards must leave that number alone.
  EXPECT_EQ(frame->TimersUnregistered(), 4);
  stops[1]();
  (*late)();
  EXPECT_EQ(frame->TimersUnregistered(), 4);
  EXPECT_EQ(ctx.StartTimer(40ms, [] {}).error().Code(), -1);  // detached again
}

TEST_F(EditorBridge, ResizeRequestsGoToTheFrame) {
  const ed::EditorContext ctx = *slot.ctx;  // an editor may keep a copy
  // 125 - 5 by 87 - 7 is 120 x 80, the editor's initial size, placed away from the origin so that
  // the corner shows up in the request.
  ViewRect placed{5, 7, 125, 87};
  ASSERT_EQ(view->lpVtbl->onSize(view, &placed), kResultOk);
  ASSERT_TRUE(ctx.RequestResize({240, 160}));
  ASSERT_EQ(frame->Resizes().size(), 1u);
  // The editor asks for a size and the host gets a rectangle: 5 + 240 = 245 on the right, 7 + 160
  // = 167 at the bottom.
  const ViewRect want = frame->Resizes()[0].rect;  // from the view's corner
  EXPECT_EQ(want.left, 5);
  EXPECT_EQ(want.top, 7);
  EXPECT_EQ(want.right, 245);
  EXPECT_EQ(want.bottom, 167);
  ViewRect size{};
  ASSERT_EQ(view->lpVtbl->getSize(view, &size), kResultOk);
  EXPECT_EQ(size.right, 125);  // unchanged until the host answers with onSize

  // Zero and negative sides are refused. The last width fits an int by itself, but added to the
  // left edge of 5 it would pass the largest 32-bit coordinate.
  for (ed::EditorSize bad : {ed::EditorSize{0, 10}, ed::EditorSize{10, -1}, ed::EditorSize{2147483647, 10}})
    EXPECT_EQ(ctx.RequestResize(bad).error().Code(), -2) << bad.Width << "x" << bad.Height;

  vst3host::PlugFrame::Options refusing;
  refusing.resizeResult = kResultFalse;
  auto stubborn = vst3host::MakeRef<vst3host::PlugFrame>(refusing);
  // A second setFrame replaces the first frame, so the next request goes to the one that refuses.
  // Its kResultFalse is the 1 in the error text.
  ASSERT_EQ(view->lpVtbl->setFrame(view, stubborn->AsFrame()), kResultOk);
  auto r = ctx.RequestResize({240, 160});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "host resizeView returned 1");

  // Once the view is gone, the editor's copy of the context asks nothing of anyone.
  EXPECT_EQ(view->lpVtbl->release(view), 0u);
  // The fixture held the last reference; clearing the pointer keeps TearDown from releasing the
  // view a second time.
  view = nullptr;
  EXPECT_EQ(ctx.RequestResize({240, 160}).error().Code(), -1);
  EXPECT_EQ(ctx.StartTimer(40ms, [] {}).error().Code(), -1);
  // The one entry is the request this frame refused; the request made after the release never
  // reached it.
  EXPECT_EQ(stubborn->Resizes().size(), 1u);
}

// An editor that faults while attaching leaves the view detached, with the
// timer it started stopped, and the host sees kResultFalse.
TEST_F(EditorBridge, FaultInAttachLeavesTheViewDetached) {
  slot.onAttach = [&]() -> Result<> {
    // Started before the throw, so there is a timer for the failed attach to clean up.
    EXPECT_TRUE(slot.ctx->StartTimer(40ms, [] {}));
    throw std::runtime_error("editor fault");
  };
  {
    testsupport::StderrCapture err;
    EXPECT_EQ(attach(), kResultFalse);
    // rfind with position 0 is a prefix test: the log must begin with this line, and whatever
    // follows it is left open.
    EXPECT_EQ(err.Take().rfind("norvan: panic in PlugViewAttach: editor fault\n", 0), 0u);
  }
  EXPECT_TRUE(frame->Timers().empty());
  slot.onAttach = nullptr;
  // Attaching an attached view gives kResultFalse, so success here shows that the fault left the
  // view detached.
  EXPECT_EQ(attach(), kResultOk);
}

TEST_F(EditorBridge, PlainEditorOffersNoOptionalCapability) {
  // Starts non-null so that the check below proves a refused query clears the output pointer.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(view->lpVtbl->queryInterface(view, IID_IPlugViewContentScaleSupport, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(view->lpVtbl->canResize(view), kResultFalse);
  ViewRect r{0, 0, 0, 0};
  EXPECT_EQ(view->lpVtbl->checkSizeConstraint(view, &r), kResultFalse);
  // Attached first, so the false answers below cannot come from the view being detached.
  ASSERT_EQ(attach(), kResultOk);
  EXPECT_EQ(view->lpVtbl->onKeyDown(view, u'a', 0, 0), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onWheel(view, 1), kResultFalse);
  EXPECT_EQ(view->lpVtbl->onFocus(view, 1), kResultFalse);
}

TEST_F(EditorBridge, ObserverSeesTheViewCalls) {
  EXPECT_EQ(attach(), kResultOk);
  // The second attach is refused, yet it still appears in the observed list.
  EXPECT_EQ(attach(), kResultFalse);
  EXPECT_EQ(view->lpVtbl->removed(view), kResultOk);
  // createView comes from SetUp. The setFrame call made there is not in the list, so the observer
  // is not told of it.
  const std::vector<std::string> want = {"IEditController.createView", "IPlugView.attached", "IPlugView.attached",
                                         "IPlugView.removed"};
  EXPECT_EQ(slot.observed, want);
}

}  // namespace
}  // namespace norvan::plugin::testing
