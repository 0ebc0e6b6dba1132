// The panel window and its menu against a real X server, driven with XTest.
#include "internal/kelvanepanel/panel.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/x11/xvfb.h"

namespace {

using namespace kelvanepanel;

// X11 keysym values for keys without a character. Latin letters have their character code as
// keysym, which is why key('q') works as well.
constexpr uint32_t XK_Return = 0xFF0D, XK_Escape = 0xFF1B, XK_Up = 0xFF52, XK_Down = 0xFF54, XK_Home = 0xFF50,
                   XK_End = 0xFF57;

// Packs a colour as 0xRRGGBB, the layout popupPixel() returns, so the two compare directly.
uint32_t px(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }

// Item images of width - 21 columns: item i has a block of grey (40 + i)
// at x 2..5 over its rows 4..11, everything else white.
std::vector<uint8_t> itemImages(int count, int width) {
  // The menu keeps 21 of its columns for itself: a width of 73 leaves 52 for the text image.
  const int tw = width - 21;
  std::vector<uint8_t> rgb(static_cast<size_t>(count) * 17 * tw * 3, 255);
  for (int i = 0; i < count; ++i)
    for (int y = 4; y <= 11; ++y)
      for (int x = 2; x <= 5; ++x) {
        // Items are stacked vertically, 17 rows each, 3 bytes per pixel. At width 73, item 1, row
        // 4, column 2 starts at byte ((17 + 4) * 52 + 2) * 3 = 3282.
        uint8_t* p = &rgb[((static_cast<size_t>(i) * 17 + y) * tw + x) * 3];
        p[0] = p[1] = p[2] = static_cast<uint8_t>(40 + i);
      }
  return rgb;
}

// The letter after each & is the accelerator: d, v, i and k. They must stay distinct, because the
// key test expects one item for each letter.
const std::vector<std::string> kItems = {"&Distort", "Di&vide", "&Invert", "&Key Osc."};

TEST(MenuMetricsTest, RowsAndHitTest) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rowTop(i, 0), 3 + 17 * i);
  EXPECT_EQ(rowTop(1, 2), 20);
  // A separator before item 2 moves that item and those after it down by 9 rows: 3 + 34 + 9 = 46.
  // Item 1 above it stays at 20.
  EXPECT_EQ(rowTop(2, 2), 46);

  struct Case {
    int x, y, sep, want;
  };
  // The result -1 means no item and -2 the separator gap. With the separator before item 2, the
  // gap is y 37..45, and item 3 covers 63..79, so y 80 is already outside.
  const Case cases[] = {
      {0, 10, 0, -1},  {1, 10, 0, 0},   {71, 10, 0, 0},  {72, 10, 0, -1},  // width 73: x 1..71
      {5, 2, 0, -1},   {5, 3, 0, 0},    {5, 19, 0, 0},   {5, 20, 0, 1},
      {5, 70, 0, 3},   {5, 71, 0, -1},  {5, 73, 0, -1},  // rowTop(3) + 17 = 71 is past the last item
      {5, 36, 2, 1},   {5, 37, 2, -2},  {5, 45, 2, -2},  {5, 46, 2, 2},   {5, 79, 2, 3}, {5, 80, 2, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(itemAt(c.x, c.y, 73, 4, c.sep), c.want) << "x " << c.x << " y " << c.y << " sep " << c.sep;
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = testx11::Xvfb::Start();
    ASSERT_TRUE(server);
    host = std::make_unique<testx11::Host>(server->Display());
    ASSERT_TRUE(host->Ok());
    parent = host->CreateParent(500, 400);
    win = Window::OpenX11(parent, 339, 229, "Thrumbo Editor");
    ASSERT_TRUE(win);
    win->WatchInput();
    // Drains what creating the window queued, so that each test counts only its own events.
    idle();
  }
  void TearDown() override {
    // Clients go before the server they are connected to: first the panel window, then the host,
    // then Xvfb.
    win.reset();
    host.reset();
    server.reset();
  }

  // Every queued event after the server processed the host's requests.
  std::vector<Event> events() {
    host->Sync();
    std::vector<Event> out;
    Event e;
    // The bound turns an endless stream of events into a failed expectation instead of a hang.
    // Next() may also return true with Kind -1, which carries nothing for the tests and is
    // dropped.
    for (int i = 0; i < 10000 && win->Next(e); ++i)
      if (e.Kind != -1) out.push_back(e);
    return out;
  }
  void idle() { (void)events(); }
  // Both clients' requests processed: the panel's own round trip, then the host's.
  void settle() {
    // X orders requests within one connection only. Without the panel's own round trip, a pixel
    // read by the host could overtake a Draw() still on its way.
    win->Alive();
    host->Sync();
  }

  std::vector<int> kinds() {
    std::vector<int> k;
    for (const Event& e : events()) k.push_back(e.Kind);
    return k;
  }

  // Opens the 4-item type menu at (100, 100) with item `selected` checked.
  void openMenu(int selected = 1, int width = 73, int separator = 0) {
    // The popup opens at the pointer, so the pointer has to be in place before OpenMenu(). Popup
    // pixel (x, y) is then at (100 + x, 100 + y) for MovePointer().
    host->MovePointer(100, 100);
    idle();
    win->OpenMenu("Thrumbo Type", width, selected, itemImages(4, width), separator, kItems);
    ASSERT_TRUE(win->MenuOpen());
    idle();
  }
  // The mask drops the byte above the colour, leaving a value comparable with px().
  uint32_t popupPixel(int x, int y) { return host->Pixel(win->MenuPopup()->XID(), x, y) & 0xFFFFFF; }
  void key(uint32_t keysym) {
    const uint8_t code = host->KeycodeFor(keysym);
    // Keycode 0 means that the server's keyboard map has no key for this keysym.
    ASSERT_NE(code, 0) << keysym;
    host->Key(code, true);
    host->Key(code, false);
  }
  // Item indices of the queued choices; a Choice event carries its index in Button. This empties
  // the whole queue, so other events waiting there are lost to later checks.
  std::vector<int> choices() {
    std::vector<int> c;
    for (const Event& e : events())
      if (e.Kind == Choice) c.push_back(e.Button);
    return c;
  }

  std::unique_ptr<testx11::Xvfb> server;
  std::unique_ptr<testx11::Host> host;
  uint32_t parent = 0;
  std::unique_ptr<Window> win;
};

TEST_F(PanelTest, NextOnAnIdleWindowIsFalseAndAMotionComesOnce) {
  Event e;
  // A value that no event should leave behind: it shows that Next() resets the event even when it
  // returns false.
  e.Kind = 99;
  EXPECT_FALSE(win->Next(e));
  EXPECT_EQ(e.Kind, 0);
  // The panel is 229 high, so y 300 lies outside it. The next move then crosses its edge and gives
  // an Enter before the Motion.
  host->MovePointer(300, 300);
  idle();
  host->MovePointer(30, 40);
  host->Sync();
  std::vector<Event> got = events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Kind, Enter);
  EXPECT_EQ(got[1].Kind, Motion);
  EXPECT_EQ(got[1].X, 30);
  EXPECT_EQ(got[1].Y, 40);
  EXPECT_EQ(got[1].Button, 0);
  EXPECT_FALSE(win->Next(e));
}

TEST_F(PanelTest, PointerWheelAndKeysAreQueuedWithRawX11Values) {
  host->MovePointer(30, 40);
  idle();
  host->Button(3, true);
  host->Button(3, false);
  host->Button(4, true);
  host->Button(4, false);
  std::vector<Event> got = events();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Kind, Press);
  EXPECT_EQ(got[0].Button, 3);
  EXPECT_EQ(got[1].Kind, Release);
  EXPECT_EQ(got[1].Button, 3);
  EXPECT_EQ(got[1].Modifiers & 0x400u, 0x400u);  // Button3Mask held until its release
  // One wheel step: Press then Release of button 4.
  EXPECT_EQ(got[2].Kind, Press);
  EXPECT_EQ(got[2].Button, 4);
  EXPECT_EQ(got[3].Kind, Release);
  EXPECT_EQ(got[3].Button, 4);

  // Key events go to the window with the input focus, so the panel must have it before the first
  // key.
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_PARENT, win->Native()->XID(), XCB_CURRENT_TIME);
  idle();
  key('q');
  got = events();
  ASSERT_EQ(got.size(), 1u) << "key releases are not reported without physicalKeys";
  EXPECT_EQ(got[0].Kind, KeyDown);
  EXPECT_EQ(got[0].Key, uint64_t{'q'});
  // Without physicalKeys a KeyDown leaves the keycode at 0; the KeyUp checked below carries the
  // real one.
  EXPECT_EQ(got[0].Keycode, 0u);

  win->physicalKeys = true;
  key('q');
  got = events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Kind, KeyUp);
  EXPECT_EQ(got[1].Keycode, host->KeycodeFor('q'));
}

TEST_F(PanelTest, DrawPresentsWholeFramesOnly) {
  std::vector<uint8_t> frame(339 * 229 * 4);
  // Bytes are in the order R, G, B, A, so the pixel reads back as px(200, 10, 20).
  for (size_t i = 0; i < frame.size(); i += 4) frame[i] = 200, frame[i + 1] = 10, frame[i + 2] = 20, frame[i + 3] = 255;
  // One byte short of 339 * 229 * 4 = 310524.
  win->Draw(std::span(frame).first(frame.size() - 1));
  settle();
  EXPECT_EQ(host->Pixel(win->Native()->XID(), 5, 5) & 0xFFFFFF, 0u) << "a short frame is ignored";
  win->Draw(frame);
  settle();
  EXPECT_EQ(host->Pixel(win->Native()->XID(), 5, 5) & 0xFFFFFF, px(200, 10, 20));
  EXPECT_TRUE(win->Resize(100, 50));
  EXPECT_EQ(win->Width(), 100);
  // A refused size leaves the previous one in place, as the width of 100 shows.
  EXPECT_FALSE(win->Resize(0, 50));
  EXPECT_EQ(win->Width(), 100);
}

TEST_F(PanelTest, DestroyedParentQueuesDestroy) {
  // The server destroys the panel's window along with its parent, without the panel asking for it.
  host->Destroy(parent);
  const std::vector<int> k = kinds();
  ASSERT_FALSE(k.empty());
  EXPECT_EQ(k.back(), Destroy);
  EXPECT_FALSE(win->Alive());
}

TEST_F(PanelTest, MenuOpensAtThePointerWithItsSize) {
  openMenu();
  auto* g = xcb_get_geometry_reply(host->Conn(), xcb_get_geometry(host->Conn(), win->MenuPopup()->XID()), nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 100);
  EXPECT_EQ(g->y, 100);
  EXPECT_EQ(g->width, 73);
  // Four rows of 17 plus 6 for the edges: 68 + 6 = 74.
  EXPECT_EQ(g->height, 74);
  free(g);

  // Border, background, the check mark of item 1 and item texts.
  EXPECT_EQ(popupPixel(0, 30), px(166, 166, 166));
  EXPECT_EQ(popupPixel(72, 30), px(166, 166, 166));
  EXPECT_EQ(popupPixel(30, 0), px(166, 166, 166));
  EXPECT_EQ(popupPixel(30, 73), px(166, 166, 166));
  EXPECT_EQ(popupPixel(1, 1), px(255, 255, 255));
  // Item 1 starts at y 20. The white points next to the black ones pin the shape of the mark, not
  // just its presence.
  const int top = rowTop(1, 0);
  for (auto [x, y, black] : {std::tuple{9, top + 7, true}, {10, top + 10, true}, {8, top + 8, true},
                             {11, top + 9, true}, {8, top + 7, false}, {11, top + 10, false}, {9, top + 6, false}})
    EXPECT_EQ(popupPixel(x, y), black ? 0u : px(255, 255, 255)) << x << "," << y;
  for (int i = 0; i < 4; ++i) {
    const uint8_t g8 = static_cast<uint8_t>(40 + i);
    // The text image starts at popup column 19, so its block at x 2..5 shows at 21..24 and column
    // 25 is white again.
    EXPECT_EQ(popupPixel(19 + 2, rowTop(i, 0) + 4), px(g8, g8, g8)) << "item " << i;
    EXPECT_EQ(popupPixel(19 + 6, rowTop(i, 0) + 4), px(255, 255, 255)) << "item " << i;
  }
}

TEST_F(PanelTest, HoverHighlightsWithExactPixels) {
  openMenu(-1);
  host->MovePointer(100 + 30, 100 + rowTop(2, 0) + 5);
  idle();
  const int top = rowTop(2, 0);
  const uint32_t hl = px(213, 230, 246);
  EXPECT_EQ(popupPixel(2, top), hl);
  EXPECT_EQ(popupPixel(70, top + 16), hl);  // x 2..width - 3 inclusive
  EXPECT_EQ(popupPixel(1, top), px(255, 255, 255));
  EXPECT_EQ(popupPixel(71, top), px(255, 255, 255));
  EXPECT_EQ(popupPixel(30, top - 1), px(255, 255, 255));
  EXPECT_EQ(popupPixel(30, top + 17), px(255, 255, 255));
  // Text of the highlighted item is scaled per channel, truncating.
  const int g = 42;
  // For g = 42 this is (35, 37, 40). Rounding to nearest would give (35, 38, 41), so the test
  // tells the two apart.
  EXPECT_EQ(popupPixel(21, top + 4), px(g * 213 / 255, g * 230 / 255, g * 246 / 255));
  EXPECT_EQ(popupPixel(21, rowTop(1, 0) + 4), px(41, 41, 41));

  // Moving onto the border removes the highlight.
  host->MovePointer(100, 100 + top + 5);
  idle();
  EXPECT_EQ(popupPixel(2, top), px(255, 255, 255));
}

TEST_F(PanelTest, SeparatorIsDrawnAndOneAboveTheCountIsNone) {
  openMenu(-1, 73, 2);
  auto* g = xcb_get_geometry_reply(host->Conn(), xcb_get_geometry(host->Conn(), win->MenuPopup()->XID()), nullptr);
  ASSERT_TRUE(g);
  // 83 rows, 9 more than without a separator. The line lies at y 41, the middle of the gap 37..45,
  // and spans x 4..68.
  EXPECT_EQ(g->height, 4 * 17 + 15);
  free(g);
  EXPECT_EQ(popupPixel(4, 2 * 17 + 7), px(166, 166, 166));
  EXPECT_EQ(popupPixel(68, 2 * 17 + 7), px(166, 166, 166));
  EXPECT_EQ(popupPixel(3, 2 * 17 + 7), px(255, 255, 255));
  EXPECT_EQ(popupPixel(69, 2 * 17 + 7), px(255, 255, 255));
  EXPECT_EQ(popupPixel(21, rowTop(2, 2) + 4), px(42, 42, 42));

  win->CloseMenu();
  // 5 is beyond the 4 items, so the height falls back to that of a menu with no separator.
  openMenu(-1, 73, 5);
  g = xcb_get_geometry_reply(host->Conn(), xcb_get_geometry(host->Conn(), win->MenuPopup()->XID()), nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->height, 74);
  free(g);
}

TEST_F(PanelTest, InvalidMenusDoNotOpen) {
  host->MovePointer(100, 100);
  idle();
  struct Case {
    int count, width;
    long delta;  // image length change
  };
  // In turn: one item too many, one column too wide, no column left for text, no items, images one
  // byte short and images one pixel too long.
  for (Case c : {Case{22, 73, 0}, Case{4, 166, 0}, Case{4, 21, 0}, Case{0, 73, 0}, Case{4, 73, -1}, Case{4, 73, 3}}) {
    std::vector<std::string> items(c.count, "x");
    std::vector<uint8_t> rgb(
        static_cast<size_t>(std::max(0L, long(c.count) * 17 * 3 * std::max(0, c.width - 21) + c.delta)), 255);
    win->OpenMenu("Thrumbo Type", c.width, 0, rgb, 0, items);
    EXPECT_FALSE(win->MenuOpen()) << c.count << " items, width " << c.width << ", delta " << c.delta;
  }
  std::vector<std::string> items(21, "x");
  win->OpenMenu("Thrumbo Type", 165, 0, std::vector<uint8_t>(21 * 17 * 3 * 144, 255), 0, items);
  EXPECT_TRUE(win->MenuOpen()) << "21 items of width 165 is the largest menu";
}

TEST_F(PanelTest, ChoosesOnButtonReleaseAfterThePopupClosed) {
  openMenu();
  host->MovePointer(100 + 30, 100 + rowTop(2, 0) + 8);
  host->Button(1, true);
  idle();
  EXPECT_TRUE(win->MenuOpen());
  host->Button(1, false);
  host->Sync();
  Event e;
  bool sawChoice = false;
  // Next() is called directly rather than through events(), because MenuOpen() has to be asked at
  // the moment the Choice comes out, not after the queue is empty.
  for (int i = 0; i < 100 && win->Next(e); ++i)
    if (e.Kind == Choice) {
      sawChoice = true;
      EXPECT_EQ(e.Button, 2);
      EXPECT_FALSE(win->MenuOpen()) << "the menu closes before its Choice is queued";
    }
  EXPECT_TRUE(sawChoice);
  // The popup's window is gone from the server and its grab released.
  auto* gr = xcb_grab_pointer_reply(host->Conn(),
                                    xcb_grab_pointer(host->Conn(), 0, host->Root(), 0, XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME),
                                    nullptr);
  ASSERT_TRUE(gr);
  // The server grants this grab only when no other client holds the pointer.
  EXPECT_EQ(gr->status, XCB_GRAB_STATUS_SUCCESS);
  free(gr);
}

TEST_F(PanelTest, ReleaseWithoutPressAndBorderClicksChooseNothing) {
  // The editor opens the menu on a press: the release of that click reaches
  // the popup, over an item, without a press in the menu.
  host->MovePointer(100, 100);
  host->Button(3, true);
  openMenu();
  host->MovePointer(100 + 30, 100 + rowTop(1, 0) + 8);
  host->Button(3, false);
  EXPECT_TRUE(choices().empty());
  EXPECT_TRUE(win->MenuOpen());
  // Pressing on the border column x = 0 closes the menu with no choice.
  host->MovePointer(100, 100 + rowTop(1, 0) + 8);
  host->Button(1, true);
  host->Button(1, false);
  EXPECT_TRUE(choices().empty());
  EXPECT_FALSE(win->MenuOpen());

  // Outside the popup altogether: closed too.
  openMenu();
  // The popup covers 100..172 by 100..173, and the panel ends at 339 by 229, so this click lies
  // outside both.
  host->MovePointer(400, 400);
  host->Button(1, true);
  host->Button(1, false);
  EXPECT_TRUE(choices().empty());
  EXPECT_FALSE(win->MenuOpen());
}

TEST_F(PanelTest, KeysMoveTheHighlightAndChoose) {
  struct Case {
    std::vector<uint32_t> keys;
    std::vector<int> want;  // choices; empty: closed without one
  };
  // Up twice goes from none to 3 to 2, and Return chooses 2. An accelerator chooses at once and
  // overrides the highlight: Down marks item 0, yet 'i' gives 2.
  const Case cases[] = {
      {{XK_Up, XK_Return}, {3}},                  // Up from none: the last
      {{XK_Up, XK_Up, XK_Return}, {2}},
      {{XK_Down, XK_Return}, {0}},
      {{XK_End, XK_Down, XK_Return}, {0}},        // Down from the last wraps
      {{XK_Home, XK_Up, XK_Return}, {3}},         // Up from the first: the last
      {{XK_Home, XK_Down, XK_Down, XK_Return}, {2}},
      {{XK_Return}, {}},                          // nothing highlighted: just closes
      {{XK_Down, XK_Escape}, {}},
      {{'k'}, {3}},                               // accelerators
      {{'v'}, {1}},
      {{XK_Down, 'i'}, {2}},
  };
  for (const Case& c : cases) {
    // The pointer rests on the popup's corner, which belongs to no item, so each case starts
    // without a highlight from the mouse.
    openMenu(-1);
    for (uint32_t k : c.keys) key(k);
    // choices() has to come before MenuOpen(): it drains the queue that holds the keys just sent.
    EXPECT_EQ(choices(), c.want) << "keys starting " << c.keys[0];
    EXPECT_FALSE(win->MenuOpen());
  }
  // A key that is no accelerator leaves the menu open.
  openMenu(-1);
  key('z');
  EXPECT_TRUE(choices().empty());
  EXPECT_TRUE(win->MenuOpen());
  // The highlight drawn by Down is the keyboard's: item 0.
  key(XK_Down);
  idle();
  EXPECT_EQ(popupPixel(2, rowTop(0, 0)), px(213, 230, 246));
}

TEST_F(PanelTest, ReopeningReplacesTheMenuAndCloseEndsEverything) {
  openMenu();
  const uint32_t first = win->MenuPopup()->XID();
  // Opened again without CloseMenu(), so OpenMenu() itself has to remove the first popup.
  openMenu(0);
  EXPECT_NE(win->MenuPopup()->XID(), first);
  // The reply is null when the window no longer exists, and free() accepts null.
  auto* a = xcb_get_window_attributes_reply(host->Conn(), xcb_get_window_attributes(host->Conn(), first), nullptr);
  EXPECT_EQ(a, nullptr) << "the first popup was destroyed";
  free(a);
  // Kept across Close() so that the popup's state can still be asked afterwards.
  auto popup = win->MenuPopup();
  win->Close();
  EXPECT_TRUE(popup->Closed());
  EXPECT_FALSE(win->MenuOpen());
  Event e;
  EXPECT_FALSE(win->Next(e));
  EXPECT_FALSE(win->Alive());
}

}  // namespace
