// The child window against a real X server: creation, presenting, input,
// focus and the ways a host or server can go away.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pkg/ui/native/tests/fixture.h"

namespace nativetest {
namespace {

// RGBA image whose pixel (x, y) is (x * 7, y * 5, x + y, 255).
struct Picture {
  std::vector<uint8_t> pix;
  pixfmt::Image im;
  // The salt shifts red and blue but not green, so pictures with different salts differ at every
  // pixel. Values wrap at 256: x = 37 gives 259, stored as 3.
  Picture(int w, int h, uint8_t salt = 0) : pix(static_cast<size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The cast comes before the multiplication, so the index is computed in size_t and not in
        // int.
        uint8_t* p = &pix[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = uint8_t(x * 7 + salt), p[1] = uint8_t(y * 5), p[2] = uint8_t(x + y + salt), p[3] = 255;
      }
    im = {pix, w, h, 4 * w};
  }
  // Does no range check; x and y must lie inside the image.
  const uint8_t* at(int x, int y) const { return &pix[(static_cast<size_t>(y) * im.Width + x) * 4]; }
};

// Packs a pixel as 0xRRGGBB without alpha. Pixels read from the server are masked with 0xFFFFFF
// before comparing, since the top byte carries no colour.
uint32_t rgb888(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// Returns the property's bytes, and for 32-bit properties its values through words. Without a
// reply the string is empty and the out parameters keep their old contents, so callers should not
// read them as fresh.
std::string property(xcb_connection_t* c, uint32_t win, uint32_t atom, uint32_t* type = nullptr,
                     std::vector<uint32_t>* words = nullptr) {
  // The length is in 32-bit units, so at most 256 bytes are fetched; anything longer would be cut.
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, win, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
  if (!r) return {};
  if (type) *type = r->type;
  const char* v = static_cast<const char*>(xcb_get_property_value(r));
  std::string s(v, v + xcb_get_property_value_length(r));
  // value_len counts units of the property's format, so it is a number of words only when the
  // format is 32.
  if (words && r->format == 32) {
    const auto* w = static_cast<const uint32_t*>(xcb_get_property_value(r));
    words->assign(w, w + r->value_len);
  }
  free(r);
  return s;
}

// The 0 for only_if_exists creates a missing atom, so a result of 0 means the request itself
// failed.
uint32_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const uint32_t a = r ? r->atom : 0;
  free(r);
  return a;
}

// Runs without the server fixture, which works only as long as the checks come before any
// connection attempt.
TEST(NativeOpenTest, RejectsBadArgumentsBeforeConnecting) {
  struct Case {
    const char* platform;
    uint64_t parent;
    int w, h;
    const char* want;
  };
  // The two large ids do not fit an X id of 32 bits: cut down they would become 0 and 0xFFFFFFFF,
  // so they must be refused and not truncated. 32768 is one more than a signed 16-bit coordinate
  // can hold.
  const Case cases[] = {
      {"X11EmbedWindowID", 0, 10, 10, "native: invalid parent or size"},
      {"X11EmbedWindowID", 0x100000000ull, 10, 10, "native: invalid parent or size"},
      {"X11EmbedWindowID", 0x1FFFFFFFFull, 10, 10, "native: invalid parent or size"},
      {"X11EmbedWindowID", 5, 0, 10, "native: invalid parent or size"},
      {"X11EmbedWindowID", 5, 10, -1, "native: invalid parent or size"},
      {"X11EmbedWindowID", 5, 32768, 10, "native: invalid parent or size"},
      {"X11EmbedWindowID", 5, 10, 32768, "native: invalid parent or size"},
      {"HWND", 5, 10, 10, "native: unsupported"},
  };
  for (const Case& c : cases) {
    auto w = Open(c.platform, c.parent, {.Size = {c.w, c.h}});
    ASSERT_FALSE(w.has_value()) << c.parent << " " << c.w << "x" << c.h;
    EXPECT_EQ(w.error().Text(), c.want);
  }
  // Callers can test the error by identity as well as by its text.
  EXPECT_TRUE(Open("HWND", 5, {.Size = {1, 1}}).error().Is(ErrUnsupported));
}

TEST(NativeOpenTest, NoServerGivesTheConnectionError) {
  setenv("DISPLAY", ":32000", 1);  // nothing listens there
  auto w = Open("X11EmbedWindowID", 5, {.Size = {10, 10}});
  ASSERT_FALSE(w.has_value());
  EXPECT_NE(w.error().Text().find("X server"), std::string::npos) << w.error().Text();
}

using NativeWindowTest = X11Test;

TEST_F(NativeWindowTest, ParentProblemsAreReported) {
  auto gone = Open("X11EmbedWindowID", 0x3FFFFF, {.Size = {10, 10}});
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().Is(ErrParentGone));
  EXPECT_EQ(gone.error().Text(), "native: parent window is gone");

  // An InputOnly window must have depth 0, and X does not allow an InputOutput child inside it, so
  // no editor can be embedded there.
  const uint32_t inputOnly = xcb_generate_id(host->Conn());
  xcb_create_window(host->Conn(), 0, inputOnly, host->Root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    host->Screen()->root_visual, 0, nullptr);
  // Open uses another connection, so the window must exist on the server before it asks about this
  // id.
  host->Sync();
  auto io = Open("X11EmbedWindowID", inputOnly, {.Size = {10, 10}});
  ASSERT_FALSE(io.has_value());
  EXPECT_EQ(io.error().Text(), "native: X11 parent is not an InputOutput window");
}

TEST_F(NativeWindowTest, ChildIsEmbeddedWithTitleAndXembedInfo) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent);
  ASSERT_TRUE(w);
  const uint32_t id = w->XID();
  ASSERT_NE(id, 0u);

  auto* tree = xcb_query_tree_reply(host->Conn(), xcb_query_tree(host->Conn(), id), nullptr);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->parent, parent);
  free(tree);
  auto* g = xcb_get_geometry_reply(host->Conn(), xcb_get_geometry(host->Conn(), id), nullptr);
  ASSERT_TRUE(g);
  // The size comes from the fixture's defaults, as open was given only the parent.
  EXPECT_EQ(g->width, 339);
  EXPECT_EQ(g->height, 229);
  EXPECT_EQ(g->x, 0);
  EXPECT_EQ(g->border_width, 0);
  free(g);
  auto* a = xcb_get_window_attributes_reply(host->Conn(), xcb_get_window_attributes(host->Conn(), id), nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
  free(a);

  uint32_t type = 0;
  EXPECT_EQ(property(host->Conn(), id, XCB_ATOM_WM_NAME, &type), "Thrumbo Editor");
  EXPECT_EQ(type, XCB_ATOM_STRING);
  const uint32_t info = atom(host->Conn(), "_XEMBED_INFO");
  // The property's type is its own atom, and its two words are the XEMBED version, 0, and the
  // flags, where 1 asks the embedder to keep the window mapped.
  std::vector<uint32_t> words;
  property(host->Conn(), id, info, &type, &words);
  EXPECT_EQ(type, info);
  EXPECT_EQ(words, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(w->Alive());
}

TEST_F(NativeWindowTest, PresentedPixelsReadBackExactlyOnTheFastPath) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 40, 30);
  ASSERT_TRUE(w);
  Picture pic(40, 30);
  ASSERT_TRUE(w->Present(pic.im).has_value());
  // The frame travels on the editor's connection and is read on the host's, so it has to be
  // processed before the read.
  settle(*w);
  const auto img = host->GetImage(w->XID(), 0, 0, 40, 30);
  ASSERT_EQ(img.size(), 40u * 30 * 4);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint32_t v;
      // Copied with memcpy because a byte buffer cannot simply be read as a 32-bit integer.
      std::memcpy(&v, &img[(y * 40 + x) * 4], 4);
      ASSERT_EQ(v & 0xFFFFFF, rgb888(pic.at(x, y))) << x << "," << y;
    }

  // An image of twice the size is sampled at every second pixel.
  Picture big(80, 60, 3);
  ASSERT_TRUE(w->Present(big.im).has_value());
  settle(*w);
  // The last point checks the far corner: window pixel (39, 29) shows image pixel (78, 58).
  for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {39, 29}})
    EXPECT_EQ(host->Pixel(w->XID(), x, y) & 0xFFFFFF, rgb888(big.at(2 * x, 2 * y))) << x << "," << y;
}

TEST_F(NativeWindowTest, PartialPresentConvertsAndSendsOnlyChangedRows) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 339, 229);
  ASSERT_TRUE(w);
  // The second picture differs in red and blue everywhere, so any pixel of a row tells which of
  // the two was sent.
  Picture a(339, 229), b(339, 229, 90);
  ASSERT_TRUE(w->Present(a.im).has_value());
  const Stats first = w->GetStats();
  EXPECT_EQ(first.convertedRows, 229u);
  // Xvfb has BIG-REQUESTS: a whole 339 x 229 frame fits in one request.
  EXPECT_EQ(first.putRequests, 1u);

  // The rectangle's lower edge is exclusive: rows 100 to 109 change, ten in all. The counters add
  // up over the window's life, so the checks compare differences.
  ASSERT_TRUE(w->Present(b.im, Rect{0, 100, 339, 110}).has_value());
  const Stats second = w->GetStats();
  EXPECT_EQ(second.convertedRows - first.convertedRows, 10u);
  EXPECT_EQ(second.putRows - first.putRows, 10u);
  settle(*w);
  // The rows lie on both sides of each edge of the changed band, plus the first and last of the
  // window.
  for (int y : {0, 99, 100, 109, 110, 228}) {
    const Picture& want = (y >= 100 && y < 110) ? b : a;
    EXPECT_EQ(host->Pixel(w->XID(), 5, y) & 0xFFFFFF, rgb888(want.at(5, y))) << "row " << y;
  }
  // A different size, or a window resize, makes the next present whole again.
  ASSERT_TRUE(w->Resize({300, 200}).has_value());
  Picture c(300, 200);
  // The rectangle names one row, yet all 200 must be converted, because the resize left no earlier
  // frame of this size to build on.
  ASSERT_TRUE(w->Present(c.im, Rect{0, 0, 300, 1}).has_value());
  EXPECT_EQ(w->GetStats().convertedRows - second.convertedRows, 200u);
}

TEST(NativeChunkTest, RowsPerRequestStayWithinTheServerLimit) {
  struct Case {
    uint32_t maxUnits;
    int64_t rowBytes;
    int want;
  };
  // The limit counts 4-byte units and includes the header: 65535 * 4 - 24 = 262116 bytes, and
  // 262116 / 1356 is 193 whole rows. With BIG-REQUESTS, 4194303 * 4 - 28 = 16777184. An empty row
  // gives 0 instead of a division by zero.
  const Case cases[] = {
      {65535, 1356, 193},                     // 339 px at 32 bpp: 262116 data bytes
      {65535, 262116, 1},                     // one row fills the request exactly
      {65535, 262117, 0},                     // a row that cannot be sent at all
      {4194303, 1356, (4194303 * 4 - 28) / 1356},  // BIG-REQUESTS: 4 more header bytes
      {4194303, 16777184, 1},
      {4194303, 16777185, 0},
      {4096, 2712, 6},
      {65535, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rowsPerRequest(c.maxUnits, c.rowBytes), c.want) << c.maxUnits << " units, rows of " << c.rowBytes;
  // 229 rows of 1356 bytes need two requests without BIG-REQUESTS, and the
  // larger one is within 65535 units including its 24-byte header.
  const int rows = rowsPerRequest(65535, 1356);
  // Rounds up: (229 + 192) / 193 = 2.
  EXPECT_EQ((229 + rows - 1) / rows, 2);
  EXPECT_LE(24 + rows * 1356, 65535 * 4);
}

TEST_F(NativeWindowTest, ExposeRePutsTheFrameWithoutConverting) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 50, 40);
  ASSERT_TRUE(w);
  // Events from creating the window are taken out first, so the single Expose counted below is the
  // one this test causes.
  drain(*w);
  take();
  Picture pic(50, 40);
  ASSERT_TRUE(w->Present(pic.im).has_value());
  // Read after the present, so any later increase in puts comes from answering an Expose.
  const Stats before = w->GetStats();
  settle(*w);
  // Clearing with exposures paints the background and sends one Expose.
  xcb_clear_area(host->Conn(), 1, w->XID(), 0, 0, 0, 0);
  host->Sync();
  // Checked before the editor pumps its events: the area still shows the black background, which
  // proves the frame seen later was sent again.
  EXPECT_EQ(host->Pixel(w->XID(), 10, 10) & 0xFFFFFF, 0u);
  drain(*w);
  EXPECT_EQ(ofKind(EventExpose).size(), 1u);
  const Stats after = w->GetStats();
  EXPECT_EQ(after.convertedRows, before.convertedRows);
  EXPECT_GT(after.putRequests, before.putRequests);
  host->Sync();
  EXPECT_EQ(host->Pixel(w->XID(), 10, 10) & 0xFFFFFF, rgb888(pic.at(10, 10)));

  // A series of three: only its last (count 0) is answered, once.
  take();
  // An Expose's count says how many more follow, so redrawing at 0 answers the whole series with
  // one put.
  for (uint16_t count : {2, 1, 0}) {
    xcb_expose_event_t x{};
    x.response_type = XCB_EXPOSE;
    x.window = w->XID();
    x.width = 10;
    x.height = 10;
    x.count = count;
    char buf[32] = {};  // the request always carries 32 bytes
    std::memcpy(buf, &x, sizeof x);
    xcb_send_event(host->Conn(), 0, w->XID(), XCB_EVENT_MASK_EXPOSURE, buf);
  }
  drain(*w);
  EXPECT_EQ(ofKind(EventExpose).size(), 1u);
  EXPECT_EQ(w->GetStats().putRequests, after.putRequests + 1);
  EXPECT_EQ(w->GetStats().convertedRows, before.convertedRows);
}

TEST_F(NativeWindowTest, PointerInputBecomesEvents) {
  const uint32_t parent = host->CreateParent(400, 300, testx11::Host::kDefaultMask, 0, 0);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  // Starting outside the window ensures that the next move causes a fresh enter event.
  host->MovePointer(300, 250);
  drain(*w);
  take();

  host->MovePointer(20, 30);
  drain(*w);
  ASSERT_EQ(ofKind(EventPointerEnter).size(), 1u);
  EXPECT_EQ(ofKind(EventPointerEnter)[0].X, 20);
  take();

  // The click starts and ends at different points, so the down event must report (21, 31) and the
  // up event (25, 33), each with its own position.
  host->MovePointer(21, 31);
  host->Button(1, true);
  host->MovePointer(25, 33);
  host->Button(1, false);
  drain(*w);
  ASSERT_EQ(ofKind(EventPointerDown).size(), 1u);
  ASSERT_EQ(ofKind(EventPointerUp).size(), 1u);
  const Event down = ofKind(EventPointerDown)[0], up = ofKind(EventPointerUp)[0];
  EXPECT_EQ(down.Button, ButtonLeft);
  EXPECT_EQ(down.RawButton, 1u);
  EXPECT_EQ(down.Clicks, 1);
  EXPECT_EQ(down.X, 21);
  EXPECT_EQ(down.Y, 31);
  EXPECT_EQ(down.Buttons, 0u);  // the state before the press
  EXPECT_EQ(up.Buttons, 2u);    // button 1 held until this release
  EXPECT_EQ(up.X, 25);
  const auto moves = ofKind(EventPointerMove);
  // At least two, one for the move before the press and one for the drag; only the last is checked
  // for the held button.
  ASSERT_GE(moves.size(), 2u);
  EXPECT_EQ(moves.back().X, 25);
  EXPECT_EQ(moves.back().Buttons, 2u);
  take();

  host->Button(3, true);
  host->Button(3, false);
  drain(*w);
  ASSERT_EQ(ofKind(EventPointerDown).size(), 1u);
  EXPECT_EQ(ofKind(EventPointerDown)[0].Button, ButtonRight);
  take();

  // Wheel: one event per press, releases dropped, the raw button kept.
  struct Wheel {
    int button;
    double wx, wy;
  };
  // X reports the wheel as buttons 4 to 7. Up and right are positive, and a count of exactly one
  // event shows that the release adds none.
  for (Wheel c : {Wheel{4, 0, 1}, Wheel{5, 0, -1}, Wheel{6, -1, 0}, Wheel{7, 1, 0}}) {
    host->Button(c.button, true);
    host->Button(c.button, false);
    drain(*w);
    ASSERT_EQ(events.size(), 1u) << "button " << c.button;
    EXPECT_EQ(events[0].Kind, EventWheel);
    EXPECT_EQ(events[0].WheelX, c.wx);
    EXPECT_EQ(events[0].WheelY, c.wy);
    EXPECT_EQ(events[0].RawButton, uint32_t(c.button));
    take();
  }

  host->MovePointer(300, 250);
  drain(*w);
  EXPECT_EQ(ofKind(EventPointerLeave).size(), 1u);
}

// Each modifier row of the server's map, held during a click, shows in the
// event as its platform bit and, untranslated, in the raw state; the other
// buttons map by their X11 numbers.
TEST_F(NativeWindowTest, PointerEventsCarryModifiersAndButtonNumbers) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  host->MovePointer(20, 20);
  auto* mm = xcb_get_modifier_mapping_reply(host->Conn(), xcb_get_modifier_mapping(host->Conn()), nullptr);
  ASSERT_TRUE(mm);
  // The reply holds eight rows of keycodes_per_modifier codes each. They are copied out because
  // the reply is freed before the loop.
  std::vector<uint8_t> codes(xcb_get_modifier_mapping_keycodes(mm),
                             xcb_get_modifier_mapping_keycodes(mm) + 8 * mm->keycodes_per_modifier);
  const int per = mm->keycodes_per_modifier;
  free(mm);
  drain(*w);
  take();

  struct Mod {
    int row;  // Shift, Lock, Control, Mod1 .. Mod5
    uint32_t want;
    bool locks;
  };
  // Rows 3, 6 and 7 are Mod1, Mod4 and Mod5. Mod5 has no platform bit, so it must show only in the
  // raw state.
  const Mod mods[] = {{0, ModShift, false}, {1, ModCapsLock, true}, {2, ModControl, false},
                      {3, ModAlt, false},   {6, ModMeta, false},    {7, 0, false}};
  int tried = 0;
  for (const Mod& m : mods) {
    // The first code of the row; row 2 with four codes per modifier starts at index 8.
    const uint8_t code = codes[size_t(m.row) * per];
    if (code == 0) continue;  // a row the server leaves empty
    ++tried;
    host->Key(code, true);
    host->Button(1, true);
    // Moved while button 1 is down, so the motion event carries both the modifier and the button.
    host->MovePointer(21, 20);
    host->Button(1, false);
    host->Key(code, false);
    // Letting go of a lock key does not unlock it; it takes a second tap. Otherwise Caps Lock
    // would leak into the following rows.
    if (m.locks) host->Key(code, true), host->Key(code, false);  // unlock again
    host->MovePointer(20, 20);
    drain(*w);
    const auto downs = ofKind(EventPointerDown), moves = ofKind(EventPointerMove);
    ASSERT_EQ(downs.size(), 1u) << "row " << m.row;
    EXPECT_EQ(downs[0].Mods, m.want) << "row " << m.row;
    // The low eight bits are the modifiers and the button bits start above them, so the mask
    // leaves just this row's bit.
    EXPECT_EQ(downs[0].RawState & 0xFFu, 1u << m.row) << "row " << m.row;
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].Mods, m.want) << "motion, row " << m.row;
    // With Shift held this is 1 | 256 = 257.
    EXPECT_EQ(moves[0].RawState, (1u << m.row) | XCB_BUTTON_MASK_1) << "motion, row " << m.row;
    take();
  }
  // Rows may be skipped, so this keeps the test from passing with hardly anything checked.
  EXPECT_GE(tried, 4) << "the server maps too few modifiers for this test";

  struct Btn {
    int raw;
    norvan::native::Button want;
    uint32_t held;  // Buttons while it is down
  };
  // The held mask has bit n for button n, so button 3 gives 8. The X state has no bits for buttons
  // 8 and 9, which therefore show 0 even while down.
  for (const Btn& b : {Btn{2, ButtonMiddle, 4}, Btn{3, ButtonRight, 8}, Btn{8, ButtonX1, 0}, Btn{9, ButtonX2, 0}}) {
    host->Button(b.raw, true);
    host->Button(b.raw, false);
    drain(*w);
    const auto downs = ofKind(EventPointerDown), ups = ofKind(EventPointerUp);
    ASSERT_EQ(downs.size(), 1u) << "button " << b.raw;
    ASSERT_EQ(ups.size(), 1u) << "button " << b.raw;
    EXPECT_EQ(downs[0].Button, b.want) << b.raw;
    EXPECT_EQ(ups[0].Button, b.want) << b.raw;
    EXPECT_EQ(downs[0].RawButton, uint32_t(b.raw));
    EXPECT_EQ(ups[0].Clicks, 1);
    EXPECT_EQ(ups[0].Buttons, b.held) << b.raw;
    take();
  }
}

// The child selects the base set alone without input and the input set on
// top of it with any input mask, at creation and when the mask changes.
TEST_F(NativeWindowTest, EventMaskFollowsTheInputMask) {
  const uint32_t parent = host->CreateParent(400, 300);
  // Asks the server what is selected on a window. A failed query gives all bits, which equals none
  // of the expected masks.
  auto selected = [&](uint32_t id) {
    auto* a = xcb_get_window_attributes_reply(host->Conn(), xcb_get_window_attributes(host->Conn(), id), nullptr);
    const uint32_t m = a ? a->all_event_masks : 0xFFFFFFFF;  // only the editor's client selects on it
    free(a);
    return m;
  };
  // In X event mask bits, 115 is 1 + 2 + 16 + 32 + 64: key press and release, enter, leave and
  // pointer motion. The base keeps button, exposure, structure and focus events, so these arrive
  // even without input.
  constexpr uint32_t base = 2269196, full = base | 115;
  auto quiet = open(parent, 50, 50, 0);
  // Keyboard input alone already brings the whole input set, pointer events included; the mask is
  // not split by kind of input.
  auto active = open(parent, 50, 50, InputKeyboard);
  ASSERT_TRUE(quiet && active);
  EXPECT_EQ(selected(quiet->XID()), base);
  EXPECT_EQ(selected(active->XID()), full);
  struct Step {
    uint32_t input, want;
  };
  // Goes on and off twice, so a step that failed to add or remove the set would show in the next
  // one.
  for (const Step& s : {Step{InputHover | InputKeyboard, full}, Step{0, base}, Step{InputKeyEquivalents, full},
                        Step{0, base}}) {
    quiet->SetInput(s.input);
    // The change of mask must reach the server before the host queries it on its own connection.
    settle(*quiet);
    EXPECT_EQ(selected(quiet->XID()), s.want) << "input " << s.input;
  }

  // A popup selects its own set, whatever its owner's mask, and asks the
  // server to keep what it covers.
  auto p = active->OpenPopup({.AtPointer = true, .Size = {30, 20}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  (*p)->SetInput(0);
  settle(*active);
  // 32847 is exposure (32768), pointer motion (64), button press and release (4 + 8) and key press
  // and release (1 + 2). It has no structure or focus events.
  EXPECT_EQ(selected((*p)->XID()), 32847u);
  auto* a = xcb_get_window_attributes_reply(host->Conn(), xcb_get_window_attributes(host->Conn(), (*p)->XID()), nullptr);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->override_redirect);
  EXPECT_TRUE(a->save_under);
  free(a);
}

TEST_F(NativeWindowTest, PumpMakesOneRoundTripPerCallNotPerEvent) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  for (int i = 0; i < 20; ++i)
    xcb_test_fake_input(host->Conn(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, host->Root(), int16_t(10 + i), 10, 0);
  // Taken before draining, so only the round trips made while handling the 20 motions are counted.
  const Stats before = w->GetStats();
  const int n = drain(*w);
  EXPECT_GE(n, 20);
  // The first call reads the server's backlog; events already queued need
  // no further round trip, and the final empty call makes one.
  EXPECT_LE(w->GetStats().focusRoundTrips - before.focusRoundTrips, 3u);
}

TEST_F(NativeWindowTest, FocusChangesAreFiltered) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  // A child of the editor window, created by the host, to move focus into.
  const uint32_t inner = xcb_generate_id(host->Conn());
  // Zero for depth, class details and visual copies them from the editor window.
  xcb_create_window(host->Conn(), 0, inner, w->XID(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0, 0, nullptr);
  xcb_map_window(host->Conn(), inner);
  drain(*w);
  take();

  // Moves the focus and returns just the events this move caused, as take empties the list each
  // time.
  auto focus = [&](uint32_t win) {
    xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_PARENT, win, XCB_CURRENT_TIME);
    drain(*w);
    return take();
  };
  auto kinds = [](const std::vector<Event>& es) {
    std::vector<int> k;
    for (const Event& e : es) k.push_back(e.Kind);
    return k;
  };
  EXPECT_EQ(kinds(focus(w->XID())), (std::vector<int>{EventFocusIn}));
  // X marks these changes as going to or coming from an inferior, and the editor still counts as
  // focused while one of its own children has the focus.
  EXPECT_EQ(kinds(focus(inner)), std::vector<int>{}) << "focus into an inferior is not a loss";
  EXPECT_EQ(kinds(focus(w->XID())), std::vector<int>{}) << "back from an inferior is not a gain";
  EXPECT_EQ(kinds(focus(parent)), (std::vector<int>{EventFocusOut}));

  // XEMBED messages from the embedder.
  const uint32_t xembed = atom(host->Conn(), "_XEMBED");
  // Builds an XEMBED message: word 0 is the time, word 1 the opcode and word 3 its first data
  // value. Opcode 0 is embedded-notify, 2 window-deactivate, 4 focus-in and 5 focus-out.
  auto message = [&](uint32_t msg, uint32_t d3 = 0) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w->XID();
    m.type = xembed;
    m.data.data32[0] = XCB_CURRENT_TIME;
    m.data.data32[1] = msg;
    m.data.data32[3] = d3;
    // With an empty event mask the server delivers to the client that created the window, so this
    // reaches the editor without any selection. The message already fills the 32 bytes the request
    // carries.
    xcb_send_event(host->Conn(), 0, w->XID(), 0, reinterpret_cast<const char*>(&m));
    drain(*w);
    return kinds(take());
  };
  EXPECT_EQ(message(4), (std::vector<int>{EventFocusIn}));
  EXPECT_EQ(message(5), (std::vector<int>{EventFocusOut}));
  // Deactivation is reported although the focus was lost just before, so a handler must accept two
  // losses in a row.
  EXPECT_EQ(message(2), (std::vector<int>{EventFocusOut}));
  EXPECT_EQ(message(0, parent), std::vector<int>{}) << "embedded-notify delivers nothing";

  // Without input, focus gains are not reported.
  w->SetInput(0);
  // Both ways of gaining focus are covered: the embedder's message and the server's own focus
  // event.
  EXPECT_EQ(message(4), std::vector<int>{});
  EXPECT_EQ(kinds(focus(w->XID())), std::vector<int>{});
}

TEST_F(NativeWindowTest, DestroyedParentEndsTheWindow) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 100, 100);
  ASSERT_TRUE(w);
  Picture pic(100, 100);
  ASSERT_TRUE(w->Present(pic.im).has_value());
  // Destroying the parent makes the server destroy the editor's window as well, without the editor
  // asking for it.
  host->Destroy(parent);
  drain(*w);
  EXPECT_EQ(ofKind(EventDestroyed).size(), 1u);
  EXPECT_FALSE(w->Alive());
  auto r = w->Present(pic.im);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrParentGone));
  EXPECT_TRUE(w->Resize({10, 10}).error().Is(ErrParentGone));
  w->Close();
  // Close changes the error: before it the window reports that its parent is gone, after it that
  // it is closed.
  EXPECT_TRUE(w->Present(pic.im).error().Is(ErrClosed));
  EXPECT_FALSE(w->Pump());
}

TEST_F(NativeWindowTest, KilledServerGivesErrorsWithoutHanging) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 100, 100);
  ASSERT_TRUE(w);
  Picture pic(100, 100);
  ASSERT_TRUE(w->Present(pic.im).has_value());
  drain(*w);
  take();
  // The host's own connection goes first, so that only the editor is left to notice the server's
  // death.
  host.reset();
  server->Kill();

  // Delivering the destroyed event counts as work, so this call returns true; the following ones
  // have nothing left and return false.
  EXPECT_TRUE(w->Pump());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, EventDestroyed);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(w->Pump()) << "destroyed is reported once";
  EXPECT_EQ(events.size(), 1u);
  // From here every method is called on the dead connection. Each must return at once, with an
  // error, false or no effect, and Close must still work.
  EXPECT_TRUE(w->Present(pic.im).error().Is(ErrParentGone));
  EXPECT_TRUE(w->Resize({50, 50}).error().Is(ErrParentGone));
  EXPECT_FALSE(w->Alive());
  EXPECT_FALSE(w->Capture());
  w->SetInput(0);
  w->ReleaseCapture();
  EXPECT_FALSE(w->OpenPopup({.AtPointer = true, .Size = {10, 10}}).has_value());
  w->Close();
}

TEST_F(NativeWindowTest, ServerKilledBeforeAnyPumpIsSeenByPresent) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 100, 100);
  ASSERT_TRUE(w);
  // Nothing has been pumped since the window was opened, so Present has to discover the loss
  // without a destroyed event before it.
  host.reset();
  server->Kill();
  Picture pic(100, 100);
  // The first writes may still be buffered; the loss shows within a few calls.
  bool failed = false;
  // Pump runs in the loop as well, giving the window a chance to notice the broken connection
  // between two presents; the limit of five keeps a missed loss from looping forever.
  for (int i = 0; i < 5 && !failed; ++i) {
    failed = !w->Present(pic.im).has_value();
    w->Pump();
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(w->Alive());
}

}  // namespace
}  // namespace nativetest
