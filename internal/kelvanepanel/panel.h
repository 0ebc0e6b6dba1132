// The panel window: a native child window in a pull model, and a small popup
// menu of pre-rendered item images.
//
//   auto w = kelvanepanel::Window::OpenX11(parent, 339, 229, "Thrumbo Editor");
//   w->WatchInput();
//   kelvanepanel::Event e;
//   while (w->Next(e)) { if (e.Kind == kelvanepanel::Press) ...; }   // on each tick
//   w->Draw(rgba);                                                  // 4 * 339 * 229 bytes
//   w->OpenMenu("Thrumbo Type", 73, current, rgb, 0, {"&Distort", ...});
//
// The native handler only queues simplified events; Next reads at most one X11
// event per call, so a caller loops until it returns false. Event kinds and
// fields follow X11: raw button numbers, modifier state bits and keysyms. All
// calls run on the host's UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/ui/native/native.h"

namespace kelvanepanel {

enum Kind : int {
  Expose = 0,
  Press = 1,    // also the first event of a wheel step
  Release = 2,  // also the second event of a wheel step
  Motion = 3,
  Blur = 4,
  Destroy = 5,
  Choice = 6,   // a menu item was chosen; Button is its index
  Enter = 7,
  Leave = 8,
  KeyDown = 9,
  FocusIn = 10,
  Clipboard = 11,
  KeyUp = 12,        // only with physicalKeys
  CaptureLost = 13,  // the pointer grab was taken away: end the gesture
};

inline constexpr uint32_t ShiftMask = 1, ControlMask = 4;
inline constexpr int Button1 = 1, Button3 = 3, Button4 = 4, Button5 = 5;

struct Event {
  int Kind = 0;  // a Kind, or -1 when Next read an X11 event that gave nothing
  int X = 0, Y = 0;
  int Button = 0;
  uint32_t Modifiers = 0;
  uint64_t Key = 0;  // keysym
  uint32_t Keycode = 0;
  std::string Text;
  bool HasText = false;
};

// Menu metrics and colours.
inline constexpr int menuRowHeight = 17, menuTextTop = 3, menuTextLeft = 19, menuSeparatorH = 9;
inline constexpr int menuMaxItems = 21, menuMaxWidth = 165, menuSeparatorAt = -2;

class Window {
 public:
  // Opens the panel in the host's X11 window; null on any error.
  static std::unique_ptr<Window> OpenX11(uint64_t parent, int width, int height, std::string_view title);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Next(Event& event);
  // Presents a width x height RGBA frame; a shorter buffer is ignored.
  void Draw(std::span<const uint8_t> rgba);
  bool Resize(int width, int height);
  void Close();
  // Opens a popup menu at the pointer. `rgb` holds the item images stacked,
  // 17 rows each, rows of width - 21 pixels, white background; `separator`
  // is the item above which a line is drawn (0: none); an "&" in an item's
  // text marks its accelerator. Invalid input opens nothing.
  void OpenMenu(std::string_view title, int width, int selected, std::span<const uint8_t> rgb, int separator,
                const std::vector<std::string>& items);
  void CloseMenu();
  bool MenuOpen() const { return menu_ != nullptr; }
  // Hover and keyboard input.
  void WatchInput();
  bool Capture();
  void EndCapture();
  bool Alive();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Report key releases and keycodes too.
  bool physicalKeys = false;
  // Decides whether the editor uses a key; unused keys go to the host.
  std::function<bool(const Event&)> usesKey;

  // The native window and the open menu's popup, for tests.
  const std::shared_ptr<norvan::native::Window>& Native() const { return native_; }
  std::shared_ptr<norvan::native::Window> MenuPopup() const;

 private:
  struct menu;
  Window() = default;
  bool queueEvent(const norvan::native::Event& e);
  bool menuEvent(uint64_t serial, const norvan::native::Event& e);
  void drawMenu();
  void choose(int item);

  std::shared_ptr<norvan::native::Window> native_;
  std::deque<Event> queue_;
  std::unique_ptr<menu> menu_;
  uint64_t menuSerial_ = 0;
  int width_ = 0, height_ = 0;
};

// Row metrics of a menu, exposed for tests: the top of an item's rows, and
// the item at a popup position (-1 none, menuSeparatorAt on the separator).
int rowTop(int item, int separator);
int itemAt(int x, int y, int width, int count, int separator);

}  // namespace kelvanepanel
