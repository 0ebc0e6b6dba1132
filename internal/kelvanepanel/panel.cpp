/*
 * Runs a native child window and its popup menu as a queue of simple events. The native handlers
 * call queueEvent for the panel and menuEvent for the popup; the first turns native events into
 * queued ones, while the second handles the menu itself and queues only a Choice. The owner calls
 * Next, which empties the queue before it pumps the native window again. Menu state lives in
 * menu_, which exists only while a menu is open, and closing frees it, so code that closes the
 * menu must not touch that state afterwards.
 */
#include "internal/kelvanepanel/panel.h"

#include <algorithm>

namespace kelvanepanel {

namespace native = norvan::native;

namespace {

struct RGB {
  uint8_t r, g, b;
};
// The highlight's 213, 230 and 246 appear again in drawMenu as text tint factors and must change
// together with them.
constexpr RGB kBorder{166, 166, 166}, kWhite{255, 255, 255}, kHighlight{213, 230, 246}, kBlack{0, 0, 0};

constexpr uint32_t XK_Return = 0xFF0D, XK_KP_Enter = 0xFF8D, XK_Escape = 0xFF1B, XK_Up = 0xFF52, XK_Down = 0xFF54,
                   XK_Home = 0xFF50, XK_End = 0xFF57;

}  // namespace

// State of one open menu. item is the highlighted row and selected the row with the dot, -1
// meaning none for both. text keeps the caller's RGB images at three bytes a pixel, and keys holds
// one lower-case accelerator per item, 0 for none.
struct Window::menu {
  uint64_t serial = 0;
  std::shared_ptr<native::Window> popup;
  std::vector<uint8_t> frame;  // RGBA, width x height
  int width = 0, height = 0;
  int count = 0;
  int separator = 0;
  std::vector<uint8_t> text;
  std::vector<uint8_t> keys;
  int item = -1;
  int selected = -1;
  bool pressed = false;
};

// Items from the separator on move down by its 9 pixels. Item 2 starts at 2 * 17 + 3 = 37, or at
// 46 when separator is 2.
int rowTop(int item, int separator) {
  return item * menuRowHeight + (separator != 0 && item >= separator ? menuTextTop + menuSeparatorH : menuTextTop);
}

int itemAt(int x, int y, int width, int count, int separator) {
  // "At or below the end of the last item" is the first row past it.
  if (x <= 0 || x >= width - 1 || y <= 2 || y >= rowTop(count - 1, separator) + menuRowHeight) return -1;
  // The inverse of rowTop. With separator 2, y from 37 to 45 is the separator band, and y = 46
  // gives (46 - 12) / 17 = 2. The 12 is menuTextTop + menuSeparatorH and must follow them.
  if (separator != 0 && y - 3 >= separator * menuRowHeight) {
    if (y - 3 < separator * menuRowHeight + menuSeparatorH) return menuSeparatorAt;
    return (y - 12) / menuRowHeight;
  }
  return (y - 3) / menuRowHeight;
}

std::unique_ptr<Window> Window::OpenX11(uint64_t parent, int width, int height, std::string_view title) {
  // The handler below keeps this raw pointer, so the object must stay at its address; it lives on
  // the heap and can't be copied.
  std::unique_ptr<Window> w(new Window());
  Window* self = w.get();
  auto n = native::Open("X11EmbedWindowID", parent,
                        {.Size = {width, height},
                         .Title = std::string(title),
                         .Input = 0,
                         .Handler = [self](native::Window&, const native::Event& e) { return self->queueEvent(e); }});
  if (!n) return nullptr;
  w->native_ = *n;
  w->width_ = width;
  w->height_ = height;
  return w;
}

Window::~Window() { Close(); }

// Queues the simplified form of a native event. The result tells the native layer whether the
// event was used, which for a key press is up to usesKey.
bool Window::queueEvent(const native::Event& e) {
  Event q;
  auto pointer = [&](int kind, int button) {
    q.Kind = kind;
    q.X = static_cast<int>(e.X);
    q.Y = static_cast<int>(e.Y);
    q.Button = button;
    q.Modifiers = e.RawState;
  };
  switch (e.Kind) {
    case native::EventExpose: q.Kind = Expose; break;
    case native::EventPointerDown: pointer(Press, static_cast<int>(e.RawButton)); break;
    case native::EventPointerUp: pointer(Release, static_cast<int>(e.RawButton)); break;
    case native::EventPointerMove: pointer(Motion, 0); break;
    case native::EventPointerEnter: pointer(Enter, 0); break;
    case native::EventPointerLeave: pointer(Leave, 0); break;
    // As in X11, a wheel step is a press and a release of the same button: the press is queued
    // here and the release by the common push below.
    case native::EventWheel:
      pointer(Press, static_cast<int>(e.RawButton));
      queue_.push_back(q);
      q.Kind = Release;
      break;
    case native::EventFocusOut: q.Kind = Blur; break;
    case native::EventFocusIn: q.Kind = FocusIn; break;
    case native::EventDestroyed: q.Kind = Destroy; break;
    case native::EventCaptureLost: q.Kind = CaptureLost; break;
    case native::EventClipboard:
      q.Kind = Clipboard;
      q.Text = e.Text;
      q.HasText = e.Ok;
      break;
    case native::EventKeyDown:
    case native::EventKeyUp: {
      const bool down = e.Kind == native::EventKeyDown;
      if (!down && !physicalKeys) return false;
      q.Kind = down ? KeyDown : KeyUp;
      q.Key = e.RawKey;
      q.Modifiers = e.RawState;
      if (physicalKeys) q.Keycode = e.x11Keycode;
      // The key is queued whatever usesKey answers. The callback gets a reference into the queue,
      // so it must not take events out of it.
      queue_.push_back(q);
      return down && usesKey ? usesKey(queue_.back()) : false;
    }
    default:
      return false;
  }
  queue_.push_back(std::move(q));
  return true;
}

bool Window::Next(Event& event) {
  // Queued events come first, even without a native window, so a Choice or Destroy can still be
  // read after closing.
  if (queue_.empty()) {
    if (!native_ || !native_->Pump()) {
      event = Event{};
      return false;
    }
    if (queue_.empty()) {
      event = Event{};
      // Pump had something to read but it produced no event. Returning true with kind -1 keeps the
      // caller's loop going; false would end it early.
      event.Kind = -1;
      return true;
    }
  }
  event = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void Window::Draw(std::span<const uint8_t> rgba) {
  if (!native_ || width_ <= 0 || height_ <= 0) return;
  // The factors are widened before multiplying so that the product isn't computed in int. A longer
  // buffer is accepted and its tail ignored.
  if (rgba.size() < static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) return;
  (void)native_->Present(norvan::native::pixfmt::Image{rgba, width_, height_, 4 * width_});
}

bool Window::Resize(int width, int height) {
  // The stored size changes only after the native window has accepted it, so Draw keeps expecting
  // frames of the real size.
  if (!native_ || !native_->Resize({width, height})) return false;
  width_ = width;
  height_ = height;
  return true;
}

void Window::Close() {
  CloseMenu();
  if (native_ && !native_->Closed()) native_->Close();
}

void Window::WatchInput() {
  if (native_) native_->SetInput(native::InputHover | native::InputKeyboard);
}
bool Window::Capture() { return native_ && native_->Capture(); }
void Window::EndCapture() {
  if (native_) native_->ReleaseCapture();
}
bool Window::Alive() { return native_ && native_->Alive(); }

std::shared_ptr<native::Window> Window::MenuPopup() const { return menu_ ? menu_->popup : nullptr; }

// ---------------------------------------------------------------- menu

void Window::OpenMenu(std::string_view title, int width, int selected, std::span<const uint8_t> rgb, int separator,
                      const std::vector<std::string>& items) {
  const int count = static_cast<int>(items.size());
  // A width of 22 is the least that leaves a one-pixel image column after the 21 pixels of margin.
  // These checks run before CloseMenu, so a refused call leaves an open menu alone.
  if (count < 1 || count > menuMaxItems || width < 22 || width > menuMaxWidth) return;
  if (rgb.size() != static_cast<size_t>(count) * menuRowHeight * 3 * static_cast<size_t>(width - 21)) return;
  if (!native_ || native_->Closed()) return;

  auto m = std::make_unique<menu>();
  m->keys.resize(count);
  for (int i = 0; i < count; ++i) {
    const std::string& s = items[i];
    const size_t amp = s.find('&');
    // Only the first "&" counts: "&Distort" gives 'd'. One at the end of the text has no letter
    // after it and leaves the key at 0.
    if (amp != std::string::npos && amp + 1 < s.size()) {
      char c = s[amp + 1];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      m->keys[i] = static_cast<uint8_t>(c);
    }
  }
  CloseMenu();
  m->text.assign(rgb.begin(), rgb.end());
  m->width = width;
  m->count = count;
  // A separator past the last item would draw outside the popup: none.
  m->separator = separator > 0 && separator <= count ? separator : 0;
  m->selected = selected;
  // The extra 6 is a 3-pixel margin at top and bottom; a separator adds 9. Three items need 57
  // pixels, or 66 with a separator.
  m->height = count * menuRowHeight + (m->separator != 0 ? 15 : 6);
  m->serial = ++menuSerial_;

  // The handler carries this number so that menuEvent can drop events from a popup that has since
  // been closed or replaced.
  const uint64_t serial = m->serial;
  auto popup = native_->OpenPopup({.AtPointer = true,
                                   .Size = {width, m->height},
                                   .Title = std::string(title),
                                   .Handler = [this, serial](native::Window&, const native::Event& e) {
                                     return menuEvent(serial, e);
                                   }});
  if (!popup) return;
  m->popup = *popup;
  m->frame.assign(static_cast<size_t>(width) * m->height * 4, 255);
  menu_ = std::move(m);
  drawMenu();
}

void Window::CloseMenu() {
  if (!menu_) return;
  // The popup's own handler may be running: the native layer keeps the popup
  // alive until it returns.
  std::shared_ptr<native::Window> popup = std::move(menu_->popup);
  // The state goes before the popup is closed, so an event raised by closing finds no menu and is
  // ignored.
  menu_.reset();
  if (popup && !popup->Closed()) popup->Close();
}

void Window::choose(int item) {
  CloseMenu();
  Event e;
  e.Kind = Choice;
  e.Button = item;
  queue_.push_back(e);
}

// Paints the whole frame back to front: background, border, separator, highlight, dot, then text.
// Changing the order would let the highlight cover the dot or the text.
void Window::drawMenu() {
  menu& m = *menu_;
  const int w = m.width, h = m.height;
  auto set = [&](int x, int y, RGB c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;  // all drawing stays inside the popup
    uint8_t* p = &m.frame[(static_cast<size_t>(y) * w + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
  };
  auto fill = [&](int x0, int x1, int y0, int y1, RGB c) {  // inclusive ranges
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  };
  fill(0, w - 1, 0, h - 1, kWhite);
  fill(0, w - 1, 0, 0, kBorder);
  fill(0, w - 1, h - 1, h - 1, kBorder);
  fill(0, 0, 0, h - 1, kBorder);
  fill(w - 1, w - 1, 0, h - 1, kBorder);
  // The line runs through the middle of the band: for separator 2 the band is rows 37 to 45 and
  // the line is at 41.
  if (m.separator != 0) fill(4, w - 5, m.separator * 17 + 7, m.separator * 17 + 7, kBorder);
  if (m.item >= 0 && m.item < m.count) {
    const int top = rowTop(m.item, m.separator);
    fill(2, w - 3, top, top + menuRowHeight - 1, kHighlight);
  }
  if (m.selected >= 0 && m.selected < m.count) {
    const int top = rowTop(m.selected, m.separator);
    // The two rectangles together make a 4 x 4 dot without its corners.
    fill(9, 10, top + 7, top + 10, kBlack);
    fill(8, 11, top + 8, top + 9, kBlack);
  }
  const int tw = w - 21;
  for (int y = 0; y < m.count * menuRowHeight; ++y) {
    const int item = y / menuRowHeight;
    // The images are stacked without gaps, so each source row is moved to its item's place: with
    // separator 2, source row 34 lands on popup row 46.
    const int dy = rowTop(item, m.separator) + y % menuRowHeight;
    for (int x = 0; x < tw; ++x) {
      const uint8_t* p = &m.text[(static_cast<size_t>(y) * tw + x) * 3];
      // White counts as transparent, which lets the highlight show through around the letters.
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      RGB c{p[0], p[1], p[2]};
      if (item == m.item) {
        // Multiplying by the highlight colour blends the soft edges of the text into it: a grey of
        // 128 becomes 106, 115, 123.
        c.r = static_cast<uint8_t>(c.r * 213 / 255);
        c.g = static_cast<uint8_t>(c.g * 230 / 255);
        c.b = static_cast<uint8_t>(c.b * 246 / 255);
      }
      set(x + menuTextLeft, dy, c);
    }
  }
  if (m.popup && !m.popup->Closed())
    (void)m.popup->Present(norvan::native::pixfmt::Image{m.frame, w, h, 4 * w});
}

bool Window::menuEvent(uint64_t serial, const native::Event& e) {
  if (!menu_ || menu_->serial != serial) return false;
  menu& m = *menu_;
  const int x = static_cast<int>(e.X), y = static_cast<int>(e.Y);
  switch (e.Kind) {
    case native::EventPointerDown: {
      if (e.RawButton != 1 && e.RawButton != 3) return true;
      const int hit = itemAt(x, y, m.width, m.count, m.separator);
      if (hit == menuSeparatorAt) return true;
      if (hit < 0) {
        // This frees the state that m refers to, so the handler has to return at once.
        CloseMenu();
        return true;
      }
      m.pressed = true;
      return true;
    }
    case native::EventPointerUp: {
      // A release counts only after a press on an item, so letting go of the click that opened the
      // menu neither chooses nor closes.
      if ((e.RawButton != 1 && e.RawButton != 3) || !m.pressed) return true;
      const int hit = itemAt(x, y, m.width, m.count, m.separator);
      if (hit >= 0) {
        choose(hit);
      } else {
        // Releasing on the separator also ends up here, since menuSeparatorAt is negative,
        // although a press there is ignored.
        CloseMenu();
      }
      return true;
    }
    case native::EventPointerMove: {
      int hit = itemAt(x, y, m.width, m.count, m.separator);
      if (hit == menuSeparatorAt) hit = -1;
      if (hit != m.item) {
        m.item = hit;
        drawMenu();
      }
      return true;
    }
    case native::EventKeyDown: {
      uint32_t k = e.RawKey;
      // Folds capitals as OpenMenu did for the stored keys, so Shift or Caps Lock makes no
      // difference. Accelerators are tried before navigation keys, and the first item wins when
      // two share a letter.
      if (k >= 'A' && k <= 'Z') k += 'a' - 'A';
      for (int i = 0; i < m.count; ++i)
        if (m.keys[i] != 0 && m.keys[i] == k) {
          choose(i);
          return true;
        }
      int next = m.item;
      switch (k) {
        case XK_Return:
        case XK_KP_Enter: {
          const int item = m.item;
          if (item >= 0) {
            choose(item);
          } else {
            // Enter with no row highlighted closes the menu without queuing a Choice.
            CloseMenu();
          }
          return true;
        }
        case XK_Escape: CloseMenu(); return true;
        // Both directions wrap, and -1 needs no case of its own: Up goes from -1 or 0 to the last
        // item, Down from -1 to 0, and of three items (2 + 1) % 3 returns to 0.
        case XK_Up: next = (m.item <= 0) ? m.count - 1 : m.item - 1; break;
        case XK_Down: next = (m.item + 1) % m.count; break;
        case XK_Home: next = 0; break;
        case XK_End: next = m.count - 1; break;
        default: return true;
      }
      if (next != m.item) {
        m.item = next;
        drawMenu();
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace kelvanepanel
