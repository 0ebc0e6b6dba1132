// The editor view bridge as a host meets it: the view probe's editor, created
// through the built bundle, attached to the harness's frame, ticked by its
// run loop, editing through its component handler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tools/vst3-host/editing_host.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module.h"

static bool operator==(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

using vst3host::ComponentHandler;
using vst3host::PlugFrame;
using vst3host::Ptr;
using vst3host::Ref;
using Kind = ComponentHandler::Kind;

constexpr ParamID kValue = 0;
constexpr ParamID kMode = 1;
constexpr double kFailAttach = 1.0 / 3, kNoSize = 2.0 / 3;  // normalized Mode choices
void* const kParent = reinterpret_cast<void*>(uintptr_t{0x2a00001});
constexpr const char* kX11 = kPlatformTypeX11EmbedWindowID;

class ViewBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = vst3host::Module::Load(VIEW_PROBE_MODULE);
    ASSERT_TRUE(m) << m.error().Text();
    module_ = *m;
    factory_.emplace(module_->GetFactory().value());
    auto inst = factory_->CreateInstance(factory_->GetClassInfo(0).value().cid);
    ASSERT_TRUE(inst) << inst.error().Text();
    inst_.emplace(std::move(*inst));
    ASSERT_TRUE(inst_->Initialize());
    ASSERT_EQ(inst_->SetComponentHandler(handler_->AsHandler()), kResultOk);
  }
  void TearDown() override {
    handler_->OnCall(nullptr);
    if (inst_) inst_->Close();
  }

  Ptr<IPlugView> newView() { return inst_->CreateView("editor"); }
  static tresult attach(const Ptr<IPlugView>& v, const char* type = kX11) {
    return v.vt()->attached(v.get(), kParent, type);
  }
  static tresult removed(const Ptr<IPlugView>& v) { return v.vt()->removed(v.get()); }
  static tresult setFrame(const Ptr<IPlugView>& v, PlugFrame& f) { return v.vt()->setFrame(v.get(), f.AsFrame()); }
  static ViewRect size(const Ptr<IPlugView>& v) {
    ViewRect r{-1, -1, -1, -1};
    EXPECT_EQ(v.vt()->getSize(v.get(), &r), kResultOk);
    return r;
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& c : handler_->Calls()) out.push_back(c.kind);
    return out;
  }

  std::shared_ptr<vst3host::Module> module_;
  std::optional<vst3host::Factory> factory_;
  std::optional<vst3host::Instance> inst_;
  Ref<ComponentHandler> handler_ = vst3host::MakeRef<ComponentHandler>();
  Ref<PlugFrame> frame_ = vst3host::MakeRef<PlugFrame>();
};

TEST_F(ViewBridge, AttachRemoveAndAttachAgain) {
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  EXPECT_EQ(v.vt()->isPlatformTypeSupported(v.get(), kX11), kResultTrue);
  EXPECT_EQ(v.vt()->isPlatformTypeSupported(v.get(), kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(v.vt()->isPlatformTypeSupported(v.get(), nullptr), kResultFalse);
  EXPECT_EQ(v.vt()->attached(v.get(), nullptr, kX11), kInvalidArgument);
  EXPECT_EQ(v.vt()->attached(v.get(), kParent, nullptr), kInvalidArgument);
  EXPECT_EQ(removed(v), kResultFalse);  // not attached
  // Without a frame there is no run loop, so the editor's timer cannot start
  // and it refuses the attachment.
  EXPECT_EQ(attach(v), kResultFalse);

  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  EXPECT_EQ(attach(v, kPlatformTypeHWND), kResultFalse);
  EXPECT_TRUE(frame_->Timers().empty());
  ASSERT_EQ(attach(v), kResultOk);
  ASSERT_EQ(frame_->Timers().size(), 1u);
  EXPECT_EQ(frame_->Timers()[0].milliseconds, 40u);
  EXPECT_EQ(attach(v), kResultFalse);  // already attached
  EXPECT_EQ(frame_->Timers().size(), 1u);

  // Each tick is one gesture on Value, as the host sees it.
  EXPECT_EQ(frame_->FireTimers(), 1);
  const auto calls = handler_->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
  EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
  EXPECT_EQ(calls[1].id, kValue);
  EXPECT_DOUBLE_EQ(calls[1].value, 0.01);
  EXPECT_EQ(calls[2].kind, Kind::EndEdit);
  EXPECT_DOUBLE_EQ(inst_->ParamNormalized(kValue), 0.01);

  // The editor stops its timer twice on removal; the host sees one unregister.
  ASSERT_EQ(removed(v), kResultOk);
  EXPECT_TRUE(frame_->Timers().empty());
  EXPECT_EQ(frame_->TimersUnregistered(), 1);
  EXPECT_EQ(removed(v), kResultFalse);
  EXPECT_EQ(frame_->FireTimers(), 0);
  EXPECT_EQ(handler_->Calls().size(), 3u);

  ASSERT_EQ(attach(v), kResultOk);
  EXPECT_EQ(frame_->FireTimers(), 1);
  EXPECT_DOUBLE_EQ(inst_->ParamNormalized(kValue), 0.02);

  // The final release of an attached view removes the editor and stops its
  // timer; the frame gets its reference back.
  EXPECT_EQ(v.Reset(), 0u);
  EXPECT_TRUE(frame_->Timers().empty());
  EXPECT_EQ(frame_->TimersUnregistered(), 2);
  EXPECT_EQ(frame_->RefCount(), 1u);
}

// A host frame that lends the harness's run loop and notes, at each release,
// how many timers are still registered there.
struct WatchingFrame {
  const IPlugFrameVtbl* vt;
  PlugFrame* loop;
  int refs = 1;
  std::vector<size_t> timersAtRelease;
};
const IPlugFrameVtbl kWatchingFrameVtbl = {
    [](void* s, const TUID iid, void** obj) -> tresult {
      auto* f = static_cast<WatchingFrame*>(s);
      if (!vst3_iid_equal(iid, IID_IRunLoop)) {
        *obj = nullptr;
        return kNoInterface;
      }
      f->loop->AddRef();
      *obj = f->loop->AsRunLoop();
      return kResultOk;
    },
    [](void* s) -> uint32_t { return static_cast<uint32_t>(++static_cast<WatchingFrame*>(s)->refs); },
    [](void* s) -> uint32_t {
      auto* f = static_cast<WatchingFrame*>(s);
      f->timersAtRelease.push_back(f->loop->Timers().size());
      return static_cast<uint32_t>(--f->refs);
    },
    [](void*, IPlugView*, ViewRect*) -> tresult { return kResultOk; },
};

// The final release of an attached view takes the editor down before it
// gives the frame back, so the editor never outlives the host's frame.
TEST_F(ViewBridge, AnAttachedViewIsRemovedBeforeItGivesUpItsFrame) {
  WatchingFrame frame{&kWatchingFrameVtbl, frame_.get()};
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  ASSERT_EQ(v.vt()->setFrame(v.get(), reinterpret_cast<IPlugFrame*>(&frame)), kResultOk);
  EXPECT_EQ(frame.refs, 2);
  ASSERT_EQ(attach(v), kResultOk);
  ASSERT_EQ(frame_->Timers().size(), 1u);
  EXPECT_EQ(v.Reset(), 0u);
  EXPECT_EQ(frame.timersAtRelease, std::vector<size_t>{0});
  EXPECT_EQ(frame.refs, 1);
  EXPECT_EQ(frame_->RefCount(), 1u) << "the run loop got its reference back";
}

TEST_F(ViewBridge, FailedAttachStopsTheTimersItStarted) {
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  ASSERT_EQ(inst_->SetParamNormalized(kMode, kFailAttach), kResultOk);
  EXPECT_EQ(attach(v), kResultFalse);
  EXPECT_TRUE(frame_->Timers().empty());
  EXPECT_EQ(frame_->TimersUnregistered(), 1);
  EXPECT_EQ(removed(v), kResultFalse);
  // The view went back to detached, so it can be attached once the editor agrees.
  ASSERT_EQ(inst_->SetParamNormalized(kMode, 0), kResultOk);
  EXPECT_EQ(attach(v), kResultOk);
  EXPECT_EQ(frame_->Timers().size(), 1u);
}

TEST_F(ViewBridge, NoViewForAnEditorWithoutSize) {
  ASSERT_EQ(inst_->SetParamNormalized(kMode, kNoSize), kResultOk);
  EXPECT_FALSE(newView());
}

TEST_F(ViewBridge, SizesFollowTheContentScale) {
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  EXPECT_EQ(size(v), (ViewRect{0, 0, 200, 100}));
  EXPECT_EQ(v.vt()->getSize(v.get(), nullptr), kInvalidArgument);
  auto scale = v.Query<IPlugViewContentScaleSupport>();
  ASSERT_TRUE(scale);
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    EXPECT_EQ(scale.vt()->setContentScaleFactor(scale.get(), bad), kInvalidArgument) << bad;
  EXPECT_EQ(scale.vt()->setContentScaleFactor(scale.get(), 8.0f), kResultFalse);  // the editor refuses

  // A scale set before attachment changes nothing the host sees yet: the
  // view keeps its rectangle, and nobody is asked.
  ASSERT_EQ(scale.vt()->setContentScaleFactor(scale.get(), 2.0f), kResultOk);
  EXPECT_EQ(size(v), (ViewRect{0, 0, 200, 100}));
  EXPECT_TRUE(frame_->Resizes().empty());

  // Once attached the editor asks through the frame, and the view's size
  // changes only when the host answers with onSize.
  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  ASSERT_EQ(attach(v), kResultOk);
  ASSERT_EQ(frame_->Resizes().size(), 1u);  // the editor opened at 200 × 100 and asks for its target
  EXPECT_EQ(frame_->Resizes()[0].rect, (ViewRect{0, 0, 400, 200}));
  EXPECT_EQ(frame_->Resizes()[0].view, v.get());
  EXPECT_EQ(size(v), (ViewRect{0, 0, 200, 100}));
  ViewRect granted = frame_->Resizes()[0].rect;
  ASSERT_EQ(v.vt()->onSize(v.get(), &granted), kResultOk);
  EXPECT_EQ(size(v), (ViewRect{0, 0, 400, 200}));
  ASSERT_EQ(scale.vt()->setContentScaleFactor(scale.get(), 1.5f), kResultOk);
  ASSERT_EQ(frame_->Resizes().size(), 2u);
  EXPECT_EQ(frame_->Resizes()[1].rect, (ViewRect{0, 0, 300, 150}));
  EXPECT_EQ(size(v), (ViewRect{0, 0, 400, 200}));
  granted = frame_->Resizes()[1].rect;
  ASSERT_EQ(v.vt()->onSize(v.get(), &granted), kResultOk);
  EXPECT_EQ(size(v), (ViewRect{0, 0, 300, 150}));

  // A host that refuses the resize: the editor keeps its scale and says so.
  PlugFrame::Options refusing;
  refusing.resizeResult = kResultFalse;
  Ref<PlugFrame> stubborn = vst3host::MakeRef<PlugFrame>(refusing);
  ASSERT_EQ(setFrame(v, *stubborn), kResultOk);
  EXPECT_EQ(scale.vt()->setContentScaleFactor(scale.get(), 1.0f), kResultFalse);
  EXPECT_EQ(stubborn->Resizes().size(), 1u);
  EXPECT_EQ(size(v), (ViewRect{0, 0, 300, 150}));
  scale.Reset();
  EXPECT_EQ(v.Reset(), 0u);
  EXPECT_EQ(stubborn->RefCount(), 1u);
}

TEST_F(ViewBridge, HostResizesAndConstraints) {
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  EXPECT_EQ(v.vt()->canResize(v.get()), kResultTrue);
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct onSizeCase {
    ViewRect rect;
    tresult want;
  };
  for (const onSizeCase& c : std::vector<onSizeCase>{
           {{0, 0, -10, 100}, kInvalidArgument},  // right before left
           {{0, 0, 300, 0}, kInvalidArgument},
           {{kMin, 0, kMax, 100}, kInvalidArgument},  // wider than int32
           {{0, 0, 305, 100}, kResultFalse},          // the editor wants steps of 10
           {{5, 7, 305, 107}, kResultOk},
       }) {
    ViewRect r = c.rect;
    EXPECT_EQ(v.vt()->onSize(v.get(), &r), c.want) << c.rect.left << " " << c.rect.right;
  }
  EXPECT_EQ(v.vt()->onSize(v.get(), nullptr), kInvalidArgument);
  // The host's rectangle is the view's size from then on, before and after
  // attachment, though the editor's own initial size is 200 × 100.
  EXPECT_EQ(size(v), (ViewRect{5, 7, 305, 107}));
  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  ASSERT_EQ(attach(v), kResultOk);
  EXPECT_EQ(size(v), (ViewRect{5, 7, 305, 107}));
  ASSERT_EQ(removed(v), kResultOk);
  EXPECT_EQ(size(v), (ViewRect{5, 7, 305, 107}));
  ASSERT_EQ(attach(v), kResultOk);

  struct constrainCase {
    ViewRect in;
    tresult want;
    ViewRect out;
  };
  for (const constrainCase& c : std::vector<constrainCase>{
           {{0, 0, 0, 0}, kResultOk, {0, 0, 100, 50}},  // zero passes the check and is constrained
           {{10, 20, 267, 100}, kResultOk, {10, 20, 260, 100}},
           {{kMax - 50, 0, kMax, 100}, kResultFalse, {kMax - 50, 0, kMax, 100}},  // constrained edge beyond int32
           {{kMin, 0, kMax, 100}, kInvalidArgument, {kMin, 0, kMax, 100}},
       }) {
    ViewRect r = c.in;
    EXPECT_EQ(v.vt()->checkSizeConstraint(v.get(), &r), c.want) << c.in.left << " " << c.in.right;
    EXPECT_EQ(r, c.out) << c.in.left << " " << c.in.right;
  }
  EXPECT_EQ(v.vt()->checkSizeConstraint(v.get(), nullptr), kInvalidArgument);
}

TEST_F(ViewBridge, InputReachesTheEditorOnlyWhileAttached) {
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  auto key = [&](char16_t c) { return v.vt()->onKeyDown(v.get(), c, 0, 0); };
  EXPECT_EQ(key(u'a'), kResultFalse);
  EXPECT_EQ(v.vt()->onWheel(v.get(), 1.0f), kResultFalse);
  EXPECT_EQ(v.vt()->onFocus(v.get(), 1), kResultFalse);
  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  ASSERT_EQ(attach(v), kResultOk);
  EXPECT_EQ(key(u'a'), kResultTrue);
  EXPECT_EQ(key(u'b'), kResultFalse);
  EXPECT_EQ(v.vt()->onKeyUp(v.get(), u'a', 0, 0), kResultTrue);
  EXPECT_EQ(v.vt()->onWheel(v.get(), 1.0f), kResultTrue);
  EXPECT_EQ(v.vt()->onWheel(v.get(), -1.0f), kResultFalse);
  EXPECT_EQ(v.vt()->onFocus(v.get(), 0), kResultOk);
  // 'd' marks the document dirty through the host's second handler interface.
  EXPECT_EQ(key(u'd'), kResultTrue);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::SetDirty}));
  ASSERT_EQ(removed(v), kResultOk);
  EXPECT_EQ(key(u'a'), kResultFalse);
}

// A host may close the editor from inside a handler call that the editor's
// own tick makes. The editor finishes its tick (its end-edit still arrives)
// and only then is the view destroyed; under the address sanitizer a view
// freed under the running tick is caught.
TEST_F(ViewBridge, HostClosesTheViewFromInsideATick) {
  for (bool removeFirst : {true, false}) {
    SCOPED_TRACE(removeFirst ? "removed, then released" : "released while attached");
    handler_->ClearCalls();
    Ptr<IPlugView> v = newView();
    ASSERT_TRUE(v);
    ASSERT_EQ(setFrame(v, *frame_), kResultOk);
    ASSERT_EQ(attach(v), kResultOk);
    handler_->OnCall([&](const ComponentHandler::Call& c) {
      if (c.kind != Kind::PerformEdit || !v) return;
      if (removeFirst) {
        EXPECT_EQ(removed(v), kResultOk);
      }
      v.Reset();
    });
    EXPECT_EQ(frame_->FireTimers(), 1);
    handler_->OnCall(nullptr);
    EXPECT_FALSE(v);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::BeginEdit, Kind::PerformEdit, Kind::EndEdit}));
    EXPECT_TRUE(frame_->Timers().empty());
    EXPECT_EQ(frame_->RefCount(), 1u);
    EXPECT_EQ(frame_->FireTimers(), 0);
  }
}

// Served by the real run loop: ticks arrive on their own, and a view
// released between rounds never ticks again.
TEST_F(ViewBridge, RunLoopDrivesTheEditor) {
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  ASSERT_EQ(attach(v), kResultOk);
  auto performs = [&] {
    int n = 0;
    for (const auto& c : handler_->Calls()) n += c.kind == Kind::PerformEdit;
    return n;
  };
  EXPECT_TRUE(frame_->Run(std::chrono::seconds(20), [&] { return performs() >= 2; }));
  v.Reset();
  EXPECT_TRUE(frame_->Timers().empty());
  const int before = performs();
  EXPECT_FALSE(frame_->Run(std::chrono::milliseconds(100)));
  EXPECT_EQ(performs(), before);
}

// The host applies what the editor performs: the next block carries the
// edit to the processor as automation, once.
TEST_F(ViewBridge, EditingHostAppliesEditsToTheProcessor) {
  vst3host::EditingHost host(*inst_);
  ASSERT_TRUE(host.Start(48000, 64));
  Ptr<IPlugView> v = newView();
  ASSERT_TRUE(v);
  ASSERT_EQ(setFrame(v, *frame_), kResultOk);
  ASSERT_EQ(attach(v), kResultOk);
  EXPECT_EQ(host.ApplyPending().value(), false);  // nothing edited yet
  ASSERT_EQ(frame_->FireTimers(), 1);
  ASSERT_EQ(frame_->FireTimers(), 1);  // two edits of Value before the next block: one change
  ASSERT_EQ(host.ApplyPending().value(), true);
  EXPECT_EQ(host.LastBlock()->Out(0, 0)[63], 1.0f);
  EXPECT_EQ(host.ApplyPending().value(), false);
  EXPECT_DOUBLE_EQ(inst_->ParamNormalized(kValue), 0.02);
  v.Reset();
  inst_->Stop();
}

}  // namespace
