/*
 * Embeds a child window in another client's X11 window, shows converted images in it and turns X
 * events into calls to a handler. Window checks state and sizes, then forwards to X11Window; a top
 * window and its popups share one x11Display holding the connection, the XID map, the keymap and
 * the key state. Images pass through present, the frame buffer and put. Events are read by the top
 * window's pump, routed by handle to the window they name, and delivered through dispatch. Keys
 * the handler leaves unused are forwarded to the host. Closing the top window closes its popups
 * first, then disconnects.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pkg/ui/native/x11_internal.h"

namespace norvan::native {

const Error ErrUnsupported = Error::Sentinel("native: unsupported");
const Error ErrParentGone = Error::Sentinel("native: parent window is gone");
const Error ErrClosed = Error::Sentinel("native: window closed");

namespace {

// Owns an xcb reply until the end of the scope, so early returns need no cleanup. A failed request
// gives a null reply, so test the object as a bool before using the arrow operator.
template <class T>
struct Reply {
  std::unique_ptr<T, EventFree> p;
  explicit Reply(T* r) : p(r) {}
  T* operator->() const { return p.get(); }
  explicit operator bool() const { return p != nullptr; }
};

// Waits for the server's verdict on one request, which costs a round trip. The cookie must come
// from a _checked call; errors of unchecked requests arrive in the event queue instead. The code
// output is written only when an error is found, so callers set it beforehand.
bool checkOK(xcb_connection_t* c, xcb_void_cookie_t cookie, uint8_t* code = nullptr) {
  xcb_generic_error_t* e = xcb_request_check(c, cookie);
  if (e == nullptr) return true;
  if (code) *code = e->error_code;
  free(e);
  return false;
}

// Maps the X state mask to Mod flags, taking Mod1 as Alt and Mod4 as Meta. Other bits, such as
// Mod2 or the button bits, are dropped here; events still carry the full mask in RawState.
uint32_t x11Modifiers(uint32_t state) {
  uint32_t m = 0;
  if (state & XCB_MOD_MASK_SHIFT) m |= ModShift;
  if (state & XCB_MOD_MASK_CONTROL) m |= ModControl;
  if (state & XCB_MOD_MASK_1) m |= ModAlt;
  if (state & XCB_MOD_MASK_4) m |= ModMeta;
  if (state & XCB_MOD_MASK_LOCK) m |= ModCapsLock;
  return m;
}

// Reports held buttons with button n at bit n, not n - 1. State 0x500 has buttons 1 and 3 down, so
// the result is 2 | 8 = 10. Buttons above 3 are not reported.
uint32_t x11Buttons(uint32_t state) {
  uint32_t b = 0;
  for (uint32_t n = 1; n <= 3; ++n)
    if (state & (XCB_BUTTON_MASK_1 << (n - 1))) b |= 1u << n;
  return b;
}

// Details 4 to 7 are wheel steps, which the caller sorts out with x11Wheel first. An unknown
// button becomes ButtonNone, and its number remains readable in RawButton.
native::Button x11Button(uint32_t detail) {
  switch (detail) {
    case 1: return ButtonLeft;
    case 2: return ButtonMiddle;
    case 3: return ButtonRight;
    case 8: return ButtonX1;
    case 9: return ButtonX2;
    default: return ButtonNone;
  }
}

bool x11Wheel(uint32_t detail) { return detail >= 4 && detail <= 7; }

constexpr uint8_t kNotifyNormal = 0, kNotifyUngrab = 2;
// Mode and detail are separate fields of crossing and focus events, so the value 2 means Ungrab
// when compared with mode and Inferior when compared with detail.
constexpr uint8_t kNotifyInferior = 2, kNotifyPointer = 5;
constexpr uint8_t kBadWindow = 3, kBadDrawable = 9;

}  // namespace

// Returns how many whole image rows fit in one request, or 0 when not even one fits or the row is
// empty. With 65535 units there are 262140 - 24 = 262116 bytes for pixels, so rows of 3200 bytes
// go out 81 at a time. The cap of 32767 keeps the count within the 16-bit sizes of the protocol.
int rowsPerRequest(uint32_t maxRequestUnits, int64_t rowBytes) {
  if (rowBytes <= 0) return 0;
  // A request longer than 65535 units goes out in the BIG-REQUESTS form,
  // whose header carries 4 more bytes.
  const int64_t header = maxRequestUnits > 65535 ? 28 : 24;
  const int64_t avail = int64_t{maxRequestUnits} * 4 - header;
  if (avail < rowBytes) return 0;
  return static_cast<int>(std::min<int64_t>(avail / rowBytes, 32767));
}

// ---------------------------------------------------------------- Window

Window::~Window() { Close(); }

Result<> Window::Resize(Size size) {
  if (closed_) return Fail(ErrClosed);
  // X coordinates are signed 16-bit values, so a larger size could not be addressed row by row in
  // put. The backend relies on this check and casts without testing again.
  if (size.Width <= 0 || size.Height <= 0 || size.Width > 32767 || size.Height > 32767)
    return Fail("native: invalid size");
  return backend_->resize(size.Width, size.Height);
}

Result<std::shared_ptr<Window>> Window::OpenPopup(const PopupOptions& options) {
  if (closed_) return Fail(ErrClosed);
  if (options.Size.Width <= 0 || options.Size.Height <= 0 || options.Size.Width > 32767 ||
      options.Size.Height > 32767)
    return Fail("native: invalid popup size");
  return backend_->openPopup(shared_from_this(), options);
}

void Window::SetInput(uint32_t mask) {
  if (!closed_) backend_->setInput(mask);
}
bool Window::Capture() { return !closed_ && backend_->capture(); }
void Window::ReleaseCapture() {
  if (!closed_) backend_->releaseCapture();
}
bool Window::Alive() { return !closed_ && backend_->alive(); }

// Marks the whole image as changed, which makes the backend convert and send every row.
Result<> Window::Present(const pixfmt::Image& image) {
  return Present(image, Rect{0, 0, image.Width, image.Height});
}
Result<> Window::Present(const pixfmt::Image& image, Rect changed) {
  if (closed_) return Fail(ErrClosed);
  return backend_->present(image, changed);
}

// Handles at most one event per call and returns true if there was one, so a caller drains the
// queue by repeating the call until it returns false.
bool Window::Pump() { return !closed_ && backend_->pump(1) > 0; }

void Window::Close() {
  if (closed_ || !backend_) return;
  // Set before the backend closes, so a nested or repeated Close returns at once and no more
  // events reach the handler.
  closed_ = true;
  auto self = weak_from_this().lock();  // closing drops the owner's reference
  backend_->close();
}

uint32_t Window::XID() const { return closed_ ? 0 : backend_->xid(); }
// Still works after Close, because the backend object stays until the Window itself is destroyed.
Stats Window::GetStats() const { return backend_ ? backend_->stats() : Stats{}; }

// The handler's result means that it used the event. For key presses this decides whether the key
// is forwarded to the host; a closed window or an empty handler counts as not used.
bool Window::dispatch(const Event& e) {
  if (closed_ || !handler_) return false;
  return handler_(*this, e);
}

// ---------------------------------------------------------------- display

x11Display::~x11Display() {
  // Closing the top window disconnects and nulls conn, so this covers the paths where Open failed
  // before that could happen.
  if (conn) xcb_disconnect(conn);
}

// An xcb connection error is permanent, so broken is latched and never cleared here. Call this
// before touching the connection: conn is null once the top window has closed, even if a popup
// object is still held.
bool x11Display::usable() {
  if (conn == nullptr) return false;
  if (!broken && xcb_connection_has_error(conn)) broken = true;
  return !broken;
}

Result<> x11Display::loadKeymap() {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const uint8_t minCode = setup->min_keycode, maxCode = setup->max_keycode;
  // Both requests are sent before either reply is awaited, so they share a round trip. The count
  // includes both ends: keycodes 8 to 255 give 248.
  auto kc = xcb_get_keyboard_mapping(conn, minCode, static_cast<uint8_t>(maxCode - minCode + 1));
  auto mc = xcb_get_modifier_mapping(conn);
  xcb_generic_error_t* err = nullptr;
  Reply<xcb_get_keyboard_mapping_reply_t> km(xcb_get_keyboard_mapping_reply(conn, kc, &err));
  if (err) free(err);
  Reply<xcb_get_modifier_mapping_reply_t> mm(xcb_get_modifier_mapping_reply(conn, mc, nullptr));
  // Nothing has been stored yet, so a failed keyboard reply leaves the previous mapping in use.
  if (!km) {
    if (xcb_connection_has_error(conn)) broken = true;
    return Fail("native: X11 keyboard mapping failed");
  }
  keymap.minKeycode = minCode;
  keymap.perCode = km->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.p.get());
  keymap.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(km.p.get()));
  if (!mm) {
    if (xcb_connection_has_error(conn)) broken = true;
    return Fail("native: X11 modifier mapping failed");
  }
  const uint8_t* codes = xcb_get_modifier_mapping_keycodes(mm.p.get());
  const int per = mm->keycodes_per_modifier;
  std::vector<std::vector<uint8_t>> rows(8);
  // The reply is one flat array of eight groups in protocol order: Shift, Lock, Control, then Mod1
  // to Mod5. With 4 codes per modifier, Control is row 2 and takes entries 8 to 11.
  for (int m = 0; m < 8; ++m) rows[m].assign(codes + m * per, codes + (m + 1) * per);
  keymap.setModifiers(rows);
  return {};
}

// Consumes one recorded copy per match. Direction, keycode and time must all agree, so the press
// and the release of one key are told apart.
bool x11Display::takeEcho(const x11KeyID& id) {
  for (auto it = echoes.begin(); it != echoes.end(); ++it)
    if (it->press == id.press && it->code == id.code && it->time == id.time) {
      echoes.erase(it);
      return true;
    }
  return false;
}

void x11Display::addEcho(const x11KeyID& id) {
  // A host need not send forwarded keys back, so unanswered entries are dropped oldest first to
  // bound the list.
  if (echoes.size() >= x11EchoLimit) echoes.pop_front();
  echoes.push_back(id);
}

// ---------------------------------------------------------------- open

Result<std::shared_ptr<Window>> Open(std::string_view platform, uint64_t parent, Options options) {
  // An XID is 29 bits on the wire; a wider value truncated could name another
  // client's window. Sizes travel as 16-bit values.
  if (parent == 0 || parent > 0xFFFFFFFFu || options.Size.Width <= 0 || options.Size.Height <= 0 ||
      options.Size.Width > 32767 || options.Size.Height > 32767)
    return Fail("native: invalid parent or size");
  if (platform != "X11EmbedWindowID" || options.X11Passive) return Fail(ErrUnsupported);

  auto d = std::make_shared<x11Display>();
  d->conn = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, and it must still be disconnected;
  // the destructor of d does that on this return.
  if (int e = xcb_connection_has_error(d->conn); e != 0)
    return Fail("native: cannot connect to the X server (xcb error " + std::to_string(e) + ")");

  std::shared_ptr<Window> win(new Window());
  auto xw = std::make_unique<X11Window>(d, false);
  // The backend refers back to its Window weakly and the Window owns the backend, so the two do
  // not keep each other alive.
  xw->w = win;
  X11Window* raw = xw.get();
  win->handler_ = std::move(options.Handler);
  win->backend_ = std::move(xw);
  if (auto r = raw->openChild(static_cast<uint32_t>(parent), options); !r) {
    win->closed_ = true;  // nothing to destroy: the display goes with `d`
    return Fail(r.error());
  }
  return win;
}

Result<> X11Window::openChild(uint32_t parent, const Options& o) {
  xcb_connection_t* c = d->conn;
  auto ac = xcb_get_window_attributes(c, parent);
  auto gcook = xcb_get_geometry(c, parent);
  Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, ac, nullptr));
  Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, gcook, nullptr));
  // The parent belongs to another client and can vanish at any time, so a missing reply is
  // reported as a lost parent, not as a bad argument.
  if (!attrs || !geom) return Fail(ErrParentGone);
  if (attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return Fail("native: X11 parent is not an InputOutput window");

  const xcb_setup_t* setup = xcb_get_setup(c);
  for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
    if (it.data->root == geom->root) d->screen = it.data;
  if (d->screen == nullptr) return Fail("native: X11 parent's screen not found");

  // The child takes the parent's depth and visual. The visual is searched only under that depth,
  // and its colour masks are later needed to convert images.
  const xcb_visualtype_t* vt = nullptr;
  for (auto di = xcb_screen_allowed_depths_iterator(d->screen); di.rem && !vt; xcb_depth_next(&di)) {
    if (di.data->depth != geom->depth) continue;
    for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
      if (vi.data->visual_id == attrs->visual) {
        vt = vi.data;
        break;
      }
  }
  if (vt == nullptr) return Fail("native: X11 parent visual not found");
  if (vt->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return Fail("native: X11 visual is not TrueColor");
  // Storage size is a property of the depth and can exceed it: depth 24 is commonly stored in 32
  // bits, which makes a row of 800 pixels 3200 bytes long.
  const xcb_format_t* fmt = nullptr;
  for (auto fi = xcb_setup_pixmap_formats_iterator(setup); fi.rem; xcb_format_next(&fi))
    if (fi.data->depth == geom->depth) fmt = fi.data;
  if (fmt == nullptr) return Fail("native: X11 depth has no pixmap format");

  d->depth = geom->depth;
  d->visualID = attrs->visual;
  d->colormap = attrs->colormap;
  d->visual = pixfmt::Visual{geom->depth,
                             fmt->bits_per_pixel,
                             fmt->scanline_pad,
                             setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST,
                             vt->red_mask,
                             vt->green_mask,
                             vt->blue_mask};
  d->maxRequestUnits = xcb_get_maximum_request_length(c);
  d->maxRows = int64_t{d->maxRequestUnits} * 4 - (d->maxRequestUnits > 65535 ? 28 : 24);

  if (auto r = d->loadKeymap(); !r) return r;

  static constexpr const char* kAtoms[] = {"_XEMBED", "_XEMBED_INFO", "CLIPBOARD", "UTF8_STRING",
                                           "NORVAN_NATIVE_PASTE"};
  uint32_t* slots[] = {&d->atoms.embed, &d->atoms.embedInfo, &d->atoms.clipboard, &d->atoms.utf8,
                       &d->atoms.paste};
  xcb_intern_atom_cookie_t cookies[5];
  // All five names are sent before the first reply is read, so the lookup waits for about one
  // round trip instead of five. An atom whose reply fails is stored as 0.
  for (int i = 0; i < 5; ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtoms[i])), kAtoms[i]);
  for (int i = 0; i < 5; ++i) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
    *slots[i] = r ? r->atom : 0;
  }

  id = xcb_generate_id(c);
  input = o.Input;
  // X reads these values in ascending order of the mask bits, whatever order the flags are written
  // in: back pixel, border pixel, event mask. Adding an attribute means inserting its value at the
  // matching place.
  const uint32_t values[] = {0, 0, x11BaseEvents | (input ? x11InputEvents : 0)};
  auto cw = xcb_create_window_checked(c, d->depth, id, parent, 0, 0, static_cast<uint16_t>(o.Size.Width),
                                      static_cast<uint16_t>(o.Size.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                      d->visualID, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
                                      values);
  if (!checkOK(c, cw)) {
    if (xcb_connection_has_error(c)) d->broken = true;
    return Fail(ErrParentGone);
  }
  // The map holds a plain pointer, so each path that ends this window has to erase the entry
  // before the object goes away. Events for an XID not in the map are ignored.
  d->windows[id] = this;
  setTitle(o.Title);
  const uint32_t info[] = {0, 1};  // version 0, mapped
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, d->atoms.embedInfo, d->atoms.embedInfo, 32, 2, info);
  if (auto r = createGC(); !r) {
    xcb_destroy_window(c, id);
    d->windows.erase(id);
    dead = true;
    return r;
  }
  width = o.Size.Width;
  height = o.Size.Height;
  xcb_map_window(c, id);
  xcb_flush(c);
  return {};
}

void X11Window::setTitle(const std::string& title) {
  // An empty title leaves the property unset.
  if (title.empty()) return;
  xcb_change_property(d->conn, XCB_PROP_MODE_REPLACE, id, d->atoms.wmName, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title.size()), title.data());
}

Result<> X11Window::createGC() {
  gc = xcb_generate_id(d->conn);
  const uint32_t off = 0;
  uint8_t code = 0;
  // The value 0 turns off GraphicsExposures, so copies made with this context add no exposure
  // events to the queue. On failure gc returns to 0, which tells the popup's close that there is
  // nothing to free.
  if (!checkOK(d->conn, xcb_create_gc_checked(d->conn, gc, id, XCB_GC_GRAPHICS_EXPOSURES, &off), &code)) {
    gc = 0;
    return Fail("native: X11 graphics context failed (error " + std::to_string(code) + ")");
  }
  return {};
}

// ---------------------------------------------------------------- output

Result<> X11Window::present(const pixfmt::Image& image, Rect changed) {
  if (dead || !d->usable()) return Fail(ErrParentGone);
  const int64_t rowBytes = d->visual.Stride(width);
  const size_t need = static_cast<size_t>(rowBytes * height);
  // The buffer is kept between calls while its byte size matches. A new one holds no picture yet,
  // so frameOK is cleared and the code below converts all rows.
  if (frame.size() != need) {
    frame.assign(need, 0);
    frameOK = false;
  }
  int y0 = 0, y1 = height;
  const bool whole = changed.X0 <= 0 && changed.Y0 <= 0 && changed.X1 >= image.Width && changed.Y1 >= image.Height;
  // Converting only some rows is valid only if the other rows already hold the previous image at
  // this size. Otherwise the full height is converted, even for a small changed area.
  if (image.Width == width && image.Height == height && !whole && frameOK) {
    // Only the vertical extent counts, since rows are sent at full width. A change from Y 10 to 20
    // converts 10 rows; an inverted range is clamped to none, and one outside the window is cut to
    // fit.
    y0 = std::clamp(changed.Y0, 0, height);
    y1 = std::clamp(changed.Y1, y0, height);
  }
  if (auto r = d->visual.Convert(image, width, frame, height, y0, y1); !r) return r;
  st.convertedRows += static_cast<uint64_t>(y1 - y0);
  frameOK = true;
  if (rowsPerRequest(d->maxRequestUnits, rowBytes) == 0) return Fail("native: X11 frame row exceeds request size");
  put(y0, y1);
  return {};
}

void X11Window::put(int y0, int y1) {
  const int64_t rowBytes = d->visual.Stride(width);
  const int rows = rowsPerRequest(d->maxRequestUnits, rowBytes);
  if (rows == 0 || !d->usable()) return;
  // Splits the range into strips that fit the request limit. With 81 rows per request, 200 rows go
  // out as strips at 0, 81 and 162, of 81, 81 and 38 rows. The source offset uses the same y as
  // the destination, so frame must match the current width and height.
  for (int y = y0; y < y1; y += rows) {
    const int n = std::min(rows, y1 - y);
    xcb_put_image(d->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, d->depth,
                  static_cast<uint32_t>(rowBytes * n), frame.data() + rowBytes * y);
    ++st.putRequests;
    st.putRows += static_cast<uint64_t>(n);
  }
  xcb_flush(d->conn);
}

Result<> X11Window::resize(int w_, int h_) {
  if (dead || !d->usable()) return Fail(ErrParentGone);
  if (w_ == width && h_ == height) return {};
  width = w_;
  height = h_;
  // The buffer still has the old size here. Clearing the flag stops an expose event from sending
  // it with the new width and height, which could read past its end; the next present rebuilds it.
  frameOK = false;
  const uint32_t v[] = {static_cast<uint32_t>(w_), static_cast<uint32_t>(h_)};
  xcb_configure_window(d->conn, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
  xcb_flush(d->conn);
  return {};
}

void X11Window::setInput(uint32_t mask) {
  // Stored even when nothing is sent, because focus handling reads it. A popup keeps the event
  // mask it was created with.
  input = mask;
  if (dead || popup || !d->usable()) return;
  const uint32_t ev = x11BaseEvents | (mask ? x11InputEvents : 0);
  xcb_change_window_attributes(d->conn, id, XCB_CW_EVENT_MASK, &ev);
  xcb_flush(d->conn);
}

bool X11Window::capture() {
  if (dead || !d->usable()) return false;
  // The grab reports pointer events relative to this window even when the pointer is outside it.
  // The call waits for the reply, since the server can refuse, for instance while another client
  // holds the pointer.
  auto ck = xcb_grab_pointer(d->conn, 0, id, XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  Reply<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(d->conn, ck, nullptr));
  if (!r) {
    markBroken();
    return false;
  }
  if (r->status != XCB_GRAB_STATUS_SUCCESS) return false;
  // Remembers which button started the gesture, so that a later motion event without it reveals a
  // lost release. Wheel steps are not recorded as presses and so do not change this.
  captureButton = lastPressButton;
  return true;
}

void X11Window::releaseCapture() {
  // Cleared before the ungrab, so the Ungrab events it causes are not taken for a capture lost
  // from outside.
  captureButton = 0;
  if (!d->usable()) return;
  xcb_ungrab_pointer(d->conn, XCB_CURRENT_TIME);
  xcb_flush(d->conn);
}

// Asks the server, so it notices a destroyed window before its destroy event has been handled.
// This costs a round trip.
bool X11Window::alive() {
  if (dead || !d->usable()) return false;
  Reply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, id), nullptr));
  if (!r && xcb_connection_has_error(d->conn)) d->broken = true;
  return static_cast<bool>(r);
}

void X11Window::markBroken() {
  if (d->conn && xcb_connection_has_error(d->conn)) d->broken = true;
}

// ---------------------------------------------------------------- close

void X11Window::close() {
  if (popup) {
    if (d->usable()) {
      if (!dead) {
        xcb_ungrab_keyboard(d->conn, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(d->conn, XCB_CURRENT_TIME);
        xcb_destroy_window(d->conn, id);
      }
      // These outlive a window another client destroyed.
      if (gc) xcb_free_gc(d->conn, gc);
      if (ownColormap) xcb_free_colormap(d->conn, ownColormap);
    }
    dead = true;
    d->windows.erase(id);
    if (ownerX) {
      auto& list = ownerX->popups;
      // Dropping the list's reference could destroy this object if it were the last one.
      // Window::Close holds its own reference during the call, so the code after the erase may
      // still use members.
      list.erase(std::remove_if(list.begin(), list.end(),
                                [this](const std::shared_ptr<Window>& p) { return p->backend_.get() == this; }),
                 list.end());
    }
    // Waiting for any reply makes the server process the requests before it, so the grabs are
    // released and the popup is gone when close returns.
    if (d->usable()) free(xcb_get_input_focus_reply(d->conn, xcb_get_input_focus(d->conn), nullptr));
    return;
  }
  // The list changes as each popup removes itself.
  const auto open = popups;
  for (const auto& p : open) p->Close();
  popups.clear();
  if (!dead && d->usable()) {
    // Releases go out while the connection still works, so the host is not left with forwarded
    // keys held down.
    resetKeys();
    xcb_destroy_window(d->conn, id);
    free(xcb_get_input_focus_reply(d->conn, xcb_get_input_focus(d->conn), nullptr));
  }
  dead = true;
  d->windows.erase(id);
  // A queued event must be freed here, as nothing will be read after the disconnect. With conn
  // null, later usable calls on the shared display return false.
  d->pending.reset();
  if (d->conn) xcb_disconnect(d->conn);
  d->conn = nullptr;
}

// ---------------------------------------------------------------- popups

Result<std::shared_ptr<Window>> X11Window::openPopup(const std::shared_ptr<Window>& owner, const PopupOptions& o) {
  // A popup passes the request to its top window, so one list there holds all popups and closing
  // the top window reaches each of them.
  if (popup && ownerX) return ownerX->openPopup(owner, o);
  if (dead || !d->usable()) return Fail(ErrParentGone);
  xcb_connection_t* c = d->conn;
  int px = 0, py = 0;
  if (o.AtPointer) {
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, id), nullptr));
    if (!r) {
      markBroken();
      return Fail("native: X11 pointer query failed");
    }
    px = r->root_x;
    py = r->root_y;
  } else {
    const auto cx = static_cast<int16_t>(std::clamp(o.At.X, -32768.0, 32767.0));
    const auto cy = static_cast<int16_t>(std::clamp(o.At.Y, -32768.0, 32767.0));
    Reply<xcb_translate_coordinates_reply_t> r(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, d->screen->root, cx, cy), nullptr));
    if (!r) {
      markBroken();
      return Fail("native: X11 coordinate translation failed");
    }
    px = r->dst_x;
    py = r->dst_y;
  }
  // Moves the popup left or up until it fits the screen: at pointer x 1900 on a 1920-pixel screen,
  // a width of 300 gives x 1620. If it is larger than the screen the result is negative and
  // becomes 0, so the top left corner stays visible.
  int x = std::min(px, d->screen->width_in_pixels - o.Size.Width);
  int y = std::min(py, d->screen->height_in_pixels - o.Size.Height);
  if (x < 1) x = 0;
  if (y < 1) y = 0;

  std::shared_ptr<Window> pw(new Window());
  auto xw = std::make_unique<X11Window>(d, true);
  X11Window* p = xw.get();
  xw->w = pw;
  xw->ownerX = this;
  pw->handler_ = o.Handler;
  pw->owner_ = owner;
  pw->backend_ = std::move(xw);

  // On a parent of another depth than the root (depth-32 hosts), a window on
  // the root needs an explicit border pixel and a colormap of its own visual,
  // or creation fails with BadMatch.
  uint32_t cmap = d->screen->default_colormap;
  if (d->visualID != d->screen->root_visual) {
    p->ownColormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, p->ownColormap, d->screen->root, d->visualID);
    cmap = p->ownColormap;
  }
  p->id = xcb_generate_id(c);
  // Values in mask bit order: border pixel, override redirect, save under, event mask, colormap.
  // Override redirect keeps the window manager out, so the map request below takes effect at once.
  const uint32_t values[] = {0, 1, 1, x11PopupEvents, cmap};
  uint8_t code = 0;
  if (!checkOK(c,
               xcb_create_window_checked(c, d->depth, p->id, d->screen->root, static_cast<int16_t>(x),
                                         static_cast<int16_t>(y), static_cast<uint16_t>(o.Size.Width),
                                         static_cast<uint16_t>(o.Size.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                         d->visualID,
                                         XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER |
                                             XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                                         values),
               &code)) {
    markBroken();
    if (p->ownColormap && d->usable()) xcb_free_colormap(c, p->ownColormap);
    p->dead = true;
    // Marked closed by hand because no X window exists and none was registered; the destructor
    // then skips the normal close.
    pw->closed_ = true;
    return Fail("native: X11 popup window creation failed (error " + std::to_string(code) + ")");
  }
  d->windows[p->id] = p;
  p->width = o.Size.Width;
  p->height = o.Size.Height;
  p->setTitle(o.Title);
  if (auto r = p->createGC(); !r) {
    pw->Close();
    return Fail(r.error());
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, p->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_map_window(c, p->id);
  // A grab needs a viewable window, so both requests follow the map. They also send input from
  // outside the popup to it, which lets its handler notice a press elsewhere.
  auto pc = xcb_grab_pointer(c, 0, p->id,
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  auto kc = xcb_grab_keyboard(c, 0, p->id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  Reply<xcb_grab_pointer_reply_t> pr(xcb_grab_pointer_reply(c, pc, nullptr));
  Reply<xcb_grab_keyboard_reply_t> kr(xcb_grab_keyboard_reply(c, kc, nullptr));
  // A popup holding only one of the two devices is not kept. Close releases whichever grab
  // succeeded and destroys the window.
  if (!pr || !kr || pr->status != XCB_GRAB_STATUS_SUCCESS || kr->status != XCB_GRAB_STATUS_SUCCESS) {
    markBroken();
    pw->Close();
    return Fail("native: popup could not grab input");
  }
  popups.push_back(pw);
  return pw;
}

// ---------------------------------------------------------------- events

X11Window* X11Window::find(uint32_t xid) const {
  auto it = d->windows.find(xid);
  return it == d->windows.end() ? nullptr : it->second;
}

bool X11Window::deliver(const Event& e) {
  // The temporary strong reference keeps the Window alive while its handler runs. Callers that use
  // the window afterwards must hold one of their own.
  auto sw = w.lock();
  return sw && sw->dispatch(e);
}

bool X11Window::deliverKind(EventKind kind) {
  Event e;
  e.Kind = kind;
  return deliver(e);
}

// The grab went away without our release: the gesture holding it must end.
void X11Window::loseCapture() {
  // Cleared before the handler runs, so a capture started from inside the handler is not wiped
  // out.
  captureButton = 0;
  deliverKind(EventCaptureLost);
}

EventPtr X11Window::takeEvent(bool& roundTripDone) {
  // An event that key took from the queue to look ahead comes first, which keeps the original
  // order.
  if (d->pending) return std::move(d->pending);
  if (!d->usable()) return nullptr;
  // Reads only what xcb has already buffered and does not touch the socket. The round trip below
  // fills that buffer, at most once per pump, so a busy server cannot hold the loop with endless
  // polling.
  if (auto* ev = xcb_poll_for_queued_event(d->conn)) return EventPtr(ev);
  if (roundTripDone) return nullptr;
  // One round trip so that everything the server has sent so far is queued.
  roundTripDone = true;
  ++st.focusRoundTrips;
  auto* r = xcb_get_input_focus_reply(d->conn, xcb_get_input_focus(d->conn), nullptr);
  if (r == nullptr) {
    d->broken = true;
    return nullptr;
  }
  free(r);
  return EventPtr(xcb_poll_for_queued_event(d->conn));
}

int X11Window::pump(int limit) {
  // The top window reads the shared connection and routes popup events too, so a popup has nothing
  // of its own to pump.
  if (popup) return 0;
  auto self = w.lock();  // a handler may drop the caller's last reference
  auto keep = d;
  int n = 0;
  bool roundTripDone = false;
  while (n < limit && !dead && keep->conn) {
    EventPtr ev = takeEvent(roundTripDone);
    if (!ev) break;
    ++n;
    handle(ev.get());
    // The handler may have closed the window, so the loop stops before using the connection again;
    // self keeps this object valid for the check.
    if (!self || self->Closed()) return n;
  }
  if (keep->broken && !destroyedSent && n < limit && !(self && self->Closed())) {
    // The server is gone: report it once and send nothing more.
    destroyedSent = true;
    dead = true;
    deliverKind(EventDestroyed);
    ++n;
  }
  return n;
}

void X11Window::handle(const xcb_generic_event_t* ev) {
  // The top bit marks an event sent by a client and is removed for the switch. key reads the
  // original byte, because it treats sent keys differently.
  const uint8_t type = ev->response_type & 0x7f;
  if (type == 0) {
    const auto* err = reinterpret_cast<const xcb_generic_error_t*>(ev);
    if (err->error_code == kBadWindow || err->error_code == kBadDrawable)
      if (X11Window* t = find(err->resource_id)) t->dead = true;
    return;
  }
  auto pointerEvent = [](Event& e, int16_t x, int16_t y, uint16_t state) {
    e.X = x;
    e.Y = y;
    e.Buttons = x11Buttons(state);
    e.Mods = x11Modifiers(state);
    e.RawState = state;
  };
  switch (type) {
    case XCB_MOTION_NOTIFY: {
      const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
      X11Window* t = find(m->event);
      if (!t) return;
      auto keep = t->w.lock();
      // If the captured button is no longer held, the gesture ends before the move is delivered.
      // For button 1 the tested bit is 0x100.
      if (t->captureButton != 0 && (m->state & (XCB_BUTTON_MASK_1 << (t->captureButton - 1))) == 0)
        t->loseCapture();
      Event e;
      e.Kind = EventPointerMove;
      pointerEvent(e, m->event_x, m->event_y, m->state);
      t->deliver(e);
      return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      X11Window* t = find(b->event);
      if (!t) return;
      const bool press = type == XCB_BUTTON_PRESS;
      Event e;
      pointerEvent(e, b->event_x, b->event_y, b->state);
      e.RawButton = b->detail;
      if (x11Wheel(b->detail)) {
        // X sends a press and a release for each wheel step, so counting the press alone gives one
        // event per step.
        if (!press) return;
        e.Kind = EventWheel;
        if (b->detail == 4) e.WheelY = 1;
        if (b->detail == 5) e.WheelY = -1;
        if (b->detail == 6) e.WheelX = -1;
        if (b->detail == 7) e.WheelX = 1;
      } else {
        e.Kind = press ? EventPointerDown : EventPointerUp;
        e.Button = x11Button(b->detail);
        e.Clicks = 1;
        if (press) t->lastPressButton = b->detail;
      }
      t->deliver(e);
      return;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto* c = reinterpret_cast<const xcb_enter_notify_event_t*>(ev);
      X11Window* t = find(c->event);
      if (!t) return;
      auto keep = t->w.lock();
      Event e;
      e.Kind = type == XCB_ENTER_NOTIFY ? EventPointerEnter : EventPointerLeave;
      pointerEvent(e, c->event_x, c->event_y, c->state);
      t->deliver(e);
      // The grab may have been ended by someone else. After our own releaseCapture the button is
      // already 0, so this stays silent.
      if (type == XCB_LEAVE_NOTIFY && c->mode == kNotifyUngrab && t->captureButton != 0) t->loseCapture();
      return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      key(reinterpret_cast<const xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
      return;
    case XCB_EXPOSE: {
      const auto* x = reinterpret_cast<const xcb_expose_event_t*>(ev);
      X11Window* t = find(x->window);
      // Count tells how many expose events still follow in the series. The frame is sent once, at
      // the last one, instead of once per exposed rectangle.
      if (!t || x->count != 0) return;
      auto keep = t->w.lock();
      if (t->frameOK) t->put(0, t->height);
      t->deliverKind(EventExpose);
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto* f = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
      X11Window* t = find(f->event);
      if (!t) return;
      auto keep = t->w.lock();
      if (type == XCB_FOCUS_IN) {
        // Only real focus changes count: those caused by grabs, by moves between this window and
        // its children, or by the pointer merely resting here are skipped.
        if (t->input == 0 || f->mode != kNotifyNormal || f->detail == kNotifyInferior ||
            f->detail == kNotifyPointer)
          return;
        t->deliverKind(EventFocusIn);
        return;
      }
      if (f->mode == kNotifyUngrab && t->captureButton != 0) {
        t->loseCapture();
        return;
      }
      if (f->mode != kNotifyNormal || f->detail == kNotifyInferior || (t->input != 0 && f->detail == kNotifyPointer))
        return;
      t->deliverKind(EventFocusOut);
      return;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* u = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
      X11Window* t = find(u->event);
      if (!t || u->window != t->id || t->popup) return;
      auto keep = t->w.lock();
      // An unmapped window may miss the releases of held keys, so they are sent to the host now.
      t->resetKeys();
      t->deliverKind(EventFocusOut);
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* x = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
      X11Window* t = find(x->event);
      if (!t || x->window != t->id) return;
      auto keep = t->w.lock();
      if (!t->popup) t->resetKeys();
      t->dead = true;
      // Erased before the handler runs, so later events for this XID find no window. The
      // destroyedSent flag keeps the connection-loss path in pump from reporting the end a second
      // time.
      d->windows.erase(t->id);
      if (t->destroyedSent) return;
      t->destroyedSent = true;
      t->deliverKind(EventDestroyed);
      return;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
      // A reload that fails is tolerated, since typing with the previous keys is better than
      // stopping.
      if (m->request == XCB_MAPPING_MODIFIER || m->request == XCB_MAPPING_KEYBOARD) (void)d->loadKeymap();
      return;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      X11Window* t = find(m->window);
      if (!t || m->type != d->atoms.embed || d->atoms.embed == 0 || m->format != 32) return;
      auto keep = t->w.lock();
      const uint32_t msg = m->data.data32[1];
      if (msg == 0) {
        t->embedder = m->data.data32[3];
      } else if (msg == 2 || msg == 5) {
        t->deliverKind(EventFocusOut);
      } else if (msg == 4 && t->input != 0) {
        t->deliverKind(EventFocusIn);
      }
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------- keys

void X11Window::key(const xcb_key_press_event_t* ev, bool press) {
  X11Window* t = find(ev->event);
  if (!t) return;
  auto keep = t->w.lock();
  auto display = d;  // the handler may close the top window and its connection
  const x11KeyID kid{press, ev->detail, ev->time};
  // Only a sent event can be a copy of one this window forwarded; a real key
  // in the same millisecond as an unanswered copy must not be eaten.
  if ((ev->response_type & 0x80) != 0 && d->takeEcho(kid)) return;

  const uint32_t keysym = d->keymap.lookup(ev->detail, ev->state);
  Event e;
  e.Kind = press ? EventKeyDown : EventKeyUp;
  e.Key = keysymKey(keysym);
  e.Mods = x11Modifiers(ev->state);
  e.RawKey = keysym;
  e.x11Keycode = ev->detail;
  e.RawState = ev->state;
  // With Control held no text is reported, while Key, RawKey and Mods still describe the key for
  // shortcuts.
  e.Rune = (ev->state & XCB_MOD_MASK_CONTROL) ? 0 : keysymRune(keysym);
  const x11KeyID prev = d->lastKey;
  const bool havePrev = d->haveLastKey;
  // Auto-repeat arrives as a release and a press of one keycode with equal times. A release of
  // code 38 at 5000 followed by its press at 5000 is a repeat; a press at 5040 is a new one.
  const bool repeat = press && ev->time != 0 && havePrev && !prev.press && prev.code == ev->detail &&
                      prev.time == ev->time;
  e.Repeat = repeat;
  const bool used = t->deliver(e);
  // The handler may have closed the top window, which ends the connection; the local reference
  // keeps the display valid for this test.
  if (!display->usable()) return;
  d->lastKey = kid;
  d->haveLastKey = true;

  x11HeldKey& k = d->keys[ev->detail];
  const bool canForward = !t->popup && !t->dead && keep && !keep->Closed();
  if (!press) {
    // A release that the server pairs with an auto-repeat press is not sent:
    // the host sees the repeated presses and one release at the end. A key
    // forwarded on press gets its release even while a popup holds the
    // keyboard, so it never sticks in the host.
    bool repeatFollows = false;
    if (k.forwarded && k.down && ev->time != 0) {
      // xcb cannot put an event back, so the one taken here is parked in pending and takeEvent
      // returns it next.
      if (!d->pending) d->pending.reset(xcb_poll_for_queued_event(d->conn));
      if (d->pending) {
        const auto* n = reinterpret_cast<const xcb_key_press_event_t*>(d->pending.get());
        repeatFollows = (n->response_type & 0x7f) == XCB_KEY_PRESS && n->detail == ev->detail && n->time == ev->time;
      }
    }
    if (k.forwarded && k.down && !repeatFollows) t->forwardKey(false, k, ev);
    k.down = false;
    return;
  }
  // Whether and where to forward is decided at the first press and kept while the key repeats. A
  // press at 1000 fills the record, a release at 1500 with a queued press at 1500 is held back,
  // that press reuses the record, and a final release at 2000 goes to the same target.
  if (!k.down && !repeat) {
    k = x11HeldKey{};
    k.forwarded = !used && !t->popup;
    if (k.forwarded && canForward) {
      const Target tg = t->keyTarget();
      k.target = tg.target;
      k.child = tg.child;
      k.mask = tg.mask;
    }
  }
  k.down = true;
  if (k.forwarded && canForward) t->forwardKey(true, k, ev);
}

// Walks up from this window to the nearest ancestor where some client selects KeyPress, as the
// server's own propagation would. An ancestor that blocks propagation, or a failed query, yields
// an empty target and nothing is sent. The limit of 64 levels bounds the round trips.
X11Window::Target X11Window::keyTarget() {
  xcb_connection_t* c = d->conn;
  uint32_t cur = id, directParent = 0;
  for (int depth = 0; depth < 64; ++depth) {
    Reply<xcb_query_tree_reply_t> tr(xcb_query_tree_reply(c, xcb_query_tree(c, cur), nullptr));
    if (!tr) return {};
    const uint32_t p = tr->parent;
    if (directParent == 0) directParent = p;
    if (p == XCB_NONE || p == tr->root) break;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, p), nullptr));
    if (!a) return {};
    if (a->all_event_masks & XCB_EVENT_MASK_KEY_PRESS) return {p, cur, 1};
    if (a->do_not_propagate_mask & XCB_EVENT_MASK_KEY_PRESS) return {};
    cur = p;
  }
  if (directParent == 0) return {};
  // Nobody below the root listens, so the direct parent is used with mask 0, which delivers the
  // event to the client that created it.
  return {directParent, id, 0};
}

void X11Window::forwardKey(bool press, const x11HeldKey& held, const xcb_key_press_event_t* ev) {
  if (held.target == 0 || !d->usable()) return;
  xcb_connection_t* c = d->conn;
  // Positions are relative to the receiving window, so they are translated from the window the key
  // arrived on, which can be a popup for a release. If that fails, nothing is sent and no echo is
  // recorded.
  Reply<xcb_translate_coordinates_reply_t> tr(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, ev->event, held.target, ev->event_x, ev->event_y), nullptr));
  if (!tr) return;
  xcb_key_press_event_t out{};
  out.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  out.detail = ev->detail;
  out.sequence = ev->sequence;
  out.time = ev->time;
  out.root = ev->root;
  out.event = held.target;
  out.child = held.child;
  out.root_x = ev->root_x;
  out.root_y = ev->root_y;
  out.event_x = tr->dst_x;
  out.event_y = tr->dst_y;
  out.state = ev->state;
  out.same_screen = ev->same_screen;
  sendKeyEvent(held, out);
  xcb_flush(c);
  // The event was sent with its original time, so if the host passes it back to us, key recognises
  // it by these three values and drops it instead of forwarding it in a loop.
  d->addEcho({press, ev->detail, ev->time});
}

void X11Window::sendRelease(uint32_t code, const x11HeldKey& held) {
  if (held.target == 0) return;
  xcb_key_press_event_t out{};
  out.response_type = XCB_KEY_RELEASE;
  out.detail = static_cast<uint8_t>(code);
  // No X event stands behind this release, so there is no time or position to copy. It is not
  // recorded as an echo either.
  out.time = XCB_CURRENT_TIME;
  out.root = d->screen->root;
  out.event = held.target;
  out.child = held.child;
  out.same_screen = 1;
  sendKeyEvent(held, out);
}

void X11Window::sendKeyEvent(const x11HeldKey& held, const xcb_key_press_event_t& out) {
  // A host that selects KeyPress gets releases through KeyRelease; one that
  // does not gets both as its own client's events (mask 0).
  const bool press = out.response_type == XCB_KEY_PRESS;
  const uint32_t mask = press ? held.mask : (held.mask ? XCB_EVENT_MASK_KEY_RELEASE : 0);
  // xcb_send_event reads exactly 32 bytes, the fixed size of a core event, so the buffer must have
  // that size.
  char buf[32] = {};
  std::memcpy(buf, &out, sizeof out);
  xcb_send_event(d->conn, 0, held.target, mask, buf);
}

void X11Window::resetKeys() {
  // Keys the host saw go down must not stay down there.
  if (d->usable()) {
    for (uint32_t code = 0; code < d->keys.size(); ++code)
      if (d->keys[code].forwarded && d->keys[code].down) sendRelease(code, d->keys[code]);
    xcb_flush(d->conn);
  }
  // This state belongs to the shared display, so the reset covers keys pressed through any of its
  // windows. It happens even if the connection is broken and no release could be sent.
  d->keys.fill(x11HeldKey{});
  d->lastKey = {};
  d->haveLastKey = false;
  d->echoes.clear();
}

}  // namespace norvan::native
