// The painted panel against a model of it written out pixel by pixel:
// the noise, the group frames, the selector box, where the strip dials land
// and which frame they show, and the drawn dials.
#include "plugins/bass/thrumbo/editor/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugins/bass/thrumbo/editor/tests/panel_model.h"

namespace thrumbo {
namespace {

// One expected pixel: a position on the panel and the grey value it must hold, compared through
// at().
struct grey {
  int x, y, shade;
};

// Reads the first of a pixel's four bytes, which stands for the whole pixel where the painting is
// grey. The row is widened to size_t before the multiplication. There is no bounds check, so x and
// y must lie inside the picture.
uint8_t at(std::span<const uint8_t> px, int width, int x, int y) { return px[(size_t(y) * width + x) * 4]; }

TEST(BackdropTest, NoiseGroupsAndSelectorMatchTheModelAtEverySize) {
  // The sizes are the design size, its 1.5 scale with both sides rounded up (508.5 to 509, 343.5
  // to 344), its double, one that breaks the design's proportions, and one of about half size.
  for (auto [w, h] : {std::pair{339, 229}, {509, 344}, {678, 458}, {339, 300}, {173, 117}}) {
    const thrumboLayout l = newThrumboLayout(w, h);
    const std::vector<uint8_t> px = thrumboBackdrop(l);
    ASSERT_EQ(px.size(), size_t(w) * h * 4);
    const std::vector<uint8_t> noise = model::noise(w, h);
    const thrumboRect g[2] = {group(l, 0), group(l, 1)};
    const thrumboRect sel = selector(l);
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        // Equal channels and full alpha are asserted first, so comparing p[0] with the model below
        // settles the whole pixel.
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << x << "," << y;
        // The expected shade is built in painting order: noise at the bottom, then a group frame
        // where one covers the pixel, then the selector box, which overrides both.
        int want = noise[size_t(y) * w + x];
        for (const thrumboRect& r : g)
          if (r.Contains(x, y)) want = model::groupShade(r, x, y);
        if (sel.Contains(x, y)) want = model::selectorShade(sel, x, y);
        // Differences are counted and checked once after the loops, so a wrong table gives one
        // failure per size instead of thousands.
        mismatches += p[0] != want;
      }
    }
    EXPECT_EQ(mismatches, 0) << w << "x" << h;
    EXPECT_EQ(thrumboBackdrop(l), px) << "the same on every build";
  }
}

TEST(BackdropTest, CornersAndSelectorAtDesignSize) {
  const thrumboLayout l = newThrumboLayout(339, 229);
  const std::vector<uint8_t> px = thrumboBackdrop(l);
  // Each entry can be looked up in the model's tables. For (10, 38), column 10 - 8 = 2 and row 38
  // - 37 = 1 of the top-left corner give 199.
  const grey cases[] = {
      // group 0: (8, 37)–(329, 121)
      {8, 37, 16}, {15, 37, 212}, {10, 38, 199}, {12, 37, 150},   // top-left
      {328, 37, 16}, {321, 38, 122}, {328, 39, 52},               // top-right
      {8, 120, 16}, {9, 119, 28}, {9, 118, 163},                 // bottom-left
      {328, 120, 16}, {327, 119, 138}, {325, 117, 32},            // bottom-right
      // selector (205, 9)–(329, 31): 124 x 22, arrows centred on row 11
      {205, 9, 16}, {206, 10, 212}, {207, 11, 144},               // top table
      {328, 30, 16}, {327, 29, 212}, {326, 28, 122},              // bottom table
      {205, 20, 212}, {206, 20, 212}, {207, 20, 32},              // left border
      {217, 20, 212}, {218, 20, 212}, {219, 20, 32},              // left divider x = 12, 13
      {314, 20, 77}, {315, 20, 212}, {316, 20, 167}, {317, 20, 32},  // right divider
      {209, 19, 122}, {212, 20, 255}, {209, 15, 32}, {213, 15, 99},  // left arrow rows 4, 5, 0
      {324, 15, 32}, {320, 15, 99}, {319, 15, 43}, {324, 19, 133},   // right arrow, mirrored
      {260, 20, 32},
  };
  for (const grey& c : cases) EXPECT_EQ(at(px, 339, c.x, c.y), c.shade) << c.x << "," << c.y;
}

TEST(BackdropTest, OddSelectorHeightUsesTheOddArrows) {
  // At 509 x 344 the selector is (308, 14)–(494, 47): 33 rows, centre row 16.
  const thrumboLayout l = newThrumboLayout(509, 344);
  // The cases below are chosen for the odd arrow tables, so the odd height is asserted before any
  // is read. For (312, 30), column 4 and row 16 - 16 + 5 = 5 give the left arrow's first shade,
  // 189.
  ASSERT_EQ(selector(l).Dy(), 33);
  const std::vector<uint8_t> px = thrumboBackdrop(l);
  const grey cases[] = {
      {312, 30, 189}, {315, 30, 255}, {312, 25, 32}, {316, 26, 189},  // left: odd rows 5, 0, 1
      {489, 30, 155}, {484, 30, 77}, {485, 33, 217},                   // right: rows 5, 5, 9
  };
  for (const grey& c : cases) EXPECT_EQ(at(px, 509, c.x, c.y), c.shade) << c.x << "," << c.y;
}

// A strip whose frame k shows (k, x, y + 100) with a transparent 2 x 2
// corner, so every pixel tells where it came from.
std::vector<uint8_t> tracingStrip() {
  std::vector<uint8_t> s(size_t(dialStripWidth) * dialSize * 4);
  for (int y = 0; y < dialSize; ++y)
    for (int x = 0; x < dialStripWidth; ++x) {
      uint8_t* p = &s[(size_t(y) * dialStripWidth + x) * 4];
      // Frames lie side by side: k is the frame a column belongs to and fx the column within that
      // frame.
      const int k = x / dialSize, fx = x % dialSize;
      // The largest row value is 47 + 100 = 147, so it fits a byte, and the offset keeps rows from
      // being mistaken for columns or frame numbers.
      p[0] = uint8_t(k), p[1] = uint8_t(fx), p[2] = uint8_t(y + 100);
      p[3] = (fx < 2 && y < 2) ? 0 : 255;
    }
  return s;
}

// Fonts that draw nothing, so the frame shows only the artwork.
editorFonts blankFonts() {
  // Each caption in the list gets an empty mask, so exact pixel comparisons are not disturbed by
  // text.
  editorFonts f;
  for (const char* k : {"-=Thrumbo=-", "Type:", "Distort", "Divide", "Invert", "Key Osc.", "level", "tune", "dry mix",
                        "thres", "release", "freq", "order"})
    f.labels[k] = textMask{};
  return f;
}

TEST(ArtworkTest, StripDialsShowTheirFramesOnTheirSquaresUnscaled) {
  const std::vector<uint8_t> strip = tracingStrip();
  const thrumboLayout l = newThrumboLayout(339, 229);
  editorPanel panel;
  panel.frames = {0, 0, 17, 64, -7, 99, 0};  // -7 and 99 must stay on the strip
  thrumboRaster raster;
  const std::span<uint8_t> px = raster.draw(l, panel, {strip}, blankFonts());
  const std::vector<uint8_t> back = thrumboBackdrop(l);
  // The frames expected after clamping, indexed by dial id: -7 becomes 0 and 99 becomes 64, the
  // strip's ends. Entry 0 is unused because the loop below starts at dial 1.
  const int shown[6] = {0, 0, 17, 64, 0, 64};
  // The squares of the two dials that are drawn by code instead of copied from the strip; they are
  // skipped here and checked in DrawnDialTest.
  const thrumboRect drawn[2] = {{15, 141, 63, 189}, {77, 141, 125, 189}};
  for (int y = 0; y < 229; ++y)
    for (int x = 0; x < 339; ++x) {
      if (drawn[0].Contains(x, y) || drawn[1].Contains(x, y)) continue;
      const uint8_t* p = &px[(size_t(y) * 339 + x) * 4];
      const uint8_t* b = &back[(size_t(y) * 339 + x) * 4];
      // The backdrop is the expectation until a strip dial covers the pixel.
      std::array<int, 4> want = {b[0], b[1], b[2], b[3]};
      for (int id = 1; id <= 5; ++id) {
        const int dx = x - editorDials[id].x, dy = y - editorDials[id].y;
        // The transparent 2 x 2 corner is skipped along with the area outside the square, so the
        // backdrop must show through there.
        if (dx < 0 || dy < 0 || dx >= 48 || dy >= 48 || (dx < 2 && dy < 2)) continue;
        // The traced values prove frame, column and row together: a shift by one pixel or a
        // neighbouring frame changes at least one channel.
        want = {shown[id], dx, dy + 100, 255};
      }
      ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), want) << x << "," << y;
    }
}

TEST(ArtworkTest, ScaledStripDialsFillTheirSquaresOnly) {
  // Uniform opaque frames resample to exactly their colour.
  std::vector<uint8_t> strip(size_t(dialStripWidth) * dialSize * 4);
  for (size_t i = 0; i < strip.size(); i += 4) {
    // The pixel's column divided by the frame width gives the frame, and frames differ by 3.
    // Blending frame 4 (12) with frame 5 (15) would give a value in between and fail the exact
    // comparison below.
    strip[i] = uint8_t((i / 4) % dialStripWidth / dialSize * 3);
    strip[i + 1] = 50, strip[i + 2] = 60, strip[i + 3] = 255;
  }
  const thrumboLayout l = newThrumboLayout(678, 458);
  editorPanel panel;
  panel.frames = {0, 1, 2, 3, 4, 5, 0};
  thrumboRaster raster;
  const std::span<uint8_t> px = raster.draw(l, panel, {strip}, blankFonts());
  const std::vector<uint8_t> back = thrumboBackdrop(l);
  for (int id = 1; id <= 5; ++id) {
    // At 678 x 458 the design coordinates double, so a 48-pixel dial covers 96 pixels.
    const thrumboRect sq{editorDials[id].x * 2, editorDials[id].y * 2, editorDials[id].x * 2 + 96,
                         editorDials[id].y * 2 + 96};
    // The loops run one pixel past each side of the square, so resampling that spills over its
    // edge is caught against the backdrop.
    for (int y = sq.MinY - 1; y <= sq.MaxY; ++y)
      for (int x = sq.MinX - 1; x <= sq.MaxX; ++x) {
        const size_t i = (size_t(y) * 678 + x) * 4;
        if (sq.Contains(x, y)) {
          ASSERT_EQ((std::array<int, 3>{px[i], px[i + 1], px[i + 2]}), (std::array<int, 3>{id * 3, 50, 60}))
              << id << " " << x << "," << y;
        } else {
          ASSERT_EQ(px[i], back[i]) << "outside the square " << x << "," << y;
        }
      }
  }
}

TEST(DrawnDialTest, OutlineStartsAtThePointerAndCloses) {
  dialOutline o;
  struct Case {
    double position;
    std::array<int, 2> first;
  };
  // Radius 0.45·48 − 1 = 20.6 around (24, 24); 135° + 270°·position clockwise.
  for (const Case& c : {Case{0, {9, 39}}, Case{0.5, {24, 3}}, Case{1, {39, 39}}}) {
    // The same outline object is passed for each position, so a call has to replace the earlier
    // points; appending would break the count of 42, which is 41 steps plus the closing point.
    thrumboDialOutline(o, 48, 48, c.position);
    ASSERT_EQ(o.points.size(), 42u) << "steps = round(2 / asin(1 / 20.6)) = 41";
    EXPECT_EQ(o.points.front(), c.first) << c.position;
    EXPECT_EQ(o.points.back(), o.points.front());
    EXPECT_EQ(o.centre, (std::array<int, 2>{24, 24}));
  }
}

TEST(DrawnDialTest, DrawnDialsAreThreeShadesWithTheirPointer) {
  const std::vector<uint8_t> strip = tracingStrip();
  const thrumboLayout l = newThrumboLayout(339, 229);
  editorPanel panel;
  panel.inputAngle = 0;   // pointer to the lower left
  panel.orderAngle = 1;   // to the lower right
  thrumboRaster raster;
  const std::span<uint8_t> px = raster.draw(l, panel, {strip}, blankFonts());
  // Dial 7 shows inputAngle and dial 6 orderAngle, so the pair covers both ends of the pointer's
  // travel.
  for (int id : {7, 6}) {
    const thrumboRect sq = dial(l, id);
    std::set<int> shades;
    for (int y = sq.MinY; y < sq.MaxY; ++y)
      for (int x = sq.MinX; x < sq.MaxX; ++x) {
        const uint8_t* p = &px[(size_t(y) * 339 + x) * 4];
        shades.insert(p[0]);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
      }
    EXPECT_TRUE(shades.count(0) && shades.count(212));
    // Black, the group interior's 32 and 212 are the whole palette; a smoothed edge would bring in
    // a shade between them.
    for (int s : shades) EXPECT_TRUE(s == 0 || s == 32 || s == 212) << s;
    // 60 % of the way from the centre to the pointer's tip, and its mirror image.
    const int tipX = id == 7 ? 9 : 39;
    // For dial 7, (9 - 24) * 6 / 10 = -9, so the probe is 9 pixels left of and 9 below the centre.
    // For dial 6 the sign flips, and the mirror probe changes sides with it.
    const int px0 = sq.MinX + 24 + (tipX - 24) * 6 / 10, py = sq.MinY + 24 + 9;
    const int mirror = sq.MinX + 24 - (tipX - 24) * 6 / 10;
    EXPECT_EQ(at(px, 339, px0, py), 212) << "pointer of dial " << id;
    EXPECT_EQ(at(px, 339, mirror, py), 0) << "black disc opposite the pointer of dial " << id;
    EXPECT_EQ(at(px, 339, sq.MinX + 24, sq.MinY + 3), 212) << "rim at the top";
  }
}

TEST(ArtworkTest, AnEmptyLayoutPaintsNothing) {
  // No pixel buffer at all: the copy of the backdrop and every dial and
  // caption must come to nothing (the sanitizer build checks the copy).
  const std::vector<uint8_t> strip = tracingStrip();
  editorPanel panel;
  panel.tune = "110";
  // An empty panel, one without width and one without height: a single zero side must be enough to
  // leave no pixels.
  for (auto [w, h] : {std::pair{0, 0}, {0, 229}, {339, 0}}) {
    thrumboRaster raster;
    // sampledFonts() is used here instead of blank ones, so caption drawing also meets the empty
    // canvas.
    EXPECT_TRUE(raster.draw(newThrumboLayout(w, h), panel, {strip}, sampledFonts()).empty()) << w << "x" << h;
    EXPECT_TRUE(thrumboBackdrop(newThrumboLayout(w, h)).empty()) << w << "x" << h;
  }
}

TEST(ArtworkTest, RepaintReusesTheCanvasUntilTheLayoutChanges) {
  const std::vector<uint8_t> strip = tracingStrip();
  const editorFonts fonts = blankFonts();
  thrumboRaster raster;
  editorPanel panel;
  const uint8_t* first = raster.draw(newThrumboLayout(339, 229), panel, {strip}, fonts).data();
  panel.frames[1] = 40;
  // The frame has changed but the layout has not, so the same address shows that the repaint wrote
  // into the existing buffer.
  EXPECT_EQ(raster.draw(newThrumboLayout(339, 229), panel, {strip}, fonts).data(), first);
  const std::span<uint8_t> big = raster.draw(newThrumboLayout(678, 458), panel, {strip}, fonts);
  EXPECT_EQ(big.size(), size_t(678) * 458 * 4);
  // Pixel (5, 5) lies in the noise outside both groups and the selector. The temporary backdrop
  // lives until the end of this statement, long enough for the span that views it.
  EXPECT_EQ(at(big, 678, 5, 5), at(std::span<const uint8_t>(thrumboBackdrop(newThrumboLayout(678, 458))), 678, 5, 5))
      << "the larger layout has its own backdrop";
}

}  // namespace
}  // namespace thrumbo
