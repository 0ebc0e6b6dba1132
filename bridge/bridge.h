/* The C layer's services to the framework: building the host object of a new
 * instance and calling host objects. The C layer owns every host-visible
 * object; the framework keeps only instance ids and host pointers. */
#ifndef NORVAN_BRIDGE_H
#define NORVAN_BRIDGE_H

#include <stdint.h>

#include "include/vst3/base.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/factory.h"
#include "include/vst3/view.h"
#include "bridge/handlers.h"

#ifdef __cplusplus
extern "C" {
#define NORVAN_BRIDGE_NOEXCEPT noexcept
#else
#define NORVAN_BRIDGE_NOEXCEPT
#endif

/* A new component object for the instance id with reference count 1, or null
 * when it cannot be allocated. Its address is its IComponent pointer; its
 * methods, and those of its views, forward to `entry`. */
void* createComponent(uintptr_t instanceId, const struct NorvanEntryHandlers* entry) NORVAN_BRIDGE_NOEXCEPT;

/* The instance id a component object serves (its IComponent pointer). */
uintptr_t bridgeComponentInstanceId(void* component) NORVAN_BRIDGE_NOEXCEPT;

/* A new view for the instance: asks the framework for its view bridge and
 * returns null when the instance has no editor. Holds one reference on
 * `owner` (the creating IEditController) for the view's life. */
void* createPlugView(void* owner, uintptr_t instanceId, const struct NorvanEntryHandlers* entry) NORVAN_BRIDGE_NOEXCEPT;
/* The same around an existing bridge handle (the framework's own entry, and tests). */
void* plugViewWithHandle(void* owner, uintptr_t viewHandle, TBool scalable,
                         const struct NorvanEntryHandlers* entry) NORVAN_BRIDGE_NOEXCEPT;
/* frame.resizeView(view, rect), holding the frame and the view during the
 * call; kResultFalse without a frame. */
tresult requestPlugViewResize(void* view, struct ViewRect* rect) NORVAN_BRIDGE_NOEXCEPT;
/* A timer on the frame's run loop that ticks the function behind
 * `tickHandle`, or null (no frame, no run loop, registration refused). */
void* startPlugViewTimer(void* view, uintptr_t tickHandle, uint64_t intervalMs) NORVAN_BRIDGE_NOEXCEPT;
/* Unregisters and drops the timer; a tick already running finishes. */
void stopPlugViewTimer(void* timer) NORVAN_BRIDGE_NOEXCEPT;

/* What the three exports do once load-time initialisation is complete. The
 * factory's methods forward to `entry`. */
TBool bridgeModuleEntry(void* sharedLibraryHandle) NORVAN_BRIDGE_NOEXCEPT;
TBool bridgeModuleExit(void) NORVAN_BRIDGE_NOEXCEPT;
struct IPluginFactory* bridgeGetPluginFactory(const struct NorvanEntryHandlers* entry) NORVAN_BRIDGE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NORVAN_BRIDGE_H */
