// Key events through a real server: keysyms from its keymap, forwarding of
// unused keys to a host window that selects them, echo suppression,
// auto-repeat, popups, and no key left down in the host.
#include <xcb/xcb.h>

#include <cstring>

#include "pkg/ui/native/tests/fixture.h"

namespace nativetest {
namespace {

constexpr uint32_t XK_Caps_Lock = 0xFFE5, XK_Num_Lock = 0xFF7F, XK_Shift_L = 0xFFE1, XK_Control_L = 0xFFE3,
                   XK_KP_End = 0xFF9C, XK_KP_1 = 0xFFB1;

struct HostKey {
  bool press;
  uint8_t code;
  uint32_t time;
  uint32_t event, child;
};

class NativeKeysTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    parent = host->CreateParent(400, 300);
    w = open(parent, 200, 100);
    ASSERT_TRUE(w);
    xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_PARENT, w->XID(), XCB_CURRENT_TIME);
    drain(*w);
    hostKeys();
    take();
  }

  // Keys the editor sent to the host's window since the last call (keys the
  // host's window gets from the server while it has the focus are not).
  std::vector<HostKey> hostKeys() {
    std::vector<HostKey> out;
    for (auto& ev : host->DrainEvents()) {
      const uint8_t t = ev->response_type & 0x7f;
      if ((t != XCB_KEY_PRESS && t != XCB_KEY_RELEASE) || !(ev->response_type & 0x80)) continue;
      const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
      out.push_back({t == XCB_KEY_PRESS, k->detail, k->time, k->event, k->child});
    }
    return out;
  }
  void tap(uint32_t keysym) {
    const uint8_t code = host->KeycodeFor(keysym);
    ASSERT_NE(code, 0);
    host->Key(code, true);
    host->Key(code, false);
  }
  // A key event sent by the host straight to `target`, as a host forwarding
  // keys or the server's auto-repeat would deliver it.
  void sendKey(uint32_t target, bool press, uint8_t code, uint32_t time) {
    xcb_key_press_event_t k{};
    k.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    k.detail = code;
    k.time = time;
    k.root = host->Root();
    k.event = target;
    k.same_screen = 1;
    char buf[32] = {};
    std::memcpy(buf, &k, sizeof k);
    xcb_send_event(host->Conn(), 0, target, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, buf);
  }
  std::vector<Event> keyEvents() {
    std::vector<Event> out;
    for (const Event& e : take())
      if (e.Kind == EventKeyDown || e.Kind == EventKeyUp) out.push_back(e);
    return out;
  }

  uint32_t parent = 0;
  std::shared_ptr<Window> w;
};

TEST_F(NativeKeysTest, UnusedKeysGoToTheHostOnceAndTheirEchoesAreDropped) {
  used = false;
  const uint8_t a = host->KeycodeFor('a');
  tap('a');
  drain(*w);
  const auto got = keyEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Kind, EventKeyDown);
  EXPECT_EQ(got[0].RawKey, uint32_t{'a'});
  EXPECT_EQ(got[0].Rune, uint32_t{'a'});
  EXPECT_EQ(got[0].x11Keycode, a);
  EXPECT_EQ(got[1].Kind, EventKeyUp);

  const auto fwd = hostKeys();
  ASSERT_EQ(fwd.size(), 2u);
  EXPECT_TRUE(fwd[0].press);
  EXPECT_FALSE(fwd[1].press);
  for (const HostKey& k : fwd) {
    EXPECT_EQ(k.code, a);
    EXPECT_EQ(k.event, parent);
    EXPECT_EQ(k.child, w->XID());
  }

  // The host hands both back to the editor: they are its own and dropped.
  for (const HostKey& k : fwd) sendKey(w->XID(), k.press, k.code, k.time);
  drain(*w);
  EXPECT_TRUE(keyEvents().empty());
  EXPECT_TRUE(hostKeys().empty());
  // A copy that comes back a second time is a new key.
  sendKey(w->XID(), true, a, fwd[0].time);
  drain(*w);
  EXPECT_EQ(keyEvents().size(), 1u);
}

TEST_F(NativeKeysTest, UsedKeysStayAndControlSuppressesTheCharacter) {
  used = true;
  tap('b');
  drain(*w);
  EXPECT_EQ(keyEvents().size(), 2u);
  EXPECT_TRUE(hostKeys().empty());

  const uint8_t ctrl = host->KeycodeFor(XK_Control_L);
  host->Key(ctrl, true);
  tap('b');
  host->Key(ctrl, false);
  drain(*w);
  const auto got = keyEvents();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].RawKey, uint32_t{'b'});
  EXPECT_EQ(got[1].Rune, 0u);
  EXPECT_EQ(got[1].Mods, ModControl);
}

TEST_F(NativeKeysTest, LockColumnsComeFromTheServersKeymap) {
  auto lastDown = [&]() {
    drain(*w);
    Event last;
    for (const Event& e : keyEvents())
      if (e.Kind == EventKeyDown) last = e;
    return last;
  };
  tap(XK_Caps_Lock);
  tap('a');
  Event e = lastDown();
  EXPECT_EQ(e.RawKey, uint32_t{'A'});
  EXPECT_EQ(e.Rune, uint32_t{'A'});
  EXPECT_TRUE(e.Mods & ModCapsLock);
  const uint8_t shift = host->KeycodeFor(XK_Shift_L);
  host->Key(shift, true);
  tap('a');
  host->Key(shift, false);
  EXPECT_EQ(lastDown().RawKey, uint32_t{'A'}) << "Shift with Caps Lock stays upper case";
  tap(XK_Caps_Lock);

  tap(XK_Num_Lock);
  tap(XK_KP_End);
  e = lastDown();
  EXPECT_EQ(e.RawKey, XK_KP_1);
  EXPECT_EQ(e.Rune, uint32_t{'1'});
  host->Key(shift, true);
  tap(XK_KP_End);
  host->Key(shift, false);
  EXPECT_EQ(lastDown().RawKey, XK_KP_End);
  EXPECT_EQ(lastDown().Key, KeyNone);
  tap(XK_Num_Lock);
  tap(XK_KP_End);
  e = lastDown();
  EXPECT_EQ(e.RawKey, XK_KP_End);
  EXPECT_EQ(e.Key, KeyEnd);
}

TEST_F(NativeKeysTest, AutoRepeatSendsEachPressAndOneReleaseToTheSameTarget) {
  used = false;
  const uint8_t a = host->KeycodeFor('a');
  // The server's auto-repeat: release and press pairs with equal times.
  sendKey(w->XID(), true, a, 1000);
  sendKey(w->XID(), false, a, 1100);
  sendKey(w->XID(), true, a, 1100);
  sendKey(w->XID(), false, a, 1200);
  sendKey(w->XID(), true, a, 1200);
  sendKey(w->XID(), false, a, 1300);
  drain(*w);
  const auto got = keyEvents();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_FALSE(got[0].Repeat);
  EXPECT_TRUE(got[2].Repeat);
  EXPECT_TRUE(got[4].Repeat);

  const auto fwd = hostKeys();
  ASSERT_EQ(fwd.size(), 4u);
  const uint32_t times[] = {1000, 1100, 1200, 1300};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fwd[i].press, i < 3) << i;
    EXPECT_EQ(fwd[i].time, times[i]) << i;
    EXPECT_EQ(fwd[i].event, parent) << i;
  }
}

TEST_F(NativeKeysTest, PopupKeysAreNotForwardedButAHeldKeysReleaseIs) {
  used = false;
  const uint8_t a = host->KeycodeFor('a');
  host->Key(a, true);
  drain(*w);
  ASSERT_EQ(hostKeys().size(), 1u);

  std::vector<Event> popupEvents;
  auto p = w->OpenPopup({.AtPointer = true,
                         .Size = {50, 50},
                         .Handler = [&](Window&, const Event& e) {
                           popupEvents.push_back(e);
                           return false;
                         }});
  ASSERT_TRUE(p.has_value()) << p.error().Text();
  host->Key(a, false);
  tap('b');
  drain(*w);
  int popupKeys = 0;
  for (const Event& e : popupEvents) popupKeys += e.Kind == EventKeyDown || e.Kind == EventKeyUp;
  EXPECT_EQ(popupKeys, 3) << "a's release and b's press and release reach the popup";
  const auto fwd = hostKeys();
  ASSERT_EQ(fwd.size(), 1u) << "only the release of the key the host saw go down";
  EXPECT_FALSE(fwd[0].press);
  EXPECT_EQ(fwd[0].code, a);
  (*p)->Close();
}

TEST_F(NativeKeysTest, KeysStillDownAreReleasedOnUnmapAndClose) {
  used = false;
  const uint8_t a = host->KeycodeFor('a'), b = host->KeycodeFor('b');
  host->Key(a, true);
  drain(*w);
  ASSERT_EQ(hostKeys().size(), 1u);
  xcb_unmap_window(host->Conn(), w->XID());
  drain(*w);
  EXPECT_GE(ofKind(EventFocusOut).size(), 1u);
  auto fwd = hostKeys();
  ASSERT_EQ(fwd.size(), 1u);
  EXPECT_FALSE(fwd[0].press);
  EXPECT_EQ(fwd[0].code, a);
  host->Key(a, false);

  xcb_map_window(host->Conn(), w->XID());
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_PARENT, w->XID(), XCB_CURRENT_TIME);
  drain(*w);
  host->Key(b, true);
  drain(*w);
  ASSERT_EQ(hostKeys().size(), 1u);
  w->Close();
  fwd = hostKeys();
  ASSERT_EQ(fwd.size(), 1u);
  EXPECT_FALSE(fwd[0].press);
  EXPECT_EQ(fwd[0].code, b);
  host->Key(b, false);
}

TEST_F(NativeKeysTest, AChangedKeyboardMappingIsReloaded) {
  const xcb_setup_t* setup = xcb_get_setup(host->Conn());
  auto* km = xcb_get_keyboard_mapping_reply(host->Conn(), xcb_get_keyboard_mapping(host->Conn(), setup->max_keycode, 1),
                                            nullptr);
  ASSERT_TRUE(km);
  const uint8_t per = km->keysyms_per_keycode;
  free(km);
  std::vector<uint32_t> syms(per, 0);
  syms[0] = 0x1000416;  // a Unicode keysym no default map has
  xcb_change_keyboard_mapping(host->Conn(), 1, setup->max_keycode, per, syms.data());
  host->Sync();
  drain(*w);  // MappingNotify
  sendKey(w->XID(), true, setup->max_keycode, 500);
  drain(*w);
  const auto got = keyEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].RawKey, 0x1000416u);
  EXPECT_EQ(got[0].Rune, 0x416u);
}

// The host's window that takes a forwarded key is the nearest ancestor
// selecting KeyPress; one that blocks its propagation stops the forwarding;
// with no taker up to the root the editor's own parent gets it as its
// creator's event. The copy keeps the key's state, time and root position
// and is placed in the target's coordinates.
TEST_F(NativeKeysTest, ForwardedKeysGoToTheNearestAncestorTakingThem) {
  used = false;
  enum Target { kTop, kMid, kNone };
  struct Case {
    const char* name;
    uint32_t topMask, midMask, midBlocked;
    Target target;
  };
  constexpr uint32_t keys = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  constexpr uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  const Case cases[] = {
      {"grandparent selects keys", testx11::Host::kDefaultMask, 0, 0, kTop},
      {"parent selects keys", testx11::Host::kDefaultMask, keys, 0, kMid},
      {"parent blocks key propagation", testx11::Host::kDefaultMask, 0, XCB_EVENT_MASK_KEY_PRESS, kNone},
      {"nobody selects keys", structure, 0, 0, kMid},
  };
  uint32_t time = 5000;
  for (const Case& c : cases) {
    xcb_connection_t* conn = host->Conn();
    const uint32_t top = host->CreateParent(300, 200, c.topMask, 50, 40);
    const uint32_t mid = xcb_generate_id(conn);
    const uint32_t values[] = {c.midMask, c.midBlocked};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, mid, top, 30, 20, 250, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK | XCB_CW_DONT_PROPAGATE, values);
    xcb_map_window(conn, mid);
    host->Sync();
    auto editor = open(mid, 100, 80);
    ASSERT_TRUE(editor) << c.name;
    drain(*editor);
    hostKeys();
    take();

    const uint8_t code = host->KeycodeFor('q');
    for (bool press : {true, false}) {
      xcb_key_press_event_t k{};
      k.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
      k.detail = code;
      k.time = time;
      k.root = host->Root();
      k.event = editor->XID();
      k.root_x = 91, k.root_y = 72;
      k.event_x = 11, k.event_y = 12;
      k.state = XCB_MOD_MASK_1;
      k.same_screen = 1;
      char buf[32] = {};
      std::memcpy(buf, &k, sizeof k);
      xcb_send_event(conn, 0, editor->XID(), press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, buf);
    }
    host->Sync();
    drain(*editor);
    ASSERT_EQ(keyEvents().size(), 2u) << c.name;
    editor->Alive();  // the copies it sent are processed before the host looks

    std::vector<xcb_key_press_event_t> got;
    for (auto& ev : host->DrainEvents()) {
      const uint8_t t = ev->response_type & 0x7f;
      if ((t == XCB_KEY_PRESS || t == XCB_KEY_RELEASE) && (ev->response_type & 0x80))
        got.push_back(*reinterpret_cast<const xcb_key_press_event_t*>(ev.get()));
    }
    if (c.target == kNone) {
      EXPECT_TRUE(got.empty()) << c.name;
    } else {
      ASSERT_EQ(got.size(), 2u) << c.name;
      const uint32_t target = c.target == kTop ? top : mid, child = c.target == kTop ? mid : editor->XID();
      // The editor sits at (0, 0) of mid, and mid at (30, 20) of top.
      const int dx = c.target == kTop ? 30 : 0, dy = c.target == kTop ? 20 : 0;
      for (size_t i = 0; i < 2; ++i) {
        const xcb_key_press_event_t& f = got[i];
        EXPECT_EQ(f.response_type & 0x7f, i == 0 ? XCB_KEY_PRESS : XCB_KEY_RELEASE) << c.name;
        EXPECT_EQ(f.event, target) << c.name;
        EXPECT_EQ(f.child, child) << c.name;
        EXPECT_EQ(f.detail, code) << c.name;
        EXPECT_EQ(f.time, time) << c.name;
        EXPECT_EQ(f.root, host->Root()) << c.name;
        EXPECT_EQ(f.root_x, 91) << c.name;
        EXPECT_EQ(f.root_y, 72) << c.name;
        EXPECT_EQ(f.event_x, 11 + dx) << c.name;
        EXPECT_EQ(f.event_y, 12 + dy) << c.name;
        EXPECT_EQ(f.state, XCB_MOD_MASK_1) << c.name;
        EXPECT_EQ(f.same_screen, 1) << c.name;
      }
    }
    editor->Close();
    host->Destroy(top);
    host->Sync();
    ++time;
  }
}

// The window remembers the last eight keys it sent: an older copy coming
// back is a new key, the eighth newest is still recognised and dropped.
TEST_F(NativeKeysTest, OnlyTheLastEightSentKeysAreKnownAsEchoes) {
  used = false;
  const uint8_t a = host->KeycodeFor('a');
  for (uint32_t i = 0; i < 5; ++i) {
    sendKey(w->XID(), true, a, 2000 + 2 * i);
    sendKey(w->XID(), false, a, 2001 + 2 * i);
  }
  drain(*w);
  ASSERT_EQ(keyEvents().size(), 10u);
  w->Alive();  // the copies it sent are processed before the host looks
  ASSERT_EQ(hostKeys().size(), 10u);

  // Newest first, so that nothing handed back is sent again before the
  // older copies are looked up.
  sendKey(w->XID(), false, a, 2009);
  sendKey(w->XID(), true, a, 2002);  // the eighth newest
  sendKey(w->XID(), false, a, 2001);
  sendKey(w->XID(), true, a, 2000);
  drain(*w);
  const auto got = keyEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Kind, EventKeyUp);
  EXPECT_EQ(got[1].Kind, EventKeyDown);
  w->Alive();
  const auto fwd = hostKeys();
  ASSERT_EQ(fwd.size(), 1u) << "the press taken for a new key goes to the host";
  EXPECT_TRUE(fwd[0].press);
  EXPECT_EQ(fwd[0].time, 2000u);
}

}  // namespace
}  // namespace nativetest
