// The handle table: non-zero integer handles for framework objects that C
// objects reach without holding a pointer (view bridges, timer ticks).
// Handles are issued in increasing order, never reused, and removed
// explicitly; resolving a removed or never-issued handle is a fault.
// Used on the host's UI thread only, so it takes a plain mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "include/vst3/base.h"
#include "include/vst3/view.h"

namespace norvan::plugin {

// What the view entry handlers call: implemented by the editor view bridge.
// Results are the host's codes; argument checks are the bridge's own.
class ViewBridge {
 public:
  virtual ~ViewBridge() = default;
  virtual tresult SupportsPlatform(FIDString type) = 0;
  virtual tresult Attach(void* parent, FIDString type) = 0;
  virtual tresult Remove() = 0;
  virtual tresult Wheel(float distance) = 0;
  virtual tresult Key(int16_t key, int16_t keyCode, int16_t modifiers, bool down) = 0;
  virtual tresult GetSize(ViewRect* rect) = 0;
  virtual tresult Resize(ViewRect* rect) = 0;
  virtual tresult Focus(bool focused) = 0;
  virtual tresult CanResize() = 0;
  virtual tresult ConstrainSize(ViewRect* rect) = 0;
  virtual tresult Scale(float factor) = 0;
  // The C view's final release: detach from the native object, remove the editor.
  virtual void Destroy() = 0;
};

using Tick = std::function<void()>;

uintptr_t RegisterViewHandle(std::shared_ptr<ViewBridge> bridge);
uintptr_t RegisterTickHandle(Tick tick);
// The object behind a handle, kept alive for the caller even if the handle
// is removed meanwhile. A missing handle, or one of the other kind, is a Fault.
std::shared_ptr<ViewBridge> ViewFromHandle(uintptr_t handle);
std::shared_ptr<Tick> TickFromHandle(uintptr_t handle);
// Removing a missing handle does nothing.
void RemoveHandle(uintptr_t handle);

}  // namespace norvan::plugin
