// The panel's texts, drawn from pre-rendered coverage masks.
//
// Caption masks are rendered at four times the design resolution. A caption
// is drawn into a grid of 4 x 4 samples per pixel, then each block's ink is
// blended into the frame with the caption's grey. The same resource carries
// the four type names at screen resolution for the type menu.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/bass/thrumbo/editor/composite.h"
#include "plugins/bass/thrumbo/editor/controls.h"

namespace thrumbo {

inline constexpr int fontScale = 4;
inline constexpr int titleFace = 0, labelFace = 1, typeFace = 2, modeFace = 3;
// The characters of number texts, in the order of editorFonts::digits.
inline constexpr std::string_view digitSet = "0123456789.e+-";

struct textMask {
  int advance = 0;  // pen advance in samples
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;  // width x height, rows top first

  // Draws the mask at (x, y) into the sample grid, scaled by the layout's
  // vertical ratio, clipped to the grid.
  void blit(pixelView grid, const thrumboLayout& l, int x, int y) const;
};

struct editorFonts {
  std::map<std::string, textMask, std::less<>> labels;  // the 13 whole-word captions
  std::array<textMask, 14> digits;                      // for digitSet
  std::array<textMask, 4> menu;                         // the type menu items
};

// The embedded caption resource, decoded once per process; defective data is fatal.
const editorFonts& sampledFonts();

struct thrumboCaption {
  thrumboRect bounds;  // window pixels
  std::string_view label;
  int face = 0;
  uint8_t ink = 0;
  bool centered = false;
};

inline constexpr int thrumboCaptionCount = 11;
// The panel's captions in painting order: the title's shadow first, so the
// title overwrites it. Labels point into `panel` and the static texts.
std::array<thrumboCaption, thrumboCaptionCount> renderThrumboCaptions(const thrumboLayout& l, const editorPanel& panel);

// Blends the sample grid (4 x 4 samples per pixel of the caption's bounds)
// into the RGBA frame with the caption's ink; blocks without ink are left alone.
void composeThrumboCaption(pixelView frame, const uint8_t* samples, int stride, const thrumboCaption& caption);

// The caption painter of one editor view; its sample buffer grows to the
// largest caption drawn and is reused. With a slot (the caption's place in
// the panel's list) the ink of each pixel block is kept until the caption's
// text or box or the layout changes, so a repaint only blends.
class detailsPainter {
 public:
  void paintCaption(pixelView frame, const thrumboLayout& l, const thrumboCaption& caption, const editorFonts& fonts,
                    int slot = -1);
  void reset();
  size_t capacity() const { return samples_.size(); }

 private:
  struct inked {
    bool valid = false;
    thrumboLayout layout;
    thrumboRect bounds;
    std::string label;
    int face = 0;
    bool centered = false;
    const editorFonts* fonts = nullptr;
    std::vector<uint16_t> totals;  // per pixel of the bounds: the sum of its 16 samples
  };
  void sample(const thrumboLayout& l, const thrumboCaption& caption, const editorFonts& fonts);

  std::vector<uint8_t> samples_;
  std::array<inked, thrumboCaptionCount> slots_;
  std::vector<uint16_t> totals_;  // for captions without a slot
};

// Blends per-pixel ink totals (0 … 4080) into the frame with the caption's ink.
void composeThrumboTotals(pixelView frame, const uint16_t* totals, const thrumboCaption& caption);

// The type menu's picture: item texts stacked, 17 rows each, RGB, black on
// white; Width leaves 21 pixels beside the text for the check mark.
struct editorMenuImage {
  int Width = 0;
  std::vector<uint8_t> RGB;
};
editorMenuImage buildEditorMenu(const editorFonts& fonts);
// Built once per process from the embedded resource.
const editorMenuImage& editorMenu();

}  // namespace thrumbo
