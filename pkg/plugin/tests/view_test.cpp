// The C view and timer objects over the handle table, with a stand-in view
// bridge and a host frame with a run loop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/vst3/view.h"
#include "pkg/base/reclaim.h"
#include "pkg/plugin/handles.h"
#include "pkg/plugin/registry.h"
#include "pkg/plugin/tests/fake.h"

namespace norvan::plugin::testing {
namespace {

// Lives in the fixture rather than in the bridge, so the calls and the destroy count can still be
// read once the view has let its bridge go.
struct bridgeLog {
  std::vector<std::string> calls;
  int destroyed = 0;
};

// Logs each call as text and answers with a fixed result. CanResize and ConstrainSize answer
// kResultFalse, so a view that returned success without asking the bridge would be noticed.
class fakeBridge : public ViewBridge {
 public:
  explicit fakeBridge(bridgeLog* log) : log_(log) {}
  // The comma operator runs note first and then yields the result code; the other methods use the
  // same form.
  tresult SupportsPlatform(FIDString type) override { return note("platform ", type), kResultTrue; }
  tresult Attach(void*, FIDString type) override { return note("attach ", type), kResultOk; }
  tresult Remove() override { return note("remove"), kResultOk; }
  tresult Wheel(float d) override { return note("wheel " + std::to_string(static_cast<int>(d))), kResultTrue; }
  // The key arrives as a number, so pressing a with code 5 and shift is logged as "key 97 5 1
  // down".
  tresult Key(int16_t k, int16_t code, int16_t mods, bool down) override {
    return note("key " + std::to_string(k) + " " + std::to_string(code) + " " + std::to_string(mods) +
                (down ? " down" : " up")),
           kResultTrue;
  }
  tresult GetSize(ViewRect* r) override {
    *r = {0, 0, 400, 300};
    return note("size"), kResultOk;
  }
  tresult Resize(ViewRect*) override { return note("resize"), kResultOk; }
  tresult Focus(bool f) override { return note(f ? "focus" : "blur"), kResultOk; }
  tresult CanResize() override { return note("canresize"), kResultFalse; }
  tresult ConstrainSize(ViewRect*) override { return note("constrain"), kResultFalse; }
  tresult Scale(float) override { return note("scale"), kResultOk; }
  void Destroy() override { log_->destroyed++; }

 private:
  // The second argument is appended as a C string and must not be null.
  void note(const std::string& s, const char* more = "") { log_->calls.push_back(s + more); }
  bridgeLog* log_;
};

// A host frame that may offer a run loop.
struct fakeLoop {
  // The vtable pointer has to stay the first member, because callers see this struct only through
  // an interface pointer and read the table from its start. The same holds for fakeFrame.
  const IRunLoopVtbl* vt;
  // Starts with the test's own reference, so a count of 2 means that one other holder exists.
  // Reaching zero frees nothing, as the object is a local of the test.
  int refs = 1;
  tresult registerResult = kResultOk;
  std::vector<ITimerHandler*> timers;
  int unregistered = 0;
};
struct fakeFrame {
  const IPlugFrameVtbl* vt;
  int refs = 1;
  fakeLoop* loop = nullptr;  // answered for IRunLoop when set
  std::vector<ViewRect> resizes;
  IPlugView* lastView = nullptr;
};

// Entries are positional and must keep the interface's order: the three FUnknown slots, then
// registering and unregistering event handlers, then the same for timers.
const IRunLoopVtbl loopVtbl = {
    [](void*, const TUID, void**) -> tresult { return kNoInterface; },
    [](void* s) -> uint32_t { return ++static_cast<fakeLoop*>(s)->refs; },
    [](void* s) -> uint32_t { return --static_cast<fakeLoop*>(s)->refs; },
    [](void*, IEventHandler*, FileDescriptor) -> tresult { return kNotImplemented; },
    [](void*, IEventHandler*) -> tresult { return kNotImplemented; },
    [](void* s, ITimerHandler* t, TimerInterval) -> tresult {
      auto* l = static_cast<fakeLoop*>(s);
      // A refused registration takes no reference and stores nothing, so there is nothing for the
      // caller to undo on the loop's side.
      if (l->registerResult == kResultOk) {
        t->lpVtbl->addRef(t);  // the run loop holds its own reference
        l->timers.push_back(t);
      }
      return l->registerResult;
    },
    [](void* s, ITimerHandler* t) -> tresult {
      auto* l = static_cast<fakeLoop*>(s);
      l->unregistered++;
      // The pointer leaves the list before the reference is dropped, since that release may
      // destroy the timer object.
      std::erase(l->timers, t);
      t->lpVtbl->release(t);
      return kResultOk;
    },
};
const IPlugFrameVtbl frameVtbl = {
    [](void* s, const TUID iid, void** obj) -> tresult {
      auto* f = static_cast<fakeFrame*>(s);
      if (f->loop && vst3_iid_equal(iid, IID_IRunLoop)) {
        // The caller receives its own reference and must release it, which the tests verify
        // through loop.refs.
        f->loop->refs++;
        *obj = f->loop;
        return kResultOk;
      }
      *obj = nullptr;
      return kNoInterface;
    },
    [](void* s) -> uint32_t { return ++static_cast<fakeFrame*>(s)->refs; },
    [](void* s) -> uint32_t { return --static_cast<fakeFrame*>(s)->refs; },
    [](void* s, IPlugView* v, ViewRect* r) -> tresult {
      auto* f = static_cast<fakeFrame*>(s);
      // Stored by value, because the rectangle belongs to the caller.
      f->resizes.push_back(*r);
      f->lastView = v;
      return kResultOk;
    },
};

// Holds two references to one fake component, one from creation and one from the controller query.
// A test that releases them itself must null both pointers, or TearDown would release them again.
class View : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cid = registerFake({}, &stats);
    c = createFake(cid);
    ASSERT_NE(c.component, nullptr);
    ASSERT_EQ(c.component->lpVtbl->queryInterface(c.component, IID_IEditController, &controller), kResultOk);
  }
  void TearDown() override {
    if (controller) release(controller);
    if (c.component) release(c.component);
  }
  // Registers a fresh bridge and returns a view with one reference, owned by the test. handle
  // names the latest bridge only, since each call overwrites it.
  IPlugView* newView(bool scalable) {
    handle = RegisterViewHandle(std::make_shared<fakeBridge>(&log));
    return static_cast<IPlugView*>(plugViewWithHandle(controller, handle, scalable ? 1 : 0, &norvanEntryHandlers));
  }
  // Works for any of these interface pointers because they all begin with the FUnknown slots.
  // Returns the count that remains.
  uint32_t release(void* p) { return static_cast<FUnknown*>(p)->lpVtbl->release(p); }

  fakeStats stats;
  created c;
  void* controller = nullptr;
  bridgeLog log;
  uintptr_t handle = 0;
};

TEST_F(View, SlotsForwardToTheBridge) {
  IPlugView* v = newView(false);
  ASSERT_NE(v, nullptr);
  auto* vt = v->lpVtbl;
  ViewRect r{};
  EXPECT_EQ(vt->isPlatformTypeSupported(v, kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(vt->attached(v, reinterpret_cast<void*>(42), kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(vt->onWheel(v, 3.0f), kResultTrue);
  EXPECT_EQ(vt->onKeyDown(v, u'a', 5, kShiftKey), kResultTrue);
  EXPECT_EQ(vt->onKeyUp(v, u'a', 5, 0), kResultTrue);
  EXPECT_EQ(vt->getSize(v, &r), kResultOk);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(vt->onSize(v, &r), kResultOk);
  EXPECT_EQ(vt->onFocus(v, 1), kResultOk);
  EXPECT_EQ(vt->canResize(v), kResultFalse);
  EXPECT_EQ(vt->checkSizeConstraint(v, &r), kResultFalse);
  EXPECT_EQ(vt->removed(v), kResultOk);
  // The whole log is compared, so a missing, repeated or reordered bridge call fails the test.
  const std::vector<std::string> want = {"platform X11EmbedWindowID", "attach X11EmbedWindowID", "wheel 3",
                                         "key 97 5 1 down", "key 97 5 0 up", "size", "resize", "focus",
                                         "canresize", "constrain", "remove"};
  EXPECT_EQ(log.calls, want);
  EXPECT_EQ(release(v), 0u);
}

// The view holds the component: releasing every component pointer first
// terminates nothing until the view goes too.
TEST_F(View, ViewOutlivesTheHostsComponentReferences) {
  IPlugView* v = newView(true);
  void* scale = nullptr;
  ASSERT_EQ(v->lpVtbl->queryInterface(v, IID_IPlugViewContentScaleSupport, &scale), kResultOk);
  auto* s = static_cast<IPlugViewContentScaleSupport*>(scale);
  EXPECT_EQ(s->lpVtbl->setContentScaleFactor(s, 2.0f), kResultOk);
  // These are the host's only two references to the component. From here on the view's own
  // reference keeps it registered and not terminated.
  release(controller);
  release(c.component);
  EXPECT_TRUE(getComponent(c.id));
  EXPECT_EQ(stats.terminates.load(), 0);
  EXPECT_EQ(release(scale), 1u);  // one count for the view and its scale sub-object
  EXPECT_EQ(log.destroyed, 0);
  // The last release has to do everything at once: destroy the bridge, remove the handle and give
  // up the component, which is then terminated and no longer found.
  EXPECT_EQ(release(v), 0u);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_FALSE(getComponent(c.id));
  EXPECT_EQ(stats.terminates.load(), 1);
  // The handle is gone: using it is a fault, answered with the fault value.
  StderrCapture err;
  EXPECT_EQ(PlugViewAttach(handle, nullptr, "x"), kResultFalse);
  // rfind with position 0 tests for a prefix, so output after the first line is ignored.
  EXPECT_EQ(err.Take().rfind("norvan: panic in PlugViewAttach: unknown handle " + std::to_string(handle) + "\n", 0),
            0u);
  // Both references are already gone; nulling the pointers keeps TearDown from releasing them a
  // second time.
  c.component = nullptr;
  controller = nullptr;
}

TEST_F(View, QueryInterface) {
  IPlugView* plain = newView(false);
  // A non-null start value shows that a failed query really clears the output pointer.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(plain->lpVtbl->queryInterface(plain, IID_IPlugViewContentScaleSupport, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(plain->lpVtbl->queryInterface(plain, IID_IEditController, &obj), kNoInterface);
  EXPECT_EQ(plain->lpVtbl->queryInterface(plain, IID_FUnknown, &obj), kResultOk);
  EXPECT_EQ(obj, plain);
  // Returns the reference the successful query added, so that the final release can reach 0.
  release(obj);
  EXPECT_EQ(plain->lpVtbl->queryInterface(plain, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(plain->lpVtbl->queryInterface(plain, IID_IPlugView, nullptr), kInvalidArgument);
  EXPECT_EQ(release(plain), 0u);
}

TEST_F(View, FrameReferencesAndResizeRequests) {
  IPlugView* v = newView(false);
  fakeFrame a{&frameVtbl}, b{&frameVtbl};
  ViewRect r{0, 0, 10, 20};
  // Without a frame there is nobody to ask, so the request is answered with kResultFalse.
  EXPECT_EQ(requestPlugViewResize(v, &r), kResultFalse);  // no frame yet
  EXPECT_EQ(v->lpVtbl->setFrame(v, reinterpret_cast<IPlugFrame*>(&a)), kResultOk);
  EXPECT_EQ(v->lpVtbl->setFrame(v, reinterpret_cast<IPlugFrame*>(&a)), kResultOk);
  EXPECT_EQ(a.refs, 2);  // exactly one reference held, however often it is set
  EXPECT_EQ(requestPlugViewResize(v, &r), kResultOk);
  ASSERT_EQ(a.resizes.size(), 1u);
  EXPECT_EQ(a.resizes[0].bottom, 20);
  EXPECT_EQ(a.lastView, v);
  EXPECT_EQ(a.refs, 2);
  // Switching frames must release the old one and reference the new one: a falls from 2 to 1 while
  // b rises to 2.
  EXPECT_EQ(v->lpVtbl->setFrame(v, reinterpret_cast<IPlugFrame*>(&b)), kResultOk);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 2);
  EXPECT_EQ(release(v), 0u);
  EXPECT_EQ(b.refs, 1);  // released with the view
}

TEST_F(View, Timers) {
  IPlugView* v = newView(false);
  int ticks = 0;
  void* timer = nullptr;
  // The callback captures ticks and timer by reference, so it sees the timer pointer assigned
  // further down. The same handle serves every start attempt below, which means that a failed
  // start must leave it usable.
  const uintptr_t tick = RegisterTickHandle([&] {
    ++ticks;
    if (ticks == 2) stopPlugViewTimer(timer);  // a stop from inside a tick is safe
  });
  EXPECT_EQ(startPlugViewTimer(v, tick, 40), nullptr);  // no frame

  fakeFrame noLoop{&frameVtbl};
  v->lpVtbl->setFrame(v, reinterpret_cast<IPlugFrame*>(&noLoop));
  EXPECT_EQ(startPlugViewTimer(v, tick, 40), nullptr);  // frame without a run loop

  fakeLoop refusing{&loopVtbl};
  refusing.registerResult = kResultFalse;
  fakeFrame refusingFrame{&frameVtbl};
  refusingFrame.loop = &refusing;
  v->lpVtbl->setFrame(v, reinterpret_cast<IPlugFrame*>(&refusingFrame));
  EXPECT_EQ(startPlugViewTimer(v, tick, 40), nullptr);
  // The count went to 2 for the query and must be back at 1 after the refusal.
  EXPECT_EQ(refusing.refs, 1);  // the queried run loop was given back

  fakeLoop loop{&loopVtbl};
  fakeFrame frame{&frameVtbl};
  frame.loop = &loop;
  v->lpVtbl->setFrame(v, reinterpret_cast<IPlugFrame*>(&frame));
  timer = startPlugViewTimer(v, tick, 40);
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(loop.timers.size(), 1u);
  EXPECT_EQ(loop.refs, 2);
  ITimerHandler* t = loop.timers[0];
  // Without this extra reference the stop inside the second tick could free the object, and the
  // later calls through t would touch freed memory.
  t->lpVtbl->addRef(t);  // keep the object to call it after the stop, as a late host might
  t->lpVtbl->onTimer(t);
  // The callback raises ticks to 2 and stops the timer while onTimer is still running. The stop
  // unregisters it once and drops the loop reference, so loop.refs returns to 1.
  t->lpVtbl->onTimer(t);  // stops itself
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(loop.unregistered, 1);
  EXPECT_EQ(loop.refs, 1);
  t->lpVtbl->onTimer(t);  // after the stop: nothing
  EXPECT_EQ(ticks, 2);
  // Zero proves that the test held the last reference: the run loop and the stopped timer had
  // already given up theirs.
  EXPECT_EQ(t->lpVtbl->release(t), 0u);
  RemoveHandle(tick);
  // The view still refers to frame, a local of this test, so it has to be released before the
  // function returns.
  EXPECT_EQ(release(v), 0u);
}

TEST_F(View, CreateViewNames) {
  // The plain cast is valid because SetUp obtained this pointer by asking for IID_IEditController.
  auto* ec = static_cast<IEditController*>(controller);
  // Differs from "editor" only in case and must not match. A null name also gets nullptr.
  EXPECT_EQ(ec->lpVtbl->createView(ec, "Editor"), nullptr);
  EXPECT_EQ(ec->lpVtbl->createView(ec, nullptr), nullptr);
  // This processor offers no editor.
  EXPECT_EQ(ec->lpVtbl->createView(ec, "editor"), nullptr);
}

}  // namespace
}  // namespace norvan::plugin::testing
