/* The editor view, the host's frame around it and the Linux run loop. */
#ifndef VST3_VIEW_H
#define VST3_VIEW_H

#include "include/vst3/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The macro takes the GUID text as four 32-bit words with the dashes dropped: D060-49EA becomes
   0xD06049EA and A615-1B52 becomes 0xA6151B52. Being static, each source file that includes this
   header has its own copy, so IDs must be compared by content and not by address. */
static const TUID IID_IPlugView = {VST3_IID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29)};
static const TUID IID_IPlugFrame = {VST3_IID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3)};
static const TUID IID_IPlugViewContentScaleSupport = {VST3_IID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F)};
static const TUID IID_IRunLoop = {VST3_IID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389)};
static const TUID IID_IEventHandler = {VST3_IID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983)};
static const TUID IID_ITimerHandler = {VST3_IID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9)};

/* Platform type strings for isPlatformTypeSupported and attached. */
static const char kPlatformTypeHWND[] = "HWND";
static const char kPlatformTypeHIView[] = "HIView";
static const char kPlatformTypeNSView[] = "NSView";
static const char kPlatformTypeUIView[] = "UIView";
static const char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";

typedef float ScaleFactor;
typedef int FileDescriptor;
typedef uint64_t TimerInterval; /* milliseconds */

/* Modifier bits of onKeyDown/onKeyUp. */
enum { kShiftKey = 1 << 0, kAlternateKey = 1 << 1, kCommandKey = 1 << 2, kControlKey = 1 << 3 };

/* These are edge positions, not a size: the width is right - left and the height is bottom - top. */
struct ViewRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

/* Declared ahead because the view's setFrame takes a frame while the frame's resizeView takes a
   view, so neither can be defined first without naming the other. */
struct IPlugFrame;

/* The order of the slots is the binary interface: a caller finds a method by its position, so
   entries must not be moved, removed or inserted. */
struct IPlugViewVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*isPlatformTypeSupported)(void* self, FIDString type);
  tresult (*attached)(void* self, void* parent, FIDString type);
  tresult (*removed)(void* self);
  tresult (*onWheel)(void* self, float distance);
  tresult (*onKeyDown)(void* self, TChar key, int16_t keyCode, int16_t modifiers);
  tresult (*onKeyUp)(void* self, TChar key, int16_t keyCode, int16_t modifiers);
  tresult (*getSize)(void* self, struct ViewRect* size);
  tresult (*onSize)(void* self, struct ViewRect* newSize);
  tresult (*onFocus)(void* self, TBool state);
  tresult (*setFrame)(void* self, struct IPlugFrame* frame);
  tresult (*canResize)(void* self);
  tresult (*checkSizeConstraint)(void* self, struct ViewRect* rect);
};

/* An interface pointer leads to a struct whose first member is the table pointer. An
   implementation must keep lpVtbl first to stay callable, and gets its own object back through
   self. */
struct IPlugView {
  const struct IPlugViewVtbl* lpVtbl;
};

struct IPlugFrameVtbl {
  VST3_FUNKNOWN_SLOTS;
  /* This call goes from the plug-in to the host, the opposite way to onSize. */
  tresult (*resizeView)(void* self, struct IPlugView* view, struct ViewRect* newSize);
};

struct IPlugFrame {
  const struct IPlugFrameVtbl* lpVtbl;
};

struct IPlugViewContentScaleSupportVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*setContentScaleFactor)(void* self, ScaleFactor factor);
};

struct IPlugViewContentScaleSupport {
  const struct IPlugViewContentScaleSupportVtbl* lpVtbl;
};

/* Linux run loop: the host calls these back on its UI thread. */
struct IEventHandlerVtbl {
  VST3_FUNKNOWN_SLOTS;
  void (*onFDIsSet)(void* self, FileDescriptor fd);
};

struct IEventHandler {
  const struct IEventHandlerVtbl* lpVtbl;
};

struct ITimerHandlerVtbl {
  VST3_FUNKNOWN_SLOTS;
  void (*onTimer)(void* self);
};

struct ITimerHandler {
  const struct ITimerHandlerVtbl* lpVtbl;
};

struct IRunLoopVtbl {
  VST3_FUNKNOWN_SLOTS;
  tresult (*registerEventHandler)(void* self, struct IEventHandler* handler, FileDescriptor fd);
  /* Only the handler identifies the registration here; the descriptor is not passed again, so the
     caller must keep the pointer it registered. */
  tresult (*unregisterEventHandler)(void* self, struct IEventHandler* handler);
  tresult (*registerTimer)(void* self, struct ITimerHandler* handler, TimerInterval milliseconds);
  tresult (*unregisterTimer)(void* self, struct ITimerHandler* handler);
};

struct IRunLoop {
  const struct IRunLoopVtbl* lpVtbl;
};

VST3_STATIC_ASSERT(sizeof(struct ViewRect) == 16, "ViewRect");
/* Three slots from VST3_FUNKNOWN_SLOTS plus the twelve view methods make 15. The check sees a
   missing or extra slot but not two that changed places. */
VST3_STATIC_ASSERT(sizeof(struct IPlugViewVtbl) == 15 * sizeof(void*), "IPlugView slots");
/* Three base slots plus four methods make 7. */
VST3_STATIC_ASSERT(sizeof(struct IRunLoopVtbl) == 7 * sizeof(void*), "IRunLoop slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VST3_VIEW_H */
