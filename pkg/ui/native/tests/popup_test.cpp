// Popups, pointer capture and the 16-bit conversion path on a real server.
#include <xcb/xcb.h>

#include <cstring>

#include "pkg/ui/native/tests/fixture.h"

namespace nativetest {
namespace {

// The defaults double as the answer for a window that does not exist. Tests read w == 0 as
// destroyed, which works because an X window is at least one pixel wide.
struct Geometry {
  int x = -1, y = -1, w = 0, h = 0;
  bool overrideRedirect = false, viewable = false;
};

// Asks over the host's connection, so the answer is the server's view and not the editor's own
// record. The null error argument makes xcb discard a BadWindow error and return no reply.
Geometry geometry(testx11::Host& host, uint32_t win) {
  Geometry g;
  auto* r = xcb_get_geometry_reply(host.Conn(), xcb_get_geometry(host.Conn(), win), nullptr);
  if (!r) return g;
  g = {r->x, r->y, r->width, r->height};
  free(r);
  auto* a = xcb_get_window_attributes_reply(host.Conn(), xcb_get_window_attributes(host.Conn(), win), nullptr);
  if (a) {
    g.overrideRedirect = a->override_redirect;
    // Viewable is stricter than mapped: every ancestor must be mapped too.
    g.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // free accepts null, so this also covers a window that vanished between the two requests.
  free(a);
  return g;
}

// Counts top-level windows, to show that a failed open leaves none behind; -1 means no reply.
int rootChildren(testx11::Host& host) {
  auto* r = xcb_query_tree_reply(host.Conn(), xcb_query_tree(host.Conn(), host.Root()), nullptr);
  const int n = r ? r->children_len : -1;
  free(r);
  return n;
}

// Probes whether another client holds the pointer. On success the host itself holds the grab, so a
// caller that goes on to open popups has to ungrab first. 255 stands for no reply and matches no
// grab status.
uint8_t hostGrab(testx11::Host& host) {
  auto* r = xcb_grab_pointer_reply(host.Conn(),
                                   xcb_grab_pointer(host.Conn(), 0, host.Root(), 0, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME),
                                   nullptr);
  const uint8_t s = r ? r->status : 255;
  free(r);
  return s;
}

using NativePopupTest = X11Test;

TEST_F(NativePopupTest, OpensOnTheRootGrabbingInputAndIsClampedToTheScreen) {
  const uint32_t parent = host->CreateParent(400, 300, testx11::Host::kDefaultMask, 200, 150);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  struct Case {
    const char* name;
    bool atPointer;
    int px, py;      // pointer (root) or point (owner window)
    int wantX, wantY;
  };
  // The expected values assume a 1024 x 768 screen and a 73 x 74 popup: a pointer at x 1014 would
  // end at 1087, so x is pulled back to 951. Points are relative to the owner at root (200, 150):
  // (-400, -300) becomes (-200, -150) and is clamped to 0, while (-199, 5) becomes (1, 155) and
  // stays.
  const Case cases[] = {
      {"at the pointer", true, 300, 200, 300, 200},
      {"pointer 10 px from the right edge", true, 1014, 200, 1024 - 73, 200},
      {"pointer near the bottom right", true, 1020, 760, 1024 - 73, 768 - 74},
      {"point translated to the root", false, 10, 20, 210, 170},
      {"point left of and above the screen", false, -400, -300, 0, 0},
      {"point at root x 1 stays", false, -199, 5, 1, 155},
  };
  for (const Case& c : cases) {
    if (c.atPointer) host->MovePointer(c.px, c.py);
    auto p = w->OpenPopup({.At = {double(c.px), double(c.py)},
                           .AtPointer = c.atPointer,
                           .Size = {73, 74},
                           .Title = "Thrumbo Type",
                           .Handler = [](Window&, const Event&) { return true; }});
    ASSERT_TRUE(p.has_value()) << c.name << ": " << p.error().Text();
    const Geometry g = geometry(*host, (*p)->XID());
    EXPECT_EQ(g.x, c.wantX) << c.name;
    EXPECT_EQ(g.y, c.wantY) << c.name;
    EXPECT_EQ(g.w, 73);
    EXPECT_EQ(g.h, 74);
    EXPECT_TRUE(g.overrideRedirect);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ((*p)->Owner(), w);
    // The host's own attempt being refused is the evidence that the popup holds the pointer.
    EXPECT_EQ(hostGrab(*host), XCB_GRAB_STATUS_ALREADY_GRABBED) << c.name;
    // Kept before Close, because the server is asked about this id afterwards.
    const uint32_t id = (*p)->XID();
    (*p)->Close();
    EXPECT_EQ(geometry(*host, id).w, 0) << "closing destroys the popup";
    EXPECT_EQ(hostGrab(*host), XCB_GRAB_STATUS_SUCCESS) << "closing releases the grabs";
    // The successful probe left the pointer with the host. Without this the next case's popup
    // could not grab, and the sync makes sure the server has handled the release before a request
    // arrives on the editor's connection.
    xcb_ungrab_pointer(host->Conn(), XCB_CURRENT_TIME);
    host->Sync();
  }
}

TEST_F(NativePopupTest, ArgumentsAndARefusedGrab) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->OpenPopup({.Size = {0, 10}}).error().Text(), "native: invalid popup size");
  EXPECT_EQ(w->OpenPopup({.Size = {10, -1}}).error().Text(), "native: invalid popup size");

  const int before = rootChildren(*host);
  // The host takes the pointer first, so the popup's grab has to fail after its arguments were
  // accepted.
  ASSERT_EQ(hostGrab(*host), XCB_GRAB_STATUS_SUCCESS);
  auto p = w->OpenPopup({.AtPointer = true, .Size = {73, 74}});
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Text(), "native: popup could not grab input");
  EXPECT_EQ(rootChildren(*host), before) << "no popup window remains";
  xcb_ungrab_pointer(host->Conn(), XCB_CURRENT_TIME);
  host->Sync();

  // A closed owner gives ErrClosed, even though the size is valid and the pointer is free again.
  w->Close();
  auto closed = w->OpenPopup({.Size = {10, 10}});
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().Is(ErrClosed));
}

TEST_F(NativePopupTest, OpensOnADepth32Parent) {
  const uint32_t parent = host->CreateParent(400, 300, testx11::Host::kDefaultMask, 0, 0, 32);
  ASSERT_NE(parent, 0u) << "the server has no 32-bit TrueColor visual";
  auto w = open(parent, 60, 40);
  ASSERT_TRUE(w);
  std::vector<uint8_t> red(60 * 40 * 4);
  // Bytes are in RGBA order: only red and alpha are set, which reads back as 0xFFFF0000 with alpha
  // on top.
  for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
  ASSERT_TRUE(w->Present({red, 60, 40, 240}).has_value());
  settle(*w);
  EXPECT_EQ(host->Pixel(w->XID(), 3, 3), 0xFFFF0000u) << "depth 32: opaque alpha bits set";

  auto p = w->OpenPopup({.AtPointer = true, .Size = {30, 20}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  // The same buffer serves the smaller popup: the stride stays 240 bytes, so 30 x 20 pixels are
  // taken from the top left of the 60-pixel rows.
  ASSERT_TRUE((*p)->Present({red, 30, 20, 240}).has_value());
  settle(**p);
  EXPECT_EQ(host->Pixel((*p)->XID(), 3, 3), 0xFFFF0000u);
  (*p)->Close();
  drain(*w);
  EXPECT_TRUE(w->Alive());
}

TEST_F(NativePopupTest, PopupEventsReachTheirHandlerAndClosingInsideItIsSafe) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  host->MovePointer(300, 200);
  std::vector<int> seen;
  // Watches the popup without keeping it alive. The shared pointer from OpenPopup ends with the
  // block below, so from then on only the owner can hold it.
  std::weak_ptr<Window> self;
  {
    auto p = w->OpenPopup({.AtPointer = true,
                           .Size = {50, 50},
                           .Handler = [&](Window& pw, const Event& e) {
                             seen.push_back(e.Kind);
                             if (e.Kind == EventPointerDown) pw.Close();  // and keep using pw below
                             return pw.Closed();
                           }});
    ASSERT_TRUE(p.has_value());
    self = *p;
  }
  EXPECT_FALSE(self.expired()) << "the owner keeps its open popup";
  host->MovePointer(310, 210);
  host->Button(1, true);
  host->Button(1, false);
  // Sent after the click that closes the popup, so it would show up in seen if a closed popup
  // still got events.
  host->MovePointer(320, 220);
  // Draining the owner also delivers the popup's events; the popup is never pumped itself.
  drain(*w);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), EventPointerDown) << "nothing reaches a closed popup";
  EXPECT_TRUE(self.expired()) << "freed once its handler returned";
  EXPECT_TRUE(ofKind(EventPointerDown).empty()) << "the grab sent the click to the popup, not the owner";
  EXPECT_TRUE(w->Alive());
  EXPECT_EQ(hostGrab(*host), XCB_GRAB_STATUS_SUCCESS);
}

TEST_F(NativePopupTest, ClosingTheOwnerClosesItsPopups) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  auto a = w->OpenPopup({.At = {0, 0}, .Size = {20, 20}});
  ASSERT_TRUE(a.has_value());
  const uint32_t id = (*a)->XID();
  w->Close();
  // The handle a keeps the object alive past its owner, so its methods can still be called and
  // must report the closed state.
  EXPECT_TRUE((*a)->Closed());
  EXPECT_EQ(geometry(*host, id).w, 0);
  EXPECT_FALSE((*a)->Pump());
}

TEST_F(NativePopupTest, ADrawableErrorMarksThePopupDead) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  auto p = w->OpenPopup({.AtPointer = true, .Size = {20, 10}});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  std::vector<uint8_t> pix(20 * 10 * 4, 200);
  const pixfmt::Image im{pix, 20, 10, 80};
  // Popups select no structure events: only the error of the next put
  // tells that another client destroyed this one.
  host->Destroy((*p)->XID());
  ASSERT_TRUE((*p)->Present(im).has_value()) << "puts are sent without waiting";
  // The server's error for the first put arrives while the owner drains, and it is this that makes
  // the next Present fail.
  drain(*w);
  auto r = (*p)->Present(im);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrParentGone));
  EXPECT_EQ((*p)->XID(), 0u);
  EXPECT_TRUE(w->Alive()) << "the owner is not affected";
  (*p)->Close();
  // The owner is 200 x 100 and takes the 20 x 10 image all the same: image and window sizes need
  // not match.
  EXPECT_TRUE(w->Present(im).has_value());
}

TEST_F(NativePopupTest, LostPointerGrabIsReported) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 200, 100);
  ASSERT_TRUE(w);
  host->MovePointer(20, 20);
  host->Button(1, true);
  drain(*w);
  // Captured while button 1 is down. The loss is later recognised by motion arriving without that
  // button.
  ASSERT_TRUE(w->Capture());
  take();
  // The host hides the editor: the server ends the grab of an unviewable
  // window. Back on screen, motion without the captured button tells.
  xcb_unmap_window(host->Conn(), w->XID());
  // Released while the editor is unmapped, so the editor never sees this release and cannot take
  // it for the normal end of the capture.
  host->Button(1, false);
  xcb_map_window(host->Conn(), w->XID());
  drain(*w);
  EXPECT_TRUE(ofKind(EventCaptureLost).empty());
  host->MovePointer(30, 30);
  drain(*w);
  EXPECT_EQ(ofKind(EventCaptureLost).size(), 1u);
  take();
  host->MovePointer(35, 35);
  drain(*w);
  EXPECT_TRUE(ofKind(EventCaptureLost).empty()) << "reported once";
  // Dragged outside the window when the grab goes: the server's Ungrab
  // crossing tells at once, before any motion.
  host->Button(1, true);
  drain(*w);
  ASSERT_TRUE(w->Capture());
  // The pointer leaves the window with the capture active, which is what makes the server send a
  // crossing event when the grab ends.
  host->MovePointer(300, 250);
  drain(*w);
  take();
  xcb_unmap_window(host->Conn(), w->XID());
  drain(*w);
  EXPECT_EQ(ofKind(EventCaptureLost).size(), 1u);
  host->Button(1, false);
  xcb_map_window(host->Conn(), w->XID());
  host->MovePointer(35, 35);
  drain(*w);
  // Our own release reports nothing, with the same Ungrab crossing.
  host->Button(1, true);
  drain(*w);
  ASSERT_TRUE(w->Capture());
  host->MovePointer(300, 250);
  drain(*w);
  take();
  // Released before the button goes up, so the crossing comes from the editor's own ungrab. It
  // must give one leave event and no loss.
  w->ReleaseCapture();
  host->Button(1, false);
  drain(*w);
  EXPECT_EQ(ofKind(EventPointerLeave).size(), 1u);
  EXPECT_TRUE(ofKind(EventCaptureLost).empty());
}

class Native16BitTest : public X11Test {
 protected:
  // A 16-bit screen has no 8-bit channels, so presenting cannot use the direct 32-bit layout.
  testx11::XvfbOptions serverOptions() const override { return {.depth = 16}; }
};

TEST_F(Native16BitTest, PresentedPixelsReadBackExactlyOnTheGeneralPath) {
  const uint32_t parent = host->CreateParent(400, 300);
  auto w = open(parent, 64, 32);
  ASSERT_TRUE(w);
  std::vector<uint8_t> pix(64 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &pix[(y * 64 + x) * 4];
      // The factors keep every channel within a byte, so nothing wraps: x * 4 ends at 252, y * 8
      // at 248, and 255 - x * 3 stops at 66.
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 8), p[2] = uint8_t(255 - x * 3), p[3] = 255;
    }
  ASSERT_TRUE(w->Present({pix, 64, 32, 256}).has_value());
  settle(*w);
  const pixfmt::Visual v565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};
  const auto img = host->GetImage(w->XID(), 0, 0, 64, 32);
  // A row is 64 * 2 = 128 bytes, already a multiple of four, so the image has no row padding and
  // can be indexed directly.
  ASSERT_EQ(img.size(), 64u * 32 * 2);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = &pix[(y * 64 + x) * 4];
      // The low byte comes first in the returned image.
      const uint32_t got = img[(y * 64 + x) * 2] | uint32_t{img[(y * 64 + x) * 2 + 1]} << 8;
      ASSERT_EQ(got, v565.Pixel(p[0], p[1], p[2])) << x << "," << y;
    }
  // A fixed value guards against Pixel being wrong on both sides of the comparison above: 255
  // fills the five red bits (0xF800), and 128 becomes 32 of 63 in green, 32 << 5 = 0x400.
  EXPECT_EQ(v565.Pixel(255, 128, 0), 0xFC00u);
}

}  // namespace
}  // namespace nativetest
