/*
 * Relays the host's view calls to an editor object and the editor's own requests back to the host.
 * CreateEditorViewBridge builds the bridge first, because the editor is created from the bridge's
 * context, then adopts the editor and registers the bridge under a handle. Attaching and removing
 * move one shared attachment state, and a serial number raised at each attachment ties timers to
 * it. Resize requests go out to the host; after creation the stored rectangle changes only when
 * the host calls Resize.
 */
#include "pkg/plugin/editor_bridge.h"

#include <cmath>
#include <limits>
#include <string>

#include "bridge/bridge.h"
#include "pkg/plugin/guard.h"
#include "pkg/vst3/errors.h"

namespace norvan::plugin {
namespace {

constexpr int64_t kMaxEdge = std::numeric_limits<int32_t>::max();

// One reference on the C view for the length of a call into the editor, so
// that a host releasing the view meanwhile destroys it only afterwards.
class viewHold {
 public:
  // A null view, which native_ is after Destroy, takes no reference and gives none back.
  explicit viewHold(void* view) : v_(static_cast<FUnknown*>(view)) {
    if (v_) v_->lpVtbl->addRef(v_);
  }
  ~viewHold() {
    if (v_) v_->lpVtbl->release(v_);  // may destroy the view, as a final release
  }
  viewHold(const viewHold&) = delete;
  viewHold& operator=(const viewHold&) = delete;

 private:
  // The guard's own copy, so the release matches the addRef even when Destroy clears native_ in
  // between.
  FUnknown* v_;
};

// Differences of int32 edges are formed in 64 bits and tested here: left -2147483648 and right
// 2147483647 give 4294967295, which is refused.
bool fitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A usable view size placed at (left, top): positive, edges within int32.
bool placeable(editor::EditorSize s, int32_t left, int32_t top) {
  // The sums are widened before adding. With left 2147483000 and width 800 the edge would be
  // 2147483800, above 2147483647, so the size is refused instead of overflowing.
  return s.Width >= 1 && s.Height >= 1 && int64_t{left} + s.Width <= kMaxEdge && int64_t{top} + s.Height <= kMaxEdge;
}

tresult status(const Result<>& r) { return r ? kResultOk : kResultFalse; }

}  // namespace

// Both pointers are borrowed. The native view gets no reference here; viewHold takes one for each
// call.
editorViewBridge::editorViewBridge(componentWrapper* wrapper, void* native)
    : wrapper_(wrapper), component_(wrapper->component.get()), native_(native) {}

editorViewBridge::~editorViewBridge() {
  // The last shared reference is gone here, so a StopTimer called by the dying editor can no
  // longer lock the bridge. The timers must be stopped directly.
  stopTimers();
  // The editor goes first; its context reaches this bridge only weakly.
  view_.reset();
}

editor::EditorContext editorViewBridge::Context() {
  editor::EditorContext ctx;
  ctx.Parameters = wrapper_->Parameters();
  // The bridge owns the editor, and the editor may keep the context, so a shared pointer here
  // would form a cycle. Requires that a shared_ptr already owns the bridge.
  std::weak_ptr<editorViewBridge> weak = weak_from_this();
  ctx.resize = [weak](editor::EditorSize size) -> Result<> {
    auto b = weak.lock();
    if (!b) return Fail(vst3::ErrNotImplemented);
    return b->requestResize(size);
  };
  ctx.startTimer = [weak](std::chrono::nanoseconds interval, editor::TimerTick tick) -> Result<editor::StopTimer> {
    auto b = weak.lock();
    if (!b) return Fail(vst3::ErrNotImplemented);
    return b->startTimer(interval, std::move(tick));
  };
  // Marking dirty goes to the wrapper without passing through the bridge, so this function depends
  // on the wrapper being alive, not on the bridge.
  componentWrapper* w = wrapper_;
  ctx.markDirty = [w]() -> Result<> { return w->handler.MarkEditorDirty(); };
  return ctx;
}

bool editorViewBridge::Adopt(std::unique_ptr<editor::EditorView> view) {
  if (!view) return false;
  view_ = std::move(view);
  const editor::EditorSize s = view_->InitialSize();
  // An 800 by 600 editor yields the rectangle {0, 0, 800, 600}; a width or height of 0 is refused.
  // A refused editor stays in view_ and goes with the bridge.
  if (!placeable(s, 0, 0)) return false;
  rect_ = {0, 0, s.Width, s.Height};
  return true;
}

// ---- host calls ----

tresult editorViewBridge::SupportsPlatform(FIDString type) {
  viewHold hold(native_);
  if (!type) return kResultFalse;
  return view_->SupportsPlatform(type) ? kResultTrue : kResultFalse;
}

tresult editorViewBridge::Attach(void* parent, FIDString type) {
  viewHold hold(native_);
  if (!parent || !type) return kInvalidArgument;
  return status(attach(type, reinterpret_cast<uintptr_t>(parent)));
}

tresult editorViewBridge::Remove() {
  viewHold hold(native_);
  return status(remove());
}

tresult editorViewBridge::Wheel(float distance) {
  viewHold hold(native_);
  auto* input = dynamic_cast<editor::EditorInput*>(view_.get());
  // Input counts only in the attached state, so events arriving during attaching or removing are
  // refused, as they are for an editor without EditorInput.
  if (!attached() || !input) return kResultFalse;
  return input->OnWheel(distance) ? kResultTrue : kResultFalse;
}

tresult editorViewBridge::Key(int16_t key, int16_t keyCode, int16_t modifiers, bool down) {
  viewHold hold(native_);
  auto* input = dynamic_cast<editor::EditorInput*>(view_.get());
  if (!attached() || !input) return kResultFalse;
  // The cast keeps the 16 bits of the character, so a code unit above 32767 that arrives as a
  // negative number gets its value back.
  const editor::EditorKey k{static_cast<uint16_t>(key), keyCode, modifiers};
  return input->OnKey(k, down) ? kResultTrue : kResultFalse;
}

tresult editorViewBridge::GetSize(ViewRect* rect) {
  viewHold hold(native_);
  if (!rect) return kInvalidArgument;
  // Only the host changes the rectangle (onSize). An editor whose size
  // changes, a content scale set before attachment for one, asks the host
  // through RequestResize once it is attached.
  *rect = rect_;
  return kResultOk;
}

tresult editorViewBridge::Resize(ViewRect* rect) {
  viewHold hold(native_);
  if (!rect) return kInvalidArgument;
  // Copied before the editor runs, so the rectangle stored below is the one whose size the editor
  // accepted. For {100, 50, 900, 650} the editor sees 800 by 600, and the position is kept only in
  // rect_.
  const ViewRect r = *rect;
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  if (!fitsInt32(w) || !fitsInt32(h) || w <= 0 || h <= 0) return kInvalidArgument;
  if (!view_->Resize({static_cast<int32_t>(w), static_cast<int32_t>(h)})) return kResultFalse;
  rect_ = r;
  return kResultOk;
}

tresult editorViewBridge::Focus(bool focused) {
  viewHold hold(native_);
  auto* input = dynamic_cast<editor::EditorInput*>(view_.get());
  if (!attached() || !input) return kResultFalse;
  input->OnFocus(focused);
  return kResultOk;
}

tresult editorViewBridge::CanResize() {
  viewHold hold(native_);
  return dynamic_cast<editor::ResizableEditor*>(view_.get()) ? kResultTrue : kResultFalse;
}

tresult editorViewBridge::ConstrainSize(ViewRect* rect) {
  viewHold hold(native_);
  if (!rect) return kInvalidArgument;
  const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
  // Unlike Resize, this lets zero and negative sizes through to the editor, whose answer is then
  // checked for being usable.
  if (!fitsInt32(w) || !fitsInt32(h)) return kInvalidArgument;
  auto* resizable = dynamic_cast<editor::ResizableEditor*>(view_.get());
  if (!resizable) return kResultFalse;
  const editor::EditorSize c = resizable->ConstrainSize({static_cast<int32_t>(w), static_cast<int32_t>(h)});
  // Left and top stay fixed: at left 100 an answer 640 wide gives right 740. On refusal the host's
  // rectangle is left unchanged.
  if (!placeable(c, rect->left, rect->top)) return kResultFalse;
  rect->right = rect->left + c.Width;
  rect->bottom = rect->top + c.Height;
  return kResultOk;
}

tresult editorViewBridge::Scale(float factor) {
  viewHold hold(native_);
  // The negated comparison also catches NaN, for which every ordering test is false; isfinite then
  // catches infinity.
  if (!(factor > 0) || !std::isfinite(factor)) return kInvalidArgument;
  auto* scalable = dynamic_cast<editor::ScalableEditor*>(view_.get());
  if (!scalable) return kResultFalse;
  return status(scalable->SetScaleFactor(factor));
}

void editorViewBridge::Destroy() {
  // No resize or timer can be asked for from here on, and no tick reaches
  // the editor.
  native_ = nullptr;
  (void)remove();
  // remove() returns early unless the view is fully attached, so timers started by an unfinished
  // attachment are stopped here.
  stopTimers();
}

// ---- attachment ----

Result<> editorViewBridge::attach(editor::EditorPlatform platform, uintptr_t parent) {
  component_->traceHostCall("IPlugView.attached");
  if (attachment_ != editorAttachment::detached) return Fail("view is already attached");
  if (!view_->SupportsPlatform(platform)) return Fail("platform not supported");
  // Set before the editor's Attach runs, because startTimer accepts requests in this state and an
  // editor may start its timers there.
  attachment_ = editorAttachment::attaching;
  const uint64_t serial = ++serial_;
  // However Attach ends (an error or a fault), an attachment it left
  // unfinished is undone with its timers.
  struct undo {
    editorViewBridge* b;
    uint64_t serial;
    ~undo() {
      // After a successful attachment the state is attached, so the guard then does nothing.
      if (b->serial_ == serial && b->attachment_ == editorAttachment::attaching) {
        b->stopTimers();
        b->attachment_ = editorAttachment::detached;
      }
    }
  } guard{this, serial};
  if (auto r = view_->Attach(platform, parent); !r) return r;
  if (serial_ != serial || attachment_ != editorAttachment::attaching) return Fail("view detached during attachment");
  attachment_ = editorAttachment::attached;
  return {};
}

Result<> editorViewBridge::remove() {
  component_->traceHostCall("IPlugView.removed");
  // Refuses a second removal while the first still runs, since the state is then removing.
  if (attachment_ != editorAttachment::attached) return Fail("view is not attached");
  attachment_ = editorAttachment::removing;
  struct finish {
    editorViewBridge* b;
    ~finish() { b->attachment_ = editorAttachment::detached; }
  } done{this};
  // Stopped before the editor tears itself down, so that no tick reaches it half removed. New
  // timers are refused in the removing state.
  stopTimers();
  view_->Remove();
  return {};
}

// ---- editor requests ----

Result<> editorViewBridge::requestResize(editor::EditorSize size) {
  if (!native_) return Fail(vst3::ErrNotImplemented);
  if (!placeable(size, rect_.left, rect_.top)) return Fail(vst3::ErrInvalidArgument);
  // With rect_ at {10, 20, 810, 620}, a request for 1024 by 768 sends {10, 20, 1034, 788}. rect_
  // itself waits for the host's Resize.
  ViewRect r{rect_.left, rect_.top, rect_.left + size.Width, rect_.top + size.Height};
  const tresult res = requestPlugViewResize(native_, &r);
  if (res != kResultOk) return Fail("host resizeView returned " + std::to_string(res));
  return {};
}

Result<editor::StopTimer> editorViewBridge::startTimer(std::chrono::nanoseconds interval, editor::TimerTick tick) {
  if (!tick || interval.count() <= 0) return Fail(vst3::ErrInvalidArgument);
  if (!native_ || (attachment_ != editorAttachment::attaching && attachment_ != editorAttachment::attached))
    return Fail(vst3::ErrNotImplemented);
  std::weak_ptr<editorViewBridge> weak = weak_from_this();
  const uint64_t serial = serial_;
  const uintptr_t handle = RegisterTickHandle([weak, serial, tick = std::move(tick)] {
    auto b = weak.lock();
    if (!b || !b->native_ || b->serial_ != serial) return;
    if (b->attachment_ != editorAttachment::attaching && b->attachment_ != editorAttachment::attached) return;
    viewHold hold(b->native_);  // released before `b`: the bridge outlives a destruction it triggers
    tick();
  });
  const int64_t ns = interval.count();
  // Rounds up to whole milliseconds: 16666667 ns becomes 17, and 1 ns becomes 1, so a positive
  // interval never turns into 0.
  const uint64_t ms = static_cast<uint64_t>(ns / 1000000 + (ns % 1000000 != 0 ? 1 : 0));
  void* timer = startPlugViewTimer(native_, handle, ms);
  if (!timer) {
    // Without a timer nothing would ever remove the tick from the handle table.
    RemoveHandle(handle);
    return Fail(vst3::ErrNotImplemented);
  }
  // Numbers are not reused, so calling a StopTimer twice, or after stopTimers, finds no entry and
  // does nothing.
  const uint64_t id = nextTimer_++;
  timers_.push_back({id, timer, handle});
  return editor::StopTimer([weak, id] {
    if (auto b = weak.lock()) b->stopTimer(id);
  });
}

void editorViewBridge::stop(const editorTimer& t) {
  stopPlugViewTimer(t.timer);
  RemoveHandle(t.tickHandle);
}

void editorViewBridge::stopTimer(uint64_t id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->id != id) continue;
    const editorTimer t = *it;
    // Copied and erased before stopping, since erasing ends the life of the entry that the
    // iterator refers to.
    timers_.erase(it);
    stop(t);
    return;
  }
}

void editorViewBridge::stopTimers() {
  while (!timers_.empty()) {
    const editorTimer t = timers_.back();
    timers_.pop_back();
    stop(t);
  }
}

// ---- createView ----

uintptr_t CreateEditorViewBridge(componentWrapper* wrapper, void* native, TBool* scalable) {
  auto* provider = dynamic_cast<framework::EditorProvider*>(wrapper->component->processor());
  if (!provider) return 0;
  auto bridge = std::make_shared<editorViewBridge>(wrapper, native);
  std::unique_ptr<editor::EditorView> view = provider->CreateEditor(bridge->Context());
  // Asked before the move below, which leaves view null.
  const bool scales = dynamic_cast<editor::ScalableEditor*>(view.get()) != nullptr;
  if (!bridge->Adopt(std::move(view))) return 0;
  // Written only once the editor is accepted; in the other cases the host's flag keeps its value.
  if (scales) *CheckPtr(scalable) = 1;
  return RegisterViewHandle(std::move(bridge));
}

}  // namespace norvan::plugin
