/*
 * Lays out the editor's captions, draws them as smoothed grey text and builds the menu bitmap.
 * renderThrumboCaptions gives the boxes, labels and inks. detailsPainter::paintCaption draws a
 * label into a grid four times finer in each direction, sums the samples under each pixel into
 * totals, and blends those into the frame. Totals are kept per slot, so an unchanged caption goes
 * straight to blending. The sample buffer is shared by all captions of a painter and must be
 * reduced before the next one is sampled.
 */
#include "plugins/bass/thrumbo/editor/captions.h"

#include <algorithm>
#include <cstring>

namespace thrumbo {

void textMask::blit(pixelView grid, const thrumboLayout& l, int x, int y) const {
  // The mask needs a coverage byte for each pixel; an empty or incomplete one draws nothing.
  if (width <= 0 || height <= 0 || coverage.size() < size_t(width) * size_t(height)) return;
  // Both sides are scaled with scaleY, so glyphs keep their proportions.
  const thrumboRect to{x, y, x + l.scaleY(width), y + l.scaleY(height)};
  compositeMask(grid, to, {coverage.data(), width, height, width});
}

std::array<thrumboCaption, thrumboCaptionCount> renderThrumboCaptions(const thrumboLayout& l, const editorPanel& panel) {
  const int mode = std::clamp(panel.mode, 0, 3);
  auto g0 = [&](thrumboRect r) { return child(l, 0, r); };
  auto g1 = [&](thrumboRect r) { return child(l, 1, r); };
  // The title appears twice, first with ink 0 and then with ink 212, 3 units up and to the left.
  // Painted in this order, the light copy lies over its dark shadow.
  return {{
      {rect(l, {11, 11, 148, 33}), "-=Thrumbo=-", titleFace, 0, false},
      {rect(l, {8, 8, 145, 30}), "-=Thrumbo=-", titleFace, 212, false},
      {rect(l, {160, 11, 200, 29}), "Type:", typeFace, 212, false},
      {selector(l), editorModes[mode], modeFace, 212, true},
      {g0({15, 91, 63, 113}), "level", labelFace, 212, true},
      {g0({77, 91, 125, 113}), panel.tune, labelFace, 212, true},
      {g0({131, 91, 195, 113}), "dry mix", labelFace, 212, true},
      {g0({201, 91, 249, 113}), "thres", labelFace, 212, true},
      {g0({255, 91, 320, 113}), "release", labelFace, 212, true},
      {g1({15, 187, 63, 209}), "freq", labelFace, 212, true},
      {g1({69, 187, 133, 209}), panel.order, labelFace, 212, true},
  }};
}

namespace {

// Sum of each pixel's 4 x 4 block of samples.
void reduceSamples(const uint8_t* samples, int stride, int w, int h, uint16_t* totals) {
  for (int row = 0; row < h; ++row) {
    const uint8_t* block = samples + size_t(row) * fontScale * stride;
    for (int col = 0; col < w; ++col) {
      int total = 0;
      for (int sy = 0; sy < fontScale; ++sy) {
        const uint8_t* s = block + size_t(sy) * stride + size_t(col) * fontScale;
        // Adds four neighbours by hand, so this line holds only while fontScale is 4.
        total += s[0] + s[1] + s[2] + s[3];
      }
      // At most 16 samples of 255, which is 4080 and fits in 16 bits.
      totals[size_t(row) * w + col] = uint16_t(total);
    }
  }
}

}  // namespace

void composeThrumboTotals(pixelView frame, const uint16_t* totals, const thrumboCaption& caption) {
  const thrumboRect b = caption.bounds;
  const int ink = caption.ink;
  for (int row = 0; row < b.Dy(); ++row) {
    const int y = b.MinY + row;
    // Rows and columns outside the frame are skipped, not shifted, so the rest of the caption
    // stays in place.
    if (y < 0 || y >= frame.height) continue;
    const uint16_t* t = totals + size_t(row) * b.Dx();
    for (int col = 0; col < b.Dx(); ++col) {
      const int x = b.MinX + col;
      const int total = t[col];
      if (total == 0 || x < 0 || x >= frame.width) continue;
      uint8_t* p = frame.data + size_t(y) * frame.stride + size_t(x) * 4;
      // Weights ink against background by total / 4080, and 2040 rounds to nearest. Ink 212 with
      // total 2040 over a grey of 100 gives 156. The background is read from the first channel
      // alone, so the frame is taken to be grey here; the fourth byte is left as it was.
      const int v = (ink * total + (4080 - total) * p[0] + 2040) / 4080;
      p[0] = p[1] = p[2] = uint8_t(v);
    }
  }
}

void composeThrumboCaption(pixelView frame, const uint8_t* samples, int stride, const thrumboCaption& caption) {
  const thrumboRect b = caption.bounds;
  if (b.Dx() <= 0 || b.Dy() <= 0) return;
  std::vector<uint16_t> totals(size_t(b.Dx()) * b.Dy());
  reduceSamples(samples, stride, b.Dx(), b.Dy(), totals.data());
  composeThrumboTotals(frame, totals.data(), caption);
}

void detailsPainter::reset() {
  samples_ = {};
  totals_ = {};
  for (inked& s : slots_) s = {};
}

void detailsPainter::sample(const thrumboLayout& l, const thrumboCaption& caption, const editorFonts& fonts) {
  const int w = caption.bounds.Dx(), h = caption.bounds.Dy();
  const size_t n = size_t(16) * size_t(w) * size_t(h);
  if (samples_.size() < n) samples_.assign(n, 0);
  // The buffer only grows, so the part used now may still hold an earlier caption.
  std::memset(samples_.data(), 0, n);
  const pixelView grid{samples_.data(), fontScale * w, fontScale * h, fontScale * w};

  const auto found = fonts.labels.find(caption.label);
  int advance = 0;
  // A label with a ready-made mask is drawn whole. Any other is built from digit glyphs, and
  // characters outside digitSet take no width and are not drawn.
  if (found != fonts.labels.end()) {
    advance = found->second.advance;
  } else {
    for (char ch : caption.label)
      if (size_t k = digitSet.find(ch); k != std::string_view::npos) advance += fonts.digits[k].advance;
  }
  // A text wider than its box starts left of it; the grid clips it.
  const int x = caption.centered ? (fontScale * w - l.scaleY(advance)) / 2 : 0;
  const int y = caption.face == modeFace ? (fontScale * h - l.scaleY(52)) / 2 : 0;
  if (found != fonts.labels.end()) {
    found->second.blit(grid, l, x, y);
    return;
  }
  int d = 0;
  for (char ch : caption.label) {
    const size_t k = digitSet.find(ch);
    if (k == std::string_view::npos) continue;
    // Scales the running sum, not each advance, so rounding does not add up along the text.
    fonts.digits[k].blit(grid, l, x + l.scaleY(d), y);
    d += fonts.digits[k].advance;
  }
}

void detailsPainter::paintCaption(pixelView frame, const thrumboLayout& l, const thrumboCaption& caption,
                                  const editorFonts& fonts, int slot) {
  const int w = caption.bounds.Dx(), h = caption.bounds.Dy();
  if (w <= 0 || h <= 0) return;
  inked* keep = (slot >= 0 && slot < thrumboCaptionCount) ? &slots_[slot] : nullptr;
  // Ink is not compared, because totals hold coverage only and ink is applied when blending. Fonts
  // are compared by address, so glyphs changed in place need a reset() before they show.
  if (keep && keep->valid && keep->layout == l && keep->bounds == caption.bounds && keep->label == caption.label &&
      keep->face == caption.face && keep->centered == caption.centered && keep->fonts == &fonts) {
    composeThrumboTotals(frame, keep->totals.data(), caption);
    return;
  }
  sample(l, caption, fonts);
  // A slot number out of range, such as -1, uses the shared totals and is drawn afresh on each
  // call.
  std::vector<uint16_t>& totals = keep ? keep->totals : totals_;
  if (totals.size() < size_t(w) * h) totals.resize(size_t(w) * h);
  reduceSamples(samples_.data(), fontScale * w, w, h, totals.data());
  if (keep) {
    keep->valid = true;
    keep->layout = l;
    keep->bounds = caption.bounds;
    keep->label.assign(caption.label);
    keep->face = caption.face;
    keep->centered = caption.centered;
    keep->fonts = &fonts;
  }
  composeThrumboTotals(frame, totals.data(), caption);
}

editorMenuImage buildEditorMenu(const editorFonts& fonts) {
  int width = 0;
  for (const textMask& m : fonts.menu) width = std::max(width, m.width);
  editorMenuImage img;
  // The reported width is 21 more than the bitmap's: rows in RGB are width pixels long, and
  // indexing must use that.
  img.Width = width + 21;
  img.RGB.assign(size_t(4) * 17 * size_t(width) * 3, 255);
  for (int j = 0; j < 4; ++j) {
    const textMask& m = fonts.menu[j];
    // A mask with too little coverage is skipped, and its 17-row band stays white.
    if (m.coverage.size() < size_t(m.width) * size_t(std::max(m.height, 0))) continue;
    for (int y = 0; y < std::min(m.height, 17); ++y) {
      for (int x = 0; x < m.width; ++x) {
        const uint8_t v = uint8_t(255 - m.coverage[size_t(y) * m.width + x]);
        // Each entry has its own band of 17 rows, so row 3 of entry 2 is bitmap row 37. Coverage
        // is inverted to give dark text on white.
        uint8_t* p = &img.RGB[((size_t(17) * j + y) * width + x) * 3];
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  return img;
}

}  // namespace thrumbo
