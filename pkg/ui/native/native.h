// The native window layer on Linux: an X11 child window embedded into a
// window the host hands over, popups that grab input while open, and X11
// input turned into platform-neutral events.
//
//   auto w = native::Open("X11EmbedWindowID", parentXID,
//                         {.Size = {339, 229}, .Title = "Thrumbo Editor", .Input = 3,
//                          .Handler = [](native::Window&, const native::Event& e) { ...; return true; }});
//   w.value()->Present(image);
//   while (w.value()->Pump()) {}
//   w.value()->Close();
//
// Each top window has its own X connection, shared only by its popups. All
// calls run on the thread that owns the window (the host's UI thread); the
// handler runs inside Pump. Windows are shared objects so that a handler may
// close its own window: the object then lives until the handler returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/base/error.h"
#include "pkg/ui/native/internal/pixfmt/pixfmt.h"

namespace norvan::native {

extern const Error ErrUnsupported;  // "native: unsupported"
extern const Error ErrParentGone;   // "native: parent window is gone"
extern const Error ErrClosed;       // "native: window closed"

enum EventKind : int {
  EventNone = 0,
  EventExpose = 1,
  EventPointerDown = 2,
  EventPointerUp = 3,
  EventPointerMove = 4,
  EventPointerEnter = 5,
  EventPointerLeave = 6,
  EventWheel = 7,
  EventKeyDown = 8,
  EventKeyUp = 9,
  EventFocusIn = 10,
  EventFocusOut = 11,
  EventCaptureLost = 12,
  EventDestroyed = 13,
  EventClipboard = 14,
  EventBackingChanged = 15,
  EventKeyEquivalent = 16,
};

enum Button : int { ButtonNone = 0, ButtonLeft = 1, ButtonMiddle = 2, ButtonRight = 3, ButtonX1 = 4, ButtonX2 = 5 };

// Modifiers bits.
inline constexpr uint32_t ModShift = 1, ModControl = 2, ModAlt = 4, ModMeta = 8, ModCapsLock = 16;

// InputMask bits; any non-zero mask enables the full input event set.
inline constexpr uint32_t InputHover = 1, InputKeyboard = 2, InputKeyEquivalents = 4;

enum Key : int {
  KeyNone = 0, KeyLeft, KeyRight, KeyUp, KeyDown, KeyHome, KeyEnd, KeyPageUp, KeyPageDown, KeyTab,
  KeyBackTab, KeyEnter, KeyEscape, KeyBackspace, KeyDelete, KeyInsert, KeySpace,
  KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
};

struct Event {
  EventKind Kind = EventNone;
  double X = 0, Y = 0;        // window pixels
  native::Button Button = ButtonNone;
  uint32_t Buttons = 0;       // bit n set while button n (1..3) is held
  uint32_t Mods = 0;
  int Clicks = 0;
  double WheelX = 0, WheelY = 0;
  bool Precise = false;
  native::Key Key = KeyNone;
  uint32_t Rune = 0;
  bool Repeat = false;
  uint32_t RawButton = 0;     // X11 button number
  uint32_t RawKey = 0;        // keysym
  uint32_t RawState = 0;      // X11 modifier and button state
  std::string Text;
  bool Ok = false;
  uint32_t x11Keycode = 0;
};

class Window;
// Receives each event; returns whether it was used (unused keys go to the host).
using Handler = std::function<bool(Window&, const Event&)>;

struct Size {
  int32_t Width = 0, Height = 0;
};

struct Options {
  native::Size Size;
  std::string Title;
  uint32_t Input = 0;
  native::Handler Handler;
  bool X11Passive = false;  // not supported: opening fails with ErrUnsupported
};

struct Point {
  double X = 0, Y = 0;
};

struct PopupOptions {
  Point At;                // in the owner's window coordinates
  bool AtPointer = false;  // place at the pointer instead
  native::Size Size;
  std::string Title;
  native::Handler Handler;
};

// The changed part of an image, [X0, X1) x [Y0, Y1).
struct Rect {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// What a window has sent and converted, for tests and diagnostics.
struct Stats {
  uint64_t convertedRows = 0;
  uint64_t putRequests = 0;
  uint64_t putRows = 0;
  uint64_t focusRoundTrips = 0;
};

class Backend;

class Window : public std::enable_shared_from_this<Window> {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ErrClosed if closed; "native: invalid size" unless both are positive.
  Result<> Resize(Size size);
  Result<std::shared_ptr<Window>> OpenPopup(const PopupOptions& options);
  void SetInput(uint32_t mask);
  bool Capture();
  void ReleaseCapture();
  bool Alive();
  // Presents the whole image; the overload names the rows that changed.
  Result<> Present(const pixfmt::Image& image);
  Result<> Present(const pixfmt::Image& image, Rect changed);
  // Takes at most one event; false when closed or none was waiting.
  bool Pump();
  void Close();

  bool Closed() const { return closed_; }
  std::shared_ptr<Window> Owner() const { return owner_.lock(); }
  // The X11 window identifier; 0 once closed.
  uint32_t XID() const;
  Stats GetStats() const;

  // Delivers an event to the handler unless closed or without one.
  bool dispatch(const Event& e);

 private:
  friend class Backend;
  friend class X11Window;
  friend Result<std::shared_ptr<Window>> Open(std::string_view, uint64_t, Options);
  Window() = default;

  std::unique_ptr<Backend> backend_;
  Handler handler_;
  std::weak_ptr<Window> owner_;
  bool closed_ = false;
};

// Opens a child window of `parent` on the display named by the environment.
Result<std::shared_ptr<Window>> Open(std::string_view platform, uint64_t parent, Options options);

// Rows of one PutImage request for rows of `rowBytes`, given the server's
// maximum request length in 4-byte units; 0 when not even one row fits.
int rowsPerRequest(uint32_t maxRequestUnits, int64_t rowBytes);

}  // namespace norvan::native
