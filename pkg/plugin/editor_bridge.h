// editorViewBridge: stands between the host's IPlugView calls (through the C
// view of bridge/view.c) and the editor object a processor creates. It keeps
// the view rectangle, the attach state and the editor's timers on the host's
// run loop, and hands the editor its EditorContext.
//
// Lifetime. The host may release the view from inside any call it receives,
// including a component-handler call that the editor makes during its own
// tick. Every host view call and every tick therefore holds a reference on
// the C view for its length, so the view is destroyed only once the editor
// has returned. Ticks carry the attachment serial they were started under
// and do nothing once the view was removed, re-attached or destroyed.
//
// Everything runs on the host's UI thread; the bridge takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "include/vst3/base.h"
#include "include/vst3/view.h"
#include "pkg/framework/plugin/editor.h"
#include "pkg/plugin/component.h"
#include "pkg/plugin/handles.h"

namespace norvan::plugin {

enum class editorAttachment : uint8_t { detached = 0, attaching = 1, attached = 2, removing = 3 };

class editorViewBridge final : public ViewBridge, public std::enable_shared_from_this<editorViewBridge> {
 public:
  editorViewBridge(componentWrapper* wrapper, void* native);
  ~editorViewBridge() override;

  tresult SupportsPlatform(FIDString type) override;
  tresult Attach(void* parent, FIDString type) override;
  tresult Remove() override;
  tresult Wheel(float distance) override;
  tresult Key(int16_t key, int16_t keyCode, int16_t modifiers, bool down) override;
  tresult GetSize(ViewRect* rect) override;
  tresult Resize(ViewRect* rect) override;
  tresult Focus(bool focused) override;
  tresult CanResize() override;
  tresult ConstrainSize(ViewRect* rect) override;
  tresult Scale(float factor) override;
  void Destroy() override;

  // The context CreateEditor receives: edits, resize requests and timers
  // through this bridge (held weakly: the editor may outlive nothing of it).
  editor::EditorContext Context();
  // Takes the editor and checks its initial size; false when it gives no view.
  bool Adopt(std::unique_ptr<editor::EditorView> view);

  Result<> requestResize(editor::EditorSize size);
  Result<editor::StopTimer> startTimer(std::chrono::nanoseconds interval, editor::TimerTick tick);
  void stopTimers();

  editorAttachment attachment() const { return attachment_; }
  size_t runningTimers() const { return timers_.size(); }

 private:
  struct editorTimer {
    uint64_t id;
    void* timer;          // the C timer on the host's run loop
    uintptr_t tickHandle; // the tick function in the handle table
  };

  Result<> attach(editor::EditorPlatform platform, uintptr_t parent);
  Result<> remove();
  void stopTimer(uint64_t id);
  static void stop(const editorTimer& t);
  bool attached() const { return attachment_ == editorAttachment::attached; }

  std::unique_ptr<editor::EditorView> view_;
  componentWrapper* wrapper_;
  componentImpl* component_;
  void* native_;  // the C PlugView; null once the view is being destroyed
  ViewRect rect_{};
  editorAttachment attachment_ = editorAttachment::detached;
  uint64_t serial_ = 0;  // counts attachments
  uint64_t nextTimer_ = 1;
  std::vector<editorTimer> timers_;
};

// createView for an instance: the bridge's handle, or 0 when the processor
// offers no editor or the editor gives no usable size. Sets *scalable when
// the editor follows the host's content scale.
uintptr_t CreateEditorViewBridge(componentWrapper* wrapper, void* native, TBool* scalable);

}  // namespace norvan::plugin
