// The Thrumbo editor as a host meets it: created through the built bundle,
// embedded into a parent window on a private Xvfb, ticked through the
// harness's run loop, driven with XTest and read back with GetImage. Every
// gesture is checked as the host sees it, in its component handler.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/bass/thrumbo/editor/controls.h"
#include "plugins/bass/thrumbo/editor/resources/resources.h"
#include "plugins/bass/thrumbo/editor/tests/panel_model.h"
#include "tests/support/bundle/bundle_fixture.h"
#include "tests/support/host/stderr_capture.h"
#include "tests/support/x11/xvfb.h"
#include "tools/vst3-host/host_objects.h"

namespace {

using thrumbo::thrumboRect;
using vst3host::ComponentHandler;
using vst3host::PlugFrame;
using vst3host::Ptr;
using vst3host::Ref;
using Kind = ComponentHandler::Kind;

constexpr const char* kX11 = "X11EmbedWindowID";
constexpr uint32_t kShiftL = 0xffe1, kControlL = 0xffe3;

// One editor of one instance in its own parent window.
struct editor {
  vst3host::Instance inst;
  Ref<ComponentHandler> handler = vst3host::MakeRef<ComponentHandler>();
  Ref<PlugFrame> frame = vst3host::MakeRef<PlugFrame>();
  Ptr<IPlugView> view;
  uint32_t parent = 0;
  int x = 0, y = 0;  // the parent's position on the root window

  tresult attached() { return view.vt()->attached(view.get(), reinterpret_cast<void*>(uintptr_t{parent}), kX11); }
  tresult removed() { return view.vt()->removed(view.get()); }
  ViewRect size() {
    ViewRect r{};
    EXPECT_EQ(view.vt()->getSize(view.get(), &r), kResultOk);
    return r;
  }
  std::string trace() const {
    std::string s;
    for (const auto& c : handler->Calls()) {
      if (c.kind != Kind::BeginEdit && c.kind != Kind::PerformEdit && c.kind != Kind::EndEdit) continue;
      if (!s.empty()) s += ' ';
      s += c.kind == Kind::BeginEdit ? 'B' : c.kind == Kind::PerformEdit ? 'P' : 'E';
      s += std::to_string(c.id);
    }
    return s;
  }
  std::vector<double> performed() const {
    std::vector<double> v;
    for (const auto& c : handler->Calls())
      if (c.kind == Kind::PerformEdit) v.push_back(c.value);
    return v;
  }
};

class EditorBundle : public testsupport::ThrumboBundleTest {
 protected:
  void SetUp() override {
    ThrumboBundleTest::SetUp();
    server = testx11::Xvfb::Start({});
    ASSERT_TRUE(server) << "Xvfb did not start";
    host.emplace(server->Display());
    ASSERT_TRUE(host->Ok());
  }
  void TearDown() override {
    editors.clear();
    host.reset();
    server.reset();
  }

  // A new instance with its editor view, frame and handler; not attached.
  editor& open(int px = 0, int py = 0, int width = 700, int height = 500) {
    editors.push_back(std::make_unique<editor>(editor{NewInstance(), vst3host::MakeRef<ComponentHandler>(),
                                                      vst3host::MakeRef<PlugFrame>(), {}, 0, px, py}));
    editor& e = *editors.back();
    EXPECT_EQ(e.inst.SetComponentHandler(e.handler->AsHandler()), kResultOk);
    e.view = e.inst.CreateView("editor");
    EXPECT_TRUE(e.view);
    EXPECT_EQ(e.view.vt()->setFrame(e.view.get(), e.frame->AsFrame()), kResultOk);
    e.parent = host->CreateParent(width, height, testx11::Host::kDefaultMask, px, py);
    host->Sync();
    return e;
  }
  editor& attached(int px = 0, int py = 0) {
    editor& e = open(px, py);
    EXPECT_EQ(e.attached(), kResultOk);
    waitFirstFrame(e);
    return e;
  }

  // The editor's window: the parent's only child, 0 when there is none.
  uint32_t child(const editor& e) {
    auto* tree = xcb_query_tree_reply(host->Conn(), xcb_query_tree(host->Conn(), e.parent), nullptr);
    if (tree == nullptr) return 0;
    uint32_t id = xcb_query_tree_children_length(tree) > 0 ? xcb_query_tree_children(tree)[0] : 0;
    free(tree);
    return id;
  }
  std::array<int, 2> geometry(uint32_t window) {
    auto* g = xcb_get_geometry_reply(host->Conn(), xcb_get_geometry(host->Conn(), window), nullptr);
    if (g == nullptr) return {0, 0};
    std::array<int, 2> r{g->width, g->height};
    free(g);
    return r;
  }

  // Ticks every open editor until `done`, bounded: the editor reads its own
  // connection, so input sent by the host arrives a little later.
  bool tickUntil(const std::function<bool()>& done, int limitMs = 3000) {
    host->Sync();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      for (auto& e : editors) e->frame->FireTimers();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void ticks(int n) {
    host->Sync();
    for (int i = 0; i < n; ++i) {
      for (auto& e : editors) e->frame->FireTimers();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The editor's pixels as the server has them: 0xRRGGBB, rows top first.
  std::vector<uint32_t> pixels(uint32_t window, int w, int h) {
    const std::vector<uint8_t> img = host->GetImage(window, 0, 0, w, h);
    std::vector<uint32_t> out(size_t(w) * h);
    for (size_t i = 0; i < out.size() && i * 4 + 3 < img.size(); ++i)
      out[i] = uint32_t(img[i * 4 + 2]) << 16 | uint32_t(img[i * 4 + 1]) << 8 | img[i * 4];
    return out;
  }
  static uint32_t grey(int v) { return uint32_t(v) * 0x010101u; }

  void waitFirstFrame(editor& e) {
    const auto noise = thrumbo::model::noise(339, 229);
    ASSERT_TRUE(tickUntil([&] {
      const uint32_t c = child(e);
      return c != 0 && host->Pixel(c, 2, 2) == grey(noise[2 * 339 + 2]);
    })) << "the first frame never arrived";
  }

  // The type menu: a viewable override-redirect 73 x 74 window on the root;
  // 0 when none is open.
  uint32_t menuPopup(int* px = nullptr, int* py = nullptr) {
    uint32_t popup = 0;
    auto* tree = xcb_query_tree_reply(host->Conn(), xcb_query_tree(host->Conn(), host->Root()), nullptr);
    if (tree == nullptr) return 0;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* g = xcb_get_geometry_reply(host->Conn(), xcb_get_geometry(host->Conn(), kids[i]), nullptr);
      auto* a = xcb_get_window_attributes_reply(host->Conn(), xcb_get_window_attributes(host->Conn(), kids[i]), nullptr);
      if (g && a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width == 73 &&
          g->height == 74) {
        popup = kids[i];
        if (px) *px = g->x;
        if (py) *py = g->y;
      }
      free(g);
      free(a);
    }
    free(tree);
    return popup;
  }

  void move(const editor& e, int x, int y) { host->MovePointer(e.x + x, e.y + y); }
  void click(const editor& e, int x, int y, int button) {
    move(e, x, y);
    host->Button(button, true);
    host->Button(button, false);
  }

  std::unique_ptr<testx11::Xvfb> server;
  std::optional<testx11::Host> host;
  std::vector<std::unique_ptr<editor>> editors;
};

TEST_F(EditorBundle, AttachRemoveAndAttachAgain) {
  editor& e = open();
  EXPECT_EQ(e.view.vt()->isPlatformTypeSupported(e.view.get(), kX11), kResultTrue);
  EXPECT_EQ(e.view.vt()->isPlatformTypeSupported(e.view.get(), "HWND"), kResultFalse);
  EXPECT_EQ(e.view.vt()->canResize(e.view.get()), kResultFalse);
  EXPECT_TRUE(e.view.Query<IPlugViewContentScaleSupport>());
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(e.attached(), kResultOk) << round;
    EXPECT_EQ(e.attached(), kResultFalse) << "attached twice";
    waitFirstFrame(e);
    EXPECT_EQ(geometry(child(e)), (std::array<int, 2>{339, 229}));
    auto* a = xcb_get_window_attributes_reply(host->Conn(), xcb_get_window_attributes(host->Conn(), child(e)), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->all_event_masks, 2269196u | 115u) << "the editor watches hover and keys";
    free(a);
    ASSERT_EQ(e.removed(), kResultOk);
    host->Sync();
    EXPECT_EQ(child(e), 0u) << "removal destroys the editor's window";
    EXPECT_EQ(e.frame->Timers().size(), 0u) << "and stops its timer";
  }
}

TEST_F(EditorBundle, ContentScaleSizesTheEditor) {
  struct Case {
    float scale;
    int w, h;
  };
  for (const Case& c : {Case{1, 339, 229}, Case{1.5f, 509, 344}, Case{2, 678, 458}}) {
    editor& e = open();
    auto scale = e.view.Query<IPlugViewContentScaleSupport>();
    ASSERT_TRUE(scale);
    ASSERT_EQ(scale.vt()->setContentScaleFactor(scale.get(), c.scale), kResultOk);
    // The view keeps its design size until the host grants the scaled one.
    const ViewRect before = e.size();
    EXPECT_EQ(before.right - before.left, 339) << c.scale;
    EXPECT_EQ(before.bottom - before.top, 229) << c.scale;
    ASSERT_EQ(e.attached(), kResultOk);
    if (c.scale != 1) {
      // The editor asks for its scaled size; the host grants it.
      ASSERT_EQ(e.frame->Resizes().size(), 1u);
      ViewRect granted = e.frame->Resizes()[0].rect;
      EXPECT_EQ(granted.right - granted.left, c.w);
      EXPECT_EQ(granted.bottom - granted.top, c.h);
      EXPECT_EQ(e.view.vt()->onSize(e.view.get(), &granted), kResultOk);
    } else {
      EXPECT_TRUE(e.frame->Resizes().empty());
    }
    const ViewRect r = e.size();
    EXPECT_EQ(r.right - r.left, c.w) << c.scale;
    EXPECT_EQ(r.bottom - r.top, c.h) << c.scale;
    ticks(2);
    EXPECT_EQ(geometry(child(e)), (std::array<int, 2>{c.w, c.h})) << c.scale;
    ViewRect other{0, 0, 339, 300};
    EXPECT_EQ(e.view.vt()->onSize(e.view.get(), &other), kResultFalse) << "a fixed logical size";
    ASSERT_EQ(e.removed(), kResultOk);
  }
}

// The backdrop outside every caption box and dial square, the group frames
// with their corners, the selector box outside its type name, and the strip
// dials' opaque pixels, all against models computed here and the decoded
// strip itself.
TEST_F(EditorBundle, PixelsMatchTheModelAtDesignAndDoubleSize) {
  const auto& strip = thrumbo::resources::DialStripImage();
  ASSERT_TRUE(strip) << strip.error().Text();
  for (int scale : {1, 2}) {
    editor& e = open();
    auto cs = e.view.Query<IPlugViewContentScaleSupport>();
    ASSERT_EQ(cs.vt()->setContentScaleFactor(cs.get(), float(scale)), kResultOk);
    ASSERT_EQ(e.attached(), kResultOk);
    const int w = 339 * scale, h = 229 * scale;
    if (scale != 1) {
      ViewRect granted = e.frame->Resizes().at(0).rect;
      ASSERT_EQ(e.view.vt()->onSize(e.view.get(), &granted), kResultOk);
    }
    const auto noise = thrumbo::model::noise(w, h);
    ASSERT_TRUE(tickUntil([&] { return child(e) && host->Pixel(child(e), w - 1, h - 1) == grey(noise.back()); }));
    const std::vector<uint32_t> px = pixels(child(e), w, h);

    // Design rectangles, scaled by hand: everything here doubles exactly.
    auto s = [&](thrumboRect r) { return thrumboRect{r.MinX * scale, r.MinY * scale, r.MaxX * scale, r.MaxY * scale}; };
    const thrumboRect groups[2] = {s({8, 37, 329, 121}), s({8, 133, 137, 217})};
    const thrumboRect sel = s({205, 9, 329, 31});
    // The type name is inked between the selector's dividers, inside its border.
    std::vector<thrumboRect> covered = {{sel.MinX + 14, sel.MinY + 2, sel.MaxX - 15, sel.MaxY - 2}, s({8, 8, 148, 33}),
                                        s({160, 11, 200, 29})};
    for (auto [x, y] : {std::pair{15, 45}, {77, 45}, {139, 45}, {201, 45}, {265, 45}, {77, 141}, {15, 141}})
      covered.push_back(s({x, y, x + 48, y + 48}));
    for (auto [x0, x1] : {std::pair{15, 63}, {77, 125}, {131, 195}, {201, 249}, {255, 320}})
      covered.push_back(s({x0, 91, x1, 113}));
    for (auto [x0, x1] : {std::pair{15, 63}, {69, 133}}) covered.push_back(s({x0, 187, x1, 209}));
    int checked = 0, wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool skip = false;
        for (const thrumboRect& r : covered) skip |= r.Contains(x, y);
        if (skip) continue;
        int want = noise[size_t(y) * w + x];
        for (const thrumboRect& g : groups)
          if (g.Contains(x, y)) want = thrumbo::model::groupShade(g, x, y);
        if (sel.Contains(x, y)) want = thrumbo::model::selectorShade(sel, x, y);
        ++checked;
        wrong += px[size_t(y) * w + x] != grey(want);
      }
    EXPECT_GT(checked, w * h / 2);
    EXPECT_EQ(wrong, 0) << "scale " << scale;

    if (scale == 1) {
      // Rounded corners and the selector's edges, dividers and arrows, from
      // their shade tables; the type name's ink stays between the dividers.
      struct spot {
        int x, y, shade;
      };
      for (const spot& p : {spot{8, 37, 16}, {12, 37, 150}, {328, 39, 52}, {9, 119, 28}, {327, 119, 138},
                            {205, 9, 16}, {207, 11, 144}, {326, 28, 122}, {217, 20, 212}, {314, 20, 77},
                            {316, 20, 167}, {209, 19, 122}, {212, 20, 255}, {320, 15, 99}, {324, 19, 133}})
        EXPECT_EQ(px[size_t(p.y) * w + p.x], grey(p.shade)) << p.x << "," << p.y;
      // Fresh instance: Level 30 % (frame 19), Tune 10 Hz (0), Dry Mix 10 %
      // (6), Thresh shown at its top (64), Release at zero (0).
      const int frames[6] = {0, 19, 0, 6, 64, 0};
      int opaque = 0;
      for (int id = 1; id <= 5; ++id) {
        const auto& d = thrumbo::editorDials[id];
        for (int y = 0; y < 48; ++y)
          for (int x = 0; x < 48; ++x) {
            const uint8_t* p = &strip->rgba[(size_t(y) * 3120 + frames[id] * 48 + x) * 4];
            if (p[3] != 255) continue;
            ++opaque;
            ASSERT_EQ(px[size_t(d.y + y) * w + d.x + x], uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
                << "dial " << id << " at " << x << "," << y;
          }
      }
      EXPECT_GT(opaque, 5 * 48 * 48 / 2);
    }
    ASSERT_EQ(e.removed(), kResultOk);
  }
}

TEST_F(EditorBundle, DialsFollowHostChangesAtTheNextTick) {
  const auto& strip = thrumbo::resources::DialStripImage();
  ASSERT_TRUE(strip);
  editor& e = attached();
  // 90 % is frame 58 of the strip.
  ASSERT_EQ(e.inst.SetParamNormalized(thrumbo::levelID, 0.9), kResultOk);
  auto frameShown = [&](int frame) {
    const std::vector<uint32_t> px = pixels(child(e), 63, 93);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const uint8_t* p = &strip->rgba[(size_t(y) * 3120 + frame * 48 + x) * 4];
        if (p[3] == 255 && px[size_t(45 + y) * 63 + 15 + x] != (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]))
          return false;
      }
    return true;
  };
  ASSERT_FALSE(frameShown(58));
  host->Sync();
  e.frame->FireTimers();  // exactly one tick
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!frameShown(58) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(frameShown(58)) << "the tick after the change shows it";
  EXPECT_EQ(e.trace(), "") << "a host change is not an edit";
}

TEST_F(EditorBundle, VerticalAndFineDragsAreOneGestureEach) {
  editor& e = attached();
  move(e, 39, 69);
  host->Button(1, true);
  for (int i = 1; i <= 3; ++i) move(e, 39, 69 - 4 * i);
  const uint8_t shift = host->KeycodeFor(kShiftL);
  ASSERT_NE(shift, 0);
  host->Key(shift, true);
  move(e, 39, 53);
  host->Key(shift, false);
  host->Button(1, false);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 6; })) << e.trace();
  ticks(3);
  EXPECT_EQ(e.trace(), "B1 P1 P1 P1 P1 E1");
  const auto v = e.performed();
  ASSERT_EQ(v.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], 0.31 + 0.01 * i, 1e-6) << "4 pixels up move Level one percent";
  EXPECT_NEAR(v[3], 0.331, 1e-6) << "with Shift a tenth of that";
  EXPECT_NEAR(e.inst.ParamNormalized(thrumbo::levelID), 0.331, 1e-6);
}

// During a drag with the pointer grabbed, releasing either drag button ends
// the gesture and its edit; the middle button does not. The other button is
// held from before the drag (pressed off the dials, where it starts nothing),
// as a press of it during the drag would begin a new gesture.
TEST_F(EditorBundle, EitherDragButtonsReleaseEndsTheDrag) {
  editor& e = attached();
  struct Case {
    int held, drag;
    const char* trace;
  };
  const Case cases[] = {{3, 1, "B1 P1 E1"}, {1, 3, "B1 P1 E1"}, {2, 1, "B1 P1 P1 E1"}, {2, 3, "B1 P1 P1 E1"}};
  double level = 0.3;
  for (const Case& c : cases) {
    e.handler->ClearCalls();
    ASSERT_EQ(e.inst.SetParamNormalized(thrumbo::levelID, level), kResultOk);
    move(e, 5, 120);  // on no dial
    host->Button(c.held, true);
    move(e, 39, 69);  // Level's centre
    host->Button(c.drag, true);
    move(e, c.drag == 1 ? 39 : 29, 59);  // up 10, or up and left on the arc
    host->Button(c.held, false);
    move(e, c.drag == 1 ? 39 : 49, 49);  // a drag only while it goes on
    host->Button(c.drag, false);
    ASSERT_TRUE(tickUntil([&] { return e.trace().ends_with("E1"); })) << c.held << "/" << c.drag << ": " << e.trace();
    ticks(3);
    EXPECT_EQ(e.trace(), c.trace) << "drag with " << c.drag << ", released " << c.held;
    level = e.inst.ParamNormalized(thrumbo::levelID) > 0.5 ? 0.2 : 0.8;  // the next case moves it again
  }
}

TEST_F(EditorBundle, RightDragFollowsTheArc) {
  editor& e = attached();
  move(e, 101, 69);  // Tune's centre
  host->Button(3, true);
  move(e, 101, 59);  // straight up: half the arc, 10 + 390 / 4 Hz
  move(e, 91, 79);   // lower left: the start
  host->Button(3, false);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 4; })) << e.trace();
  EXPECT_EQ(e.trace(), "B2 P2 P2 E2");
  const auto v = e.performed();
  EXPECT_NEAR(v[0], 0.25, 1e-6);
  EXPECT_EQ(v[1], 0.0);
}

TEST_F(EditorBundle, ControlClickResetsAndSelectorArrowsStep) {
  editor& e = attached();
  const uint8_t control = host->KeycodeFor(kControlL);
  ASSERT_NE(control, 0);
  host->Key(control, true);
  click(e, 39, 69, 1);  // Level back to 0
  host->Key(control, false);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 3; })) << e.trace();
  EXPECT_EQ(e.trace(), "B1 P1 E1");
  EXPECT_EQ(e.performed().at(0), 0.0);

  e.handler->ClearCalls();
  click(e, 260, 20, 1);  // the middle of the selector changes nothing
  click(e, 206, 20, 1);  // the left arrow from "Distort"
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 3; })) << e.trace();
  ticks(3);
  EXPECT_EQ(e.trace(), "B0 P0 E0");
  EXPECT_EQ(e.inst.ParamNormalized(thrumbo::typeID), 1.0) << "Key Osc.";
}

TEST_F(EditorBundle, TypeMenuChoiceIsOneEdit) {
  editor& e = attached();
  ASSERT_EQ(e.inst.SetParamNormalized(thrumbo::typeID, 1.0), kResultOk);  // Key Osc., set by the host
  ticks(2);
  click(e, 260, 20, 3);
  // The menu is an override-redirect popup at the pointer, 73 x 74.
  int px = 0, py = 0;
  uint32_t popup = 0;
  ASSERT_TRUE(tickUntil([&] { return (popup = menuPopup(&px, &py)) != 0; })) << "no menu";
  auto* name = xcb_get_property_reply(
      host->Conn(), xcb_get_property(host->Conn(), 0, popup, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16), nullptr);
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name)),
            "Thrumbo Type");
  free(name);
  // The current type carries the check mark: item i's rows start at 3 + 17 i.
  for (int item = 0; item < 4; ++item)
    EXPECT_EQ(host->Pixel(popup, 9, 3 + 17 * item + 8) & 0xFFFFFF, item == 3 ? 0u : 0xFFFFFFu) << "item " << item;
  // Item 1 ("Divide") starts 20 rows down.
  host->MovePointer(px + 30, py + 28);
  host->Button(1, true);
  host->Button(1, false);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 3; })) << e.trace();
  ticks(3);
  EXPECT_EQ(e.trace(), "B0 P0 E0");
  EXPECT_DOUBLE_EQ(e.inst.ParamNormalized(thrumbo::typeID), 1.0 / 3);
}

// Losing focus closes an open type menu: its popup and grabs go, and a click
// where its item was chooses nothing.
TEST_F(EditorBundle, FocusLossClosesTheTypeMenu) {
  editor& e = attached();
  click(e, 260, 20, 3);
  int px = 0, py = 0;
  ASSERT_TRUE(tickUntil([&] { return menuPopup(&px, &py) != 0; })) << "no menu";
  EXPECT_EQ(e.view.vt()->onFocus(e.view.get(), 0), kResultOk);
  host->Sync();
  EXPECT_EQ(menuPopup(), 0u) << "the menu is closed";
  auto* g = xcb_grab_pointer_reply(host->Conn(),
                                   xcb_grab_pointer(host->Conn(), 0, host->Root(), 0, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC, 0, 0, XCB_CURRENT_TIME),
                                   nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, XCB_GRAB_STATUS_SUCCESS) << "and its pointer grab released";
  free(g);
  xcb_ungrab_pointer(host->Conn(), XCB_CURRENT_TIME);
  host->MovePointer(px + 30, py + 28);
  host->Button(1, true);
  host->Button(1, false);
  ticks(5);
  EXPECT_EQ(e.trace(), "");
  EXPECT_EQ(e.inst.ParamNormalized(thrumbo::typeID), 0.0);
}

// Only the left and right buttons start gestures: the middle button and the
// wheel on a dial or the selector edit nothing.
TEST_F(EditorBundle, OtherButtonsAndTheWheelEditNothing) {
  editor& e = attached();
  struct Case {
    int button, x, y;
  };
  for (const Case& c : {Case{2, 39, 69}, Case{4, 39, 69}, Case{5, 39, 69}, Case{6, 101, 69}, Case{7, 101, 69},
                        Case{2, 206, 20}, Case{4, 206, 20}, Case{5, 320, 20}}) {
    move(e, c.x, c.y);
    host->Button(c.button, true);
    move(e, c.x, c.y - 20);
    host->Button(c.button, false);
    ticks(4);
    EXPECT_EQ(e.trace(), "") << "button " << c.button << " at " << c.x << "," << c.y;
  }
  EXPECT_EQ(menuPopup(), 0u);
  // The editor still answers a left drag afterwards: nothing was left half-open.
  move(e, 39, 69);
  host->Button(1, true);
  move(e, 39, 65);
  host->Button(1, false);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 3; })) << e.trace();
  EXPECT_EQ(e.trace(), "B1 P1 E1");
}

// At double size the pointer's travel counts in design units, while the
// selector's arrow zones stay 12 window pixels wide.
TEST_F(EditorBundle, GesturesAtDoubleSize) {
  editor& e = open();
  auto cs = e.view.Query<IPlugViewContentScaleSupport>();
  ASSERT_EQ(cs.vt()->setContentScaleFactor(cs.get(), 2.0f), kResultOk);
  ASSERT_EQ(e.attached(), kResultOk);
  ViewRect granted = e.frame->Resizes().at(0).rect;
  ASSERT_EQ(e.view.vt()->onSize(e.view.get(), &granted), kResultOk);
  const auto noise = thrumbo::model::noise(678, 458);
  ASSERT_TRUE(tickUntil([&] { return child(e) && host->Pixel(child(e), 677, 457) == grey(noise.back()); }));

  move(e, 78, 138);  // Level's centre
  host->Button(1, true);
  for (int i = 1; i <= 3; ++i) move(e, 78, 138 - 8 * i);
  host->Button(1, false);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 5; })) << e.trace();
  EXPECT_EQ(e.trace(), "B1 P1 P1 P1 E1");
  const auto v = e.performed();
  ASSERT_EQ(v.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], 0.31 + 0.01 * i, 1e-6) << "8 window pixels are 4 design units";

  // The selector spans x 410 .. 657 at this size.
  struct Case {
    int x;
    const char* trace;
    double want;  // Type afterwards
  };
  for (const Case& c : {Case{422, "", 0}, Case{421, "B0 P0 E0", 1}, Case{645, "", 1}, Case{647, "B0 P0 E0", 0},
                        Case{657, "B0 P0 E0", 1.0 / 3}}) {
    e.handler->ClearCalls();
    click(e, c.x, 40, 1);
    ticks(4);
    EXPECT_EQ(e.trace(), c.trace) << "click at x " << c.x;
    EXPECT_DOUBLE_EQ(e.inst.ParamNormalized(thrumbo::typeID), c.want) << "click at x " << c.x;
  }
}

TEST_F(EditorBundle, FocusLossMidDragEndsTheEdit) {
  editor& e = attached();
  move(e, 39, 69);
  host->Button(1, true);
  move(e, 39, 60);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 2; }));
  EXPECT_EQ(e.view.vt()->onFocus(e.view.get(), 0), kResultOk);
  EXPECT_EQ(e.trace(), "B1 P1 E1");
  move(e, 39, 40);
  host->Button(1, false);
  ticks(5);
  EXPECT_EQ(e.trace(), "B1 P1 E1") << "nothing after the gesture ended";
}

// The editor uses no key: one typed while it has the focus goes to the host's
// window, press and release, and edits nothing.
TEST_F(EditorBundle, KeysTypedInTheEditorReachTheHost) {
  editor& e = attached();
  const uint32_t w = child(e);
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  ticks(2);
  (void)host->DrainEvents();
  const uint8_t q = host->KeycodeFor('q');
  ASSERT_NE(q, 0);
  host->Key(q, true);
  host->Key(q, false);
  std::vector<std::pair<bool, uint32_t>> sent;  // press, the window it was sent to
  ASSERT_TRUE(tickUntil([&] {
    for (auto& ev : host->DrainEvents()) {
      const uint8_t t = ev->response_type & 0x7f;
      if ((ev->response_type & 0x80) == 0 || (t != XCB_KEY_PRESS && t != XCB_KEY_RELEASE)) continue;
      const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
      if (k->detail == q) sent.emplace_back(t == XCB_KEY_PRESS, k->event);
    }
    return sent.size() >= 2;
  })) << sent.size() << " forwarded";
  ticks(3);
  EXPECT_EQ(sent, (std::vector<std::pair<bool, uint32_t>>{{true, e.parent}, {false, e.parent}}));
  EXPECT_EQ(e.trace(), "");
}

TEST_F(EditorBundle, KeyboardFocusLeavingMidDragEndsTheEdit) {
  editor& e = attached();
  const uint32_t w = child(e);
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  move(e, 39, 69);
  host->Button(1, true);
  move(e, 39, 60);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 2; }));
  // The host's window takes the focus back, as when the user switches windows.
  xcb_set_input_focus(host->Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, e.parent, XCB_CURRENT_TIME);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 3; })) << e.trace();
  move(e, 39, 40);
  host->Button(1, false);
  ticks(5);
  EXPECT_EQ(e.trace(), "B1 P1 E1");
}

TEST_F(EditorBundle, GrabLostMidDragEndsTheEditOnce) {
  editor& e = attached();
  move(e, 39, 69);
  host->Button(1, true);
  move(e, 39, 60);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 2; }));
  // The host hides its window, which drops the editor's pointer grab, and
  // the button goes up while the editor cannot see it.
  xcb_unmap_window(host->Conn(), e.parent);
  host->Sync();
  host->Button(1, false);
  xcb_map_window(host->Conn(), e.parent);
  move(e, 39, 50);
  move(e, 39, 40);
  ASSERT_TRUE(tickUntil([&] { return e.handler->Calls().size() >= 3; })) << e.trace();
  move(e, 39, 30);
  ticks(5);
  EXPECT_EQ(e.trace(), "B1 P1 E1") << "ended once, and the motion after it is no drag";
}

TEST_F(EditorBundle, HostRemovingAndReleasingTheViewDuringATick) {
  editor& e = attached();
  e.handler->OnCall([&](const ComponentHandler::Call& c) {
    if (c.kind != Kind::PerformEdit || !e.view) return;
    EXPECT_EQ(e.removed(), kResultOk);
    e.view.Reset();  // the host's last reference, from inside the editor's tick
  });
  move(e, 39, 69);
  host->Button(1, true);
  move(e, 39, 60);
  move(e, 39, 50);
  host->Button(1, false);
  ASSERT_TRUE(tickUntil([&] { return !e.view; }));
  ticks(3);
  e.handler->OnCall(nullptr);
  EXPECT_EQ(e.trace(), "B1 P1 E1") << "the open edit ended exactly once";
  EXPECT_EQ(child(e), 0u);
}

TEST_F(EditorBundle, TwoEditorsOfTwoInstances) {
  editor& a = attached(0, 0);
  editor& b = attached(360, 0);
  move(b, 39, 69);
  host->Button(1, true);
  move(b, 39, 65);
  host->Button(1, false);
  ASSERT_TRUE(tickUntil([&] { return b.handler->Calls().size() >= 3; })) << b.trace();
  EXPECT_EQ(b.trace(), "B1 P1 E1");
  EXPECT_EQ(a.trace(), "");
  EXPECT_NEAR(b.inst.ParamNormalized(thrumbo::levelID), 0.31, 1e-6);
  EXPECT_NEAR(a.inst.ParamNormalized(thrumbo::levelID), 0.3, 1e-6);
  ASSERT_EQ(a.removed(), kResultOk);
  ticks(2);
  EXPECT_NE(child(b), 0u) << "the other editor stays";
}

TEST_F(EditorBundle, ServerKilledWhileOpen) {
  editor& e = attached();
  host.reset();
  server->Kill();
  for (int i = 0; i < 5; ++i) e.frame->FireTimers();
  EXPECT_EQ(e.trace(), "") << "no edit invented";
  EXPECT_EQ(e.removed(), kResultOk);
  e.view.Reset();
  editors.clear();
}

// A module whose dial strip is cut short but listed so in its manifest: it
// loads, and the strip fails to decode at the editor's first use.
class CutStripEditor : public testsupport::BundleTest {
 protected:
  CutStripEditor() : BundleTest(CUT_STRIP_BUNDLE) {}
};

TEST_F(CutStripEditor, AttachFailsWithOneLineAndTheAudioGoesOn) {
  auto server = testx11::Xvfb::Start({});
  ASSERT_TRUE(server) << "Xvfb did not start";
  testx11::Host host(server->Display());
  ASSERT_TRUE(host.Ok());
  vst3host::Instance inst = NewInstance();
  Ref<PlugFrame> frame = vst3host::MakeRef<PlugFrame>();
  Ptr<IPlugView> view = inst.CreateView("editor");
  ASSERT_TRUE(view);
  ASSERT_EQ(view.vt()->setFrame(view.get(), frame->AsFrame()), kResultOk);
  const uint32_t parent = host.CreateParent(400, 300);
  host.Sync();
  for (int attempt = 0; attempt < 2; ++attempt) {
    testsupport::StderrCapture capture;
    EXPECT_EQ(view.vt()->attached(view.get(), reinterpret_cast<void*>(uintptr_t{parent}), kX11), kResultFalse);
    const std::string err = capture.Take();
    EXPECT_EQ(err.rfind("norvan: invalid embedded Thrumbo dial strip", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    host.Sync();
    auto* tree = xcb_query_tree_reply(host.Conn(), xcb_query_tree(host.Conn(), parent), nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(xcb_query_tree_children_length(tree), 0) << "no editor window is left in the host's";
    free(tree);
    EXPECT_TRUE(frame->Timers().empty());
  }
  EXPECT_EQ(view.vt()->removed(view.get()), kResultFalse);
  view.Reset();

  // The instance plays on: a fresh one is a tenth of its input.
  ASSERT_TRUE(inst.Start(48000, 256));
  vst3host::AudioBlock block({2}, {2}, 256);
  block.FillInputs([](int c, int i) { return 0.25f * float((i + c) % 7) - 0.75f; });
  ASSERT_EQ(inst.Process(block.Data(256)), kResultOk);
  for (int i = 0; i < 256; ++i) ASSERT_NEAR(block.Out(0, 0)[i], 0.1f * block.In(0, 0)[i], 1e-6f) << i;
  inst.Close();
}

}  // namespace
