/*
 * Runs the plugin's editor inside an X11 parent window, driven by a 40 ms timer. Attaching opens
 * the window, registers the timer and presents the first frame; each tick then reads a bounded
 * number of events, passes them to the controls and paints if the panel's snapshot or the size has
 * changed. Calls to the host can come back and remove the view, so the code remembers the
 * attachment's serial and checks it after such calls before touching the window again. Removal
 * undoes the attachment, ends an open edit and leaves the view ready to attach again.
 */
#include "plugins/bass/thrumbo/editor/x11.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace thrumbo {

using norvan::Fail;
using norvan::Result;
using norvan::editor::EditorSize;

thrumboX11::thrumboX11(processor* proc, const norvan::editor::EditorContext& context, panelOpener opener)
    : controls_(proc, context.Parameters), context_(context), opener_(std::move(opener)),
      self_(std::make_shared<thrumboX11*>(this)) {}

// self_ goes first, so a timer callback that fires during or after destruction finds its weak
// pointer expired and does not reach this object.
thrumboX11::~thrumboX11() {
  self_.reset();
  Remove();
}

bool thrumboX11::SupportsPlatform(norvan::editor::EditorPlatform platform) {
  return platform == norvan::editor::PlatformX11EmbedWindowID;
}

Result<> thrumboX11::Attach(norvan::editor::EditorPlatform platform, uintptr_t parent) {
  if (!SupportsPlatform(platform) || parent == 0 || window_) return Fail("invalid Thrumbo X11 attachment");
  // Artwork that does not decode is a broken build: no window opens, one
  // line says why, and the host and its audio carry on.
  if (auto art = embeddedArtwork(); !art) {
    std::fprintf(stderr, "norvan: %s\n", art.error().Text().c_str());
    return Fail(art.error());
  }
  std::shared_ptr<panelWindow> w = opener_ ? opener_(parent, size_.Width, size_.Height, "Thrumbo Editor") : nullptr;
  if (!w) return Fail("could not open Thrumbo X11 editor");
  w->WatchInput();
  window_ = w;
  controls_.openControls();
  // Identifies this attachment. After a call that can re-enter the view, a failed current(serial)
  // means it was removed meanwhile and its members must be left alone.
  const uint64_t serial = controls_.attachment();

  std::weak_ptr<thrumboX11*> self = self_;
  // The callback holds a weak pointer, so a timer that outlives the view does nothing when it
  // fires.
  auto stop = context_.StartTimer(std::chrono::milliseconds(40), [self] {
    if (auto s = self.lock()) (*s)->run();
  });
  if (!stop) {
    if (current(serial)) Remove();
    return Fail(stop.error());
  }
  // The view was removed while the timer was being registered. Remove() could not stop it because
  // stop_ was not set yet, so it is stopped here.
  if (!current(serial)) {
    if (*stop) (*stop)();
    return Fail("Thrumbo X11 editor closed during timer registration");
  }
  stop_ = std::move(*stop);
  if (!(target_ == size_)) {
    // A scale set before attachment: the host learns the size it implies.
    auto r = context_.RequestResize(target_);
    // After a refusal the target falls back to the window's size; otherwise Resize would keep
    // rejecting the size actually in use.
    if (!r && current(serial)) target_ = size_;
  }
  if (!current(serial)) return Fail("Thrumbo X11 editor closed during attachment");
  if (w->Alive()) {
    try {
      draw(true);
    } catch (...) {
      // The host learns of the fault from the barrier; the window it left
      // open must not outlive the failed attachment.
      if (current(serial)) Remove();
      throw;
    }
    return {};
  }
  Remove();
  return Fail("Thrumbo X11 parent destroyed during attachment");
}

// Members are moved out or cleared before the timer, the window and the controls are called. A
// nested Remove() from one of those calls then finds window_ empty and returns at once.
void thrumboX11::Remove() {
  if (!window_) return;
  std::shared_ptr<panelWindow> w = std::move(window_);
  norvan::editor::StopTimer stop = std::move(stop_);
  window_.reset();
  stop_ = nullptr;
  menu_ = false;
  captured_ = 0;
  raster_.reset();
  pixels_ = {};
  hasPixels_ = false;
  shown_ = {};
  shownValid_ = false;
  if (stop) stop();
  w->Close();
  controls_.closeControls();  // ends an open host edit
}

Result<> thrumboX11::Resize(EditorSize size) {
  if (!(size == target_)) return Fail("Thrumbo editor has a fixed logical size");
  if (window_ && !window_->Resize(size.Width, size.Height)) return Fail("could not resize Thrumbo X11 editor");
  // Recorded after the window has agreed, so a refusal keeps size_ true to the window. The next
  // draw sees the difference from paintSize_ and repaints.
  size_ = size;
  return {};
}

Result<> thrumboX11::SetScaleFactor(float factor) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
  if (!(factor >= 0.5f && factor <= 8.0f)) return Fail("invalid Thrumbo editor scale");
  const EditorSize previous = target_;
  const double f = factor;
  // Each side is rounded separately: a factor of 1.25 gives 423.75 and 286.25, so 424 x 286.
  target_ = {static_cast<int32_t>(std::round(editorWidth * f)), static_cast<int32_t>(std::round(editorHeight * f))};
  // Without a window there is nothing to ask the host; Attach makes the request later if the
  // target still differs.
  if (window_ && !(target_ == size_)) {
    const uint64_t serial = controls_.attachment();
    auto r = context_.RequestResize(target_);
    if (!r) {
      if (current(serial)) target_ = previous;
      return Fail(r.error());
    }
  }
  return {};
}

void thrumboX11::OnFocus(bool focused) {
  if (focused || !window_) return;
  menu_ = false;
  window_->CloseMenu();
  endPointer();
}

// Ends a drag, if there is one, and whatever edit the controls have open. captured_ is cleared
// before the grab is released, so the drag already counts as over by then.
void thrumboX11::endPointer() {
  if (captured_ != 0) {
    captured_ = 0;
    if (window_) window_->EndCapture();
  }
  controls_.finish();
}

void thrumboX11::run() {
  if (!window_) return;
  const uint64_t serial = controls_.attachment();
  // Held for the tick: a removal inside it closes the window but must not
  // free it under the loop.
  const std::shared_ptr<panelWindow> w = window_;
  bool expose = false;
  // The limit keeps a flood of events from delaying the paint below, and the serial is checked
  // before each read because handling an event may remove the view.
  for (int i = 0; i < 128 && current(serial); ++i) {
    panelEvent e;
    if (!w->Next(e)) break;
    // A tick can run inside a host notification. New input is dropped then, while releases, lost
    // grabs, exposes and destruction are still handled.
    if (controls_.notifying() && (e.Kind == panelPress || e.Kind == panelMotion || e.Kind == panelChoice)) continue;
    // Window pixels are converted to design coordinates: in a window 678 wide, X = 78 becomes 39.
    const double x = e.X * double(editorWidth) / size_.Width;
    const double y = e.Y * double(editorHeight) / size_.Height;
    switch (e.Kind) {
      case panelExpose:
        expose = true;
        break;
      case panelPress:
        press(e, x, y);
        break;
      case panelRelease:
        if (captured_ != 0 && (e.Button == 1 || e.Button == 3)) endPointer();
        break;
      case panelMotion:
        controls_.move(x, y, captured_ == 1, captured_ == 3, (e.Modifiers & panelShiftMask) != 0);
        break;
      case panelBlur:
        OnFocus(false);
        break;
      case panelCaptureLost:
        // Another client took the pointer: the drag cannot go on.
        if (captured_ != 0) {
          captured_ = 0;
          controls_.finish();
        }
        break;
      case panelDestroy:
        Remove();
        break;
      case panelChoice:
        // A choice from a menu that outlived its gesture is ignored.
        if (menu_ && menuGen_ == controls_.generation()) {
          menu_ = false;
          controls_.choose(menuItem_, e.Button);
        }
        break;
      default:
        break;
    }
  }
  if (current(serial)) draw(expose);
}

void thrumboX11::press(const panelEvent& e, double x, double y) {
  if (e.Button != 1 && e.Button != 3) return;
  const uint64_t serial = controls_.attachment();
  // An earlier gesture is closed before a new one starts. That can notify the host, which may
  // remove the view, hence the check that follows.
  endPointer();
  if (!current(serial)) return;
  const thrumboRect sel = selector(newThrumboLayout(size_.Width, size_.Height));
  // The selector is tested in window pixels because its rectangle comes from a layout of the
  // actual size; the dials below take the design coordinates.
  if (sel.Contains(e.X, e.Y)) {
    const int index = static_cast<int>(std::trunc(editorPlain(controls_.proc(), typeID)));
    if (e.Button == 3) {
      menu_ = true;
      menuItem_ = index;
      // Remembered so that run() can tell a choice made from this menu from one that arrives after
      // another gesture has begun.
      menuGen_ = controls_.generation();
      window_->OpenMenu("Thrumbo Type", editorMenu(), index, editorModes);
    } else {
      controls_.choose(index, selectorIndex(sel, e.X, index));
    }
    return;
  }
  const int r = controls_.pressDial(x, y, e.Button == 3, (e.Modifiers & panelControlMask) != 0);
  // Pressing may already have edited the value and called the host, so the attachment and the drag
  // are both confirmed before the pointer is grabbed.
  if (r != pointerTrack || !current(serial) || controls_.dragID() < 0) return;
  if (!window_->Capture()) {
    controls_.finish();
    return;
  }
  captured_ = e.Button;
}

void thrumboX11::draw(bool expose) {
  const editorPanel snapshot = controls_.panel();
  // A paint is needed when there are no pixels yet, the snapshot differs from the one painted, or
  // the size has changed. An expose alone sends the existing pixels again.
  const bool dirty = !hasPixels_ || !(snapshot == painted_) || !(size_ == paintSize_);
  if (dirty) {
    pixels_ = raster_.draw(newThrumboLayout(size_.Width, size_.Height), snapshot);
    hasPixels_ = true;
    painted_ = snapshot;
    paintSize_ = size_;
    ++paints_;
  }
  if (dirty || expose) present(expose);
}

void thrumboX11::present(bool whole) {
  if (!window_) return;
  const size_t rowBytes = size_t(size_.Width) * 4;
  const int h = size_.Height;
  // The comparisons and copies below index whole rows up to h, so a buffer that is too short is
  // not presented.
  if (pixels_.size() < rowBytes * size_t(h)) return;
  int y0 = 0, y1 = h;
  // The range shrinks from both ends to the first and last differing rows. Unchanged rows between
  // them are sent too, and if no row differs nothing is sent.
  if (!whole && shownValid_ && shown_.size() == pixels_.size()) {
    // Only the rows that differ from what the window shows are sent.
    while (y0 < h && std::memcmp(&pixels_[y0 * rowBytes], &shown_[y0 * rowBytes], rowBytes) == 0) ++y0;
    if (y0 == h) return;
    while (y1 > y0 && std::memcmp(&pixels_[(y1 - 1) * rowBytes], &shown_[(y1 - 1) * rowBytes], rowBytes) == 0) --y1;
  }
  shown_.resize(pixels_.size());
  // Copying the sent rows is enough, since the rows outside the range were just found equal. When
  // there was nothing to compare with, the range is still the whole height.
  std::memcpy(&shown_[y0 * rowBytes], &pixels_[y0 * rowBytes], size_t(y1 - y0) * rowBytes);
  shownValid_ = true;
  ++presents_;
  window_->Draw(pixels_, y0, y1);
}

std::unique_ptr<norvan::editor::EditorView> processor::CreateEditor(const norvan::editor::EditorContext& ctx) {
  return std::make_unique<thrumboX11>(this, ctx);
}

}  // namespace thrumbo
