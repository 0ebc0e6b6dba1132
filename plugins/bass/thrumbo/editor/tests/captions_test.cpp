// Captions drawn from small masks made for each case, on flat frames, so
// every changed pixel can be accounted for.
#include "plugins/bass/thrumbo/editor/captions.h"

#include <gtest/gtest.h>

#include <vector>

namespace thrumbo {
namespace {

// A mask of the given size with full ink in the columns [x0, x1).
textMask bar(int advance, int width, int height, int x0, int x1) {
  textMask m{advance, width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
  for (int y = 0; y < height; ++y)
    for (int x = x0; x < x1; ++x) m.coverage[size_t(y) * width + x] = 255;
  return m;
}

struct flatFrame {
  int width, height;
  std::vector<uint8_t> px;
  flatFrame(int w, int h, uint8_t shade) : width(w), height(h), px(size_t(w) * h * 4, shade) {
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  pixelView view() { return {px.data(), width, height, width * 4}; }
  int red(int x, int y) const { return px[(size_t(y) * width + x) * 4]; }
};

TEST(CaptionTest, NumberTextAdvancesThePenPerDigitAndCentres) {
  // Each digit inks only its first sample column, so its pen position shows.
  editorFonts f;
  for (auto& d : f.digits) d = bar(36, 40, 88, 0, 1);
  f.digits[10] = bar(18, 22, 88, 0, 1);  // "."
  flatFrame frame(48, 22, 100);
  detailsPainter painter;
  const thrumboLayout design = newThrumboLayout(339, 229);
  painter.paintCaption(frame.view(), design, {{0, 0, 48, 22}, "12.5", labelFace, 212, true}, f);
  // Advance 36 + 36 + 18 + 36 = 126 in a 192-sample box: pen at 33, then
  // 69, 105, 123 samples, i.e. pixel columns 8, 17, 26 and 30.
  const int one = (212 * 1020 + 3060 * 100 + 2040) / 4080;  // one column of 4 x 4 inked
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 48; ++x) {
      const bool inked = x == 8 || x == 17 || x == 26 || x == 30;
      ASSERT_EQ(frame.red(x, y), inked ? one : 100) << x << "," << y;
    }
  // Characters outside the digit set draw nothing and advance nothing.
  flatFrame plain(48, 22, 100);
  painter.paintCaption(plain.view(), design, {{0, 0, 48, 22}, "1x2.5Hz", labelFace, 212, true}, f);
  EXPECT_EQ(plain.px, frame.px);
}

TEST(CaptionTest, KeptInkFollowsTextBoxAndLayout) {
  editorFonts f;
  for (auto& d : f.digits) d = bar(36, 40, 88, 0, 1);
  const thrumboLayout design = newThrumboLayout(339, 229), wide = newThrumboLayout(339, 300);
  struct Step {
    thrumboLayout layout;
    thrumboRect box;
    const char* text;
  };
  const Step steps[] = {{design, {0, 0, 48, 22}, "12"}, {design, {0, 0, 48, 22}, "12"}, {design, {0, 0, 48, 22}, "7"},
                        {design, {2, 0, 50, 22}, "7"},  {wide, {2, 0, 50, 22}, "7"}};
  detailsPainter kept;
  for (const Step& st : steps) {
    flatFrame a(52, 30, 50), b(52, 30, 50);
    kept.paintCaption(a.view(), st.layout, {st.box, st.text, labelFace, 212, true}, f, 5);
    detailsPainter fresh;
    fresh.paintCaption(b.view(), st.layout, {st.box, st.text, labelFace, 212, true}, f);
    EXPECT_EQ(a.px, b.px) << st.text << " at " << st.box.MinX;
  }
}

TEST(CaptionTest, BlendingByInkPerPixelBlock) {
  struct Case {
    int inkedColumns;  // of the 4 in each pixel's block
    uint8_t ink, under;
    int want;
  };
  const Case cases[] = {
      {4, 212, 40, 212},               // full ink is exactly the ink
      {4, 0, 200, 0},                  // the title's shadow
      {2, 212, 41, (212 + 41 + 1) / 2},  // half ink: the rounded mean
      {0, 212, 40, 40},                // no ink: the backdrop shows
  };
  for (const Case& c : cases) {
    editorFonts f;
    f.labels["freq"] = bar(8, 8, 4, 0, c.inkedColumns);
    flatFrame frame(2, 1, c.under);
    detailsPainter painter;
    painter.paintCaption(frame.view(), newThrumboLayout(339, 229), {{0, 0, 2, 1}, "freq", labelFace, c.ink, false}, f);
    EXPECT_EQ(frame.red(0, 0), c.want) << c.inkedColumns << " columns, ink " << int(c.ink);
    EXPECT_EQ(frame.red(1, 0), c.under) << "the mask ends after 8 samples";
    EXPECT_EQ(frame.px[1], frame.px[0]) << "grey";
  }
}

TEST(CaptionTest, ModeFaceIsCentredVertically) {
  // A 52-row mask in a 22-pixel selector: (88 − 52) / 2 = 18 samples down,
  // so pixel rows 4 (half: samples 18, 19) to 17 (half: samples 68, 69).
  editorFonts f;
  f.labels["Divide"] = bar(8, 8, 52, 0, 8);
  flatFrame frame(4, 22, 0);
  detailsPainter painter;
  painter.paintCaption(frame.view(), newThrumboLayout(339, 229), {{0, 0, 4, 22}, "Divide", modeFace, 212, false}, f);
  for (int y = 0; y < 22; ++y) {
    const int want = (y < 4 || y > 17) ? 0 : (y == 4 || y == 17) ? 106 : 212;
    EXPECT_EQ(frame.red(0, y), want) << y;
  }
}

TEST(CaptionTest, MasksLargerThanTheGridAreClippedToIt) {
  // At scale 0.51 an 88-row mask becomes 45 rows, one more than an 11-pixel
  // box's grid; a centred text wider than its box starts left of it.
  const thrumboLayout small = newThrumboLayout(173, 117);
  ASSERT_EQ(small.scaleY(88), 45);
  editorFonts f;
  f.labels["release"] = bar(600, 604, 88, 0, 604);
  flatFrame frame(40, 30, 10);
  detailsPainter painter;
  const thrumboRect box{5, 5, 25, 16};
  painter.paintCaption(frame.view(), small, {box, "release", labelFace, 212, true}, f);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(frame.red(x, y), box.Contains(x, y) ? 212 : 10) << x << "," << y;
  // A box reaching past the frame paints only inside it.
  flatFrame edge(10, 10, 10);
  painter.paintCaption(edge.view(), small, {{6, -3, 14, 4}, "release", labelFace, 212, true}, f);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(edge.red(x, y), (x >= 6 && y < 4) ? 212 : 10) << x << "," << y;
}

TEST(CaptionTest, TitleShadowComesFirstAndLabelsFollowTheLayout) {
  editorPanel panel;
  panel.mode = 3;
  panel.tune = "110";
  panel.order = "order";
  const auto caps = renderThrumboCaptions(newThrumboLayout(678, 458), panel);
  EXPECT_EQ(caps[0].ink, 0);
  EXPECT_EQ(caps[0].bounds, (thrumboRect{22, 22, 296, 66}));
  EXPECT_EQ(caps[1].ink, 212);
  EXPECT_EQ(caps[3].label, "Key Osc.");
  EXPECT_EQ(caps[3].bounds, (thrumboRect{410, 18, 658, 62}));
  EXPECT_EQ(caps[5].label, "110");
  EXPECT_EQ(caps[10].label, "order");
  EXPECT_EQ(caps[10].bounds, (thrumboRect{138, 374, 266, 418}));
}

TEST(CaptionTest, TypeMenuImageStacksTheItemsBlackOnWhite) {
  editorFonts f;
  const int widths[4] = {30, 52, 41, 17};
  for (int j = 0; j < 4; ++j) f.menu[j] = bar(widths[j] - 4, widths[j], 17, widths[j] - 1, widths[j]);
  const editorMenuImage m = buildEditorMenu(f);
  EXPECT_EQ(m.Width, 73);
  ASSERT_EQ(m.RGB.size(), size_t(4) * 17 * 52 * 3);
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 52; ++x) {
      const uint8_t* p = &m.RGB[((size_t(17) * j + 9) * 52 + x) * 3];
      EXPECT_EQ(p[0], x == widths[j] - 1 ? 0 : 255) << j << "," << x;
      EXPECT_EQ(p[2], p[0]);
    }
}

}  // namespace
}  // namespace thrumbo
