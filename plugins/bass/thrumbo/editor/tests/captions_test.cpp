// Captions drawn from small masks made for each case, on flat frames, so
// every changed pixel can be accounted for.
#include "plugins/bass/thrumbo/editor/captions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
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

// The eleven captions with the shipped masks, at the design size where no
// mask is resampled, against the caption table typed in here: box, text,
// face, ink and centring of each, drawn in table order over a flat frame.
TEST(CaptionTest, ThePanelsCaptionsMatchTheirTableWithTheShippedMasks) {
  struct row {
    thrumboRect box;
    std::string_view text;  // empty: the panel's mode, tune or order
    bool mode, centred;
    uint8_t ink;
  };
  const editorFonts& fonts = sampledFonts();
  const thrumboLayout design = newThrumboLayout(339, 229);
  struct panelCase {
    int mode;
    std::string tune, order;
  };
  for (const panelCase& pc : {panelCase{1, "12.5", "7"}, panelCase{3, "tune", "order"}, panelCase{0, "400", "64"}}) {
    const std::string_view modeName = editorModes[pc.mode];
    const row table[] = {
        {{11, 11, 148, 33}, "-=Thrumbo=-", false, false, 0},
        {{8, 8, 145, 30}, "-=Thrumbo=-", false, false, 212},
        {{160, 11, 200, 29}, "Type:", false, false, 212},
        {{205, 9, 329, 31}, modeName, true, true, 212},
        {{15, 91, 63, 113}, "level", false, true, 212},
        {{77, 91, 125, 113}, pc.tune, false, true, 212},
        {{131, 91, 195, 113}, "dry mix", false, true, 212},
        {{201, 91, 249, 113}, "thres", false, true, 212},
        {{255, 91, 320, 113}, "release", false, true, 212},
        {{15, 187, 63, 209}, "freq", false, true, 212},
        {{69, 187, 133, 209}, pc.order, false, true, 212},
    };
    flatFrame want(339, 229, 90);
    for (const row& r : table) {
      const int w = r.box.Dx(), h = r.box.Dy();
      std::vector<int> grid(size_t(16) * w * h, 0);
      // White over the grid through one mask, unscaled, clipped to the grid.
      auto put = [&](const textMask& m, int x0, int y0) {
        for (int y = 0; y < m.height; ++y)
          for (int x = 0; x < m.width; ++x) {
            const int gx = x0 + x, gy = y0 + y, c = m.coverage[size_t(y) * m.width + x];
            if (gx < 0 || gy < 0 || gx >= 4 * w || gy >= 4 * h) continue;
            int& g = grid[size_t(gy) * 4 * w + gx];
            g = (255 * c + g * (255 - c) + 127) / 255;
          }
      };
      const auto label = fonts.labels.find(r.text);
      int advance = 0;
      if (label != fonts.labels.end()) {
        advance = label->second.advance;
      } else {
        for (char ch : r.text) advance += fonts.digits[digitSet.find(ch)].advance;
      }
      const int x0 = r.centred ? (4 * w - advance) / 2 : 0, y0 = r.mode ? (4 * h - 52) / 2 : 0;
      if (label != fonts.labels.end()) {
        put(label->second, x0, y0);
      } else {
        int pen = 0;
        for (char ch : r.text) {
          const textMask& m = fonts.digits[digitSet.find(ch)];
          put(m, x0 + pen, y0);
          pen += m.advance;
        }
      }
      for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
          int total = 0;
          for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx) total += grid[size_t(4 * row + sy) * 4 * w + 4 * col + sx];
          if (total == 0) continue;
          uint8_t* p = &want.px[(size_t(r.box.MinY + row) * 339 + r.box.MinX + col) * 4];
          p[0] = p[1] = p[2] = uint8_t((r.ink * total + (4080 - total) * p[0] + 2040) / 4080);
        }
    }

    editorPanel panel;
    panel.mode = pc.mode;
    panel.tune = pc.tune;
    panel.order = pc.order;
    flatFrame got(339, 229, 90);
    detailsPainter painter;
    const auto captions = renderThrumboCaptions(design, panel);
    for (int i = 0; i < thrumboCaptionCount; ++i) painter.paintCaption(got.view(), design, captions[i], fonts, i);
    int wrong = 0, inked = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 229; ++y)
      for (int x = 0; x < 339; ++x) {
        const bool bad = got.px[(size_t(y) * 339 + x) * 4 + 2] != want.red(x, y) || got.red(x, y) != want.red(x, y);
        if (bad && wrong++ == 0) firstX = x, firstY = y;
        inked += want.red(x, y) != 90;
      }
    EXPECT_EQ(wrong, 0) << modeName << ", " << pc.tune << ", " << pc.order << ": first at " << firstX << "," << firstY;
    EXPECT_GT(inked, 1000) << "the shipped masks carry ink";
  }
}

}  // namespace
}  // namespace thrumbo
