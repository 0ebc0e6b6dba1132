// What an editor implements, and what the framework hands it.
//
// A processor that offers an editor implements framework::EditorProvider
// (processor.h); its CreateEditor returns an EditorView, which the view
// bridge attaches to the host's window, sizes, scales and ticks. Like the
// processor's capabilities, the optional editor capabilities (EditorInput,
// ResizableEditor, ScalableEditor) are separate interfaces that the editor
// object inherits when it offers them; the bridge probes with dynamic_cast.
//
// Everything here runs on the host's UI thread: view calls and timer ticks
// alike. There is no editor thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "pkg/base/error.h"
#include "pkg/plugin/editor_parameters.h"
#include "pkg/vst3/errors.h"

namespace norvan::editor {

struct EditorSize {
  int32_t Width = 0;
  int32_t Height = 0;

  friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

// A VST3 platform type, as the host names it. Valid only for the call it is
// passed to: copy it to keep it.
using EditorPlatform = std::string_view;

inline constexpr EditorPlatform PlatformX11EmbedWindowID = "X11EmbedWindowID";

struct EditorKey {
  uint16_t Character = 0;  // UTF-16 unit, 0 when the key has none
  int16_t Code = 0;        // VST3 virtual key code
  int16_t Modifiers = 0;   // VST3 modifier bits
};

class EditorView {
 public:
  virtual ~EditorView() = default;
  // `parent` is the host's native window handle. Timers may be started
  // during this call; they are stopped again if it fails.
  virtual Result<> Attach(EditorPlatform platform, uintptr_t parent) = 0;
  // Asked once, when the view is created: the view's first rectangle.
  virtual EditorSize InitialSize() = 0;
  virtual void Remove() = 0;
  virtual Result<> Resize(EditorSize size) = 0;
  virtual bool SupportsPlatform(EditorPlatform platform) = 0;
};

// Input the host forwards to the view, delivered only while attached.
class EditorInput {
 public:
  virtual void OnFocus(bool focused) = 0;
  // Each returns whether the editor handled the input.
  virtual bool OnKey(EditorKey key, bool down) = 0;
  virtual bool OnWheel(float distance) = 0;

 protected:
  ~EditorInput() = default;
};

// An editor the host may resize: it answers the nearest size it accepts.
class ResizableEditor {
 public:
  virtual EditorSize ConstrainSize(EditorSize size) = 0;

 protected:
  ~ResizableEditor() = default;
};

// An editor that follows the host's content scale factor.
class ScalableEditor {
 public:
  virtual Result<> SetScaleFactor(float factor) = 0;

 protected:
  ~ScalableEditor() = default;
};

// Called every interval on the host's UI thread until stopped.
using TimerTick = std::function<void()>;
// Stops a timer. Safe to call more than once, and after the view stopped
// the timer itself (on removal or destruction).
using StopTimer = std::function<void()>;

// Handed to CreateEditor and copied freely. A missing function makes its
// operation fail with "not implemented".
struct EditorContext {
  // Parameter edits as user gestures: BeginEdit, PerformEdit, EndEdit.
  controller::EditorParameters Parameters;
  // Asks the host to resize the view; the host answers a granted request
  // with EditorView::Resize.
  std::function<Result<>(EditorSize)> resize;
  // Starts a timer on the host's run loop; only while attaching or attached.
  std::function<Result<StopTimer>(std::chrono::nanoseconds, TimerTick)> startTimer;
  // Marks the host's document as changed.
  std::function<Result<>()> markDirty;

  Result<> RequestResize(EditorSize size) const {
    if (!resize) return Fail(vst3::ErrNotImplemented);
    return resize(size);
  }

  Result<StopTimer> StartTimer(std::chrono::nanoseconds interval, TimerTick tick) const {
    if (!startTimer) return Fail(vst3::ErrNotImplemented);
    return startTimer(interval, std::move(tick));
  }

  Result<> MarkDirty() const {
    if (!markDirty) return Fail(vst3::ErrNotImplemented);
    return markDirty();
  }
};

}  // namespace norvan::editor
