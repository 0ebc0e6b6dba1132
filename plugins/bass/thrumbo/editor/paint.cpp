/*
 * Fills an RGBA frame in layers, each overwriting or blending with what lies below: filtered
 * noise, two framed groups and the selector box, then five dials from the strip, two vector dials
 * and the captions. The raster's draw starts with the artwork's draw, which rebuilds canvas and
 * backdrop when the layout changes and copies the stored backdrop over the last frame. Later steps
 * work on that same canvas buffer through the returned span, so their order matters. The two
 * raster classes keep buffers between draws; the free painting functions hold no state and clip to
 * the window themselves.
 */
#include "plugins/bass/thrumbo/editor/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "pkg/base/fpenv.h"
#include "plugins/bass/thrumbo/editor/composite.h"

namespace thrumbo {

// Each table is written as if its corner were the top-left one: [0][0] is the outermost pixel, and
// paintThrumboPanel mirrors the right and bottom corners by measuring from the nearer edge. The
// four differ slightly in shade, so one table cannot stand in for another.
const std::array<std::array<std::array<uint8_t, 8>, 8>, 4> thrumboPanelCorners = {{
    {{{16, 16, 40, 89, 150, 212, 212, 212},
      {16, 16, 199, 212, 212, 212, 189, 133},
      {16, 126, 212, 212, 133, 65, 32, 32},
      {126, 212, 212, 99, 32, 32, 32, 32},
      {212, 212, 144, 32, 32, 32, 32, 32},
      {212, 189, 32, 32, 32, 32, 32, 32},
      {212, 144, 32, 32, 32, 32, 32, 32},
      {212, 99, 32, 32, 32, 32, 32, 32}}},
    {{{16, 16, 40, 138, 212, 212, 212, 212},
      {16, 89, 199, 212, 212, 189, 133, 122},
      {52, 212, 212, 178, 99, 32, 32, 32},
      {199, 212, 167, 32, 32, 32, 32, 32},
      {212, 200, 43, 32, 32, 32, 32, 32},
      {212, 155, 32, 32, 32, 32, 32, 32},
      {212, 110, 32, 32, 32, 32, 32, 32},
      {212, 77, 32, 32, 32, 32, 32, 32}}},
    {{{16, 16, 65, 163, 212, 212, 212, 212},
      {16, 28, 199, 212, 212, 167, 88, 77},
      {16, 163, 212, 200, 77, 32, 32, 32},
      {138, 212, 212, 65, 32, 32, 32, 32},
      {212, 212, 99, 32, 32, 32, 32, 32},
      {212, 178, 32, 32, 32, 32, 32, 32},
      {212, 133, 32, 32, 32, 32, 32, 32},
      {212, 88, 32, 32, 32, 32, 32, 32}}},
    {{{16, 16, 65, 187, 212, 212, 212, 212},
      {16, 138, 212, 212, 212, 144, 88, 77},
      {89, 212, 212, 144, 54, 32, 32, 32},
      {199, 212, 133, 32, 32, 32, 32, 32},
      {212, 200, 32, 32, 32, 32, 32, 32},
      {212, 144, 32, 32, 32, 32, 32, 32},
      {212, 99, 32, 32, 32, 32, 32, 32},
      {212, 77, 32, 32, 32, 32, 32, 32}}},
}};

// Column 0 is the pixel nearest the outer edge on both sides, so a single point-left drawing style
// serves both arrows: the right one is read mirrored and points right. The first index is the
// selector's height modulo 2, because an even height has no middle row and needs its own shading.
const std::array<std::array<std::array<std::array<uint8_t, 6>, 11>, 2>, 2> thrumboArrows = {{
    {{
        {{{32, 32, 32, 32, 99, 32},
          {32, 32, 32, 99, 212, 32},
          {32, 32, 99, 214, 212, 32},
          {32, 99, 214, 246, 212, 32},
          {122, 214, 246, 255, 212, 32},
          {144, 220, 252, 255, 212, 32},
          {32, 144, 220, 252, 212, 32},
          {32, 32, 144, 220, 212, 32},
          {32, 32, 32, 144, 212, 32},
          {32, 32, 32, 32, 99, 32},
          {32, 32, 32, 32, 32, 32}}},
        {{{32, 32, 32, 32, 99, 43},
          {32, 32, 32, 144, 212, 77},
          {32, 32, 144, 220, 220, 77},
          {32, 144, 220, 252, 222, 77},
          {133, 220, 252, 255, 222, 77},
          {144, 228, 255, 255, 222, 77},
          {43, 178, 228, 255, 222, 77},
          {32, 43, 178, 228, 222, 77},
          {32, 32, 43, 178, 212, 77},
          {32, 32, 32, 43, 122, 43},
          {32, 32, 32, 32, 32, 32}}},
    }},
    {{
        {{{32, 32, 32, 32, 32, 32},
          {32, 32, 32, 43, 189, 32},
          {32, 32, 43, 178, 212, 32},
          {32, 43, 178, 228, 212, 32},
          {43, 178, 228, 255, 212, 32},
          {189, 222, 255, 255, 212, 32},
          {65, 200, 238, 255, 212, 32},
          {32, 65, 200, 238, 212, 32},
          {32, 32, 65, 200, 212, 32},
          {32, 32, 32, 65, 189, 32},
          {32, 32, 32, 32, 32, 32}}},
        {{{32, 32, 32, 32, 32, 32},
          {32, 32, 32, 65, 189, 65},
          {32, 32, 65, 200, 214, 77},
          {32, 65, 200, 238, 222, 77},
          {65, 200, 238, 255, 222, 77},
          {155, 233, 255, 255, 222, 77},
          {99, 214, 246, 255, 222, 77},
          {32, 99, 214, 246, 222, 77},
          {32, 32, 99, 214, 217, 77},
          {32, 32, 32, 99, 212, 65},
          {32, 32, 32, 32, 32, 32}}},
    }},
}};

namespace {

// Indexed from the outer corner; the left and right sides share a table because the column is the
// distance from the nearer edge.
constexpr uint8_t selectorTop[3][3] = {{16, 89, 199}, {89, 212, 212}, {199, 212, 144}};
constexpr uint8_t selectorBottom[3][3] = {{16, 114, 199}, {114, 212, 212}, {199, 212, 122}};
// Runs from right to left: entry 0 is column w - 13 and entry 2 is column w - 15.
constexpr uint8_t selectorRightDivider[3] = {167, 212, 77};

// One grey, opaque pixel; rectangles reaching past the window are clipped.
inline void putShade(std::span<uint8_t> px, const thrumboLayout& l, int x, int y, uint8_t shade) {
  // The first test clips to the layout. Without it a negative x would land on the previous row
  // instead of being dropped. The second test covers a span shorter than the layout's width and
  // height call for.
  if (x < 0 || y < 0 || x >= l.width || y >= l.height) return;
  const size_t i = (size_t(y) * size_t(l.width) + size_t(x)) * 4;
  if (i + 4 > px.size()) return;
  px[i] = px[i + 1] = px[i + 2] = shade;
  px[i + 3] = 255;
}

}  // namespace

// The generator starts from 0 on each call, so equal sizes give identical noise. The noise must
// come first, since it writes every pixel and the panels and selector then cover their share.
void thrumboBackdropInto(std::vector<uint8_t>& out, const thrumboLayout& l) {
  // Negative sizes count as 0, which leaves an empty buffer and skips the loop.
  const size_t w = size_t(std::max(l.width, 0)), h = size_t(std::max(l.height, 0));
  out.resize(w * h * 4);
  uint32_t random = 0;
  float filtered = 0;
  for (size_t i = 0; i < w * h; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The sequence starts 1,
    // 134775814, and the division below scales each value to the range from 0 to 1.
    random = random * 134775813u + 1u;
    const float s = static_cast<float>(static_cast<double>(random) / 4294967296.0);
    // Single precision throughout, each product rounded before the sum.
    const float a = filtered * 0.9f;
    // A low-pass filter: nine tenths of the previous value plus one tenth of the new one, so
    // neighbouring pixels have similar shades. The state carries on from the end of one row to the
    // start of the next.
    const float b = s * 0.1f;
    filtered = a + b;
    // The filtered value stays between 0 and 1, so the shade stays between 0 and 63 and fits the
    // byte. The second pixel has s of about 0.0314 and a filtered value of about 0.0031, which
    // gives 0.2 and rounds to 0.
    const auto shade = static_cast<uint8_t>(norvan::RoundHalfEven(static_cast<double>(filtered) * 63.0));
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = shade;
    out[i * 4 + 3] = 255;
  }
  paintThrumboPanel(out, l, 0);
  paintThrumboPanel(out, l, 1);
  paintThrumboSelector(out, l);
}

std::vector<uint8_t> thrumboBackdrop(const thrumboLayout& l) {
  std::vector<uint8_t> out;
  thrumboBackdropInto(out, l);
  return out;
}

// Walks the whole group rectangle and picks each shade from the distance to the nearest edges, so
// the frame fits any size without scaling a picture.
void paintThrumboPanel(std::span<uint8_t> pixels, const thrumboLayout& l, int index) {
  const thrumboRect r = group(l, index);
  const int w = r.Dx(), h = r.Dy();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Distances to the nearer vertical and horizontal edge. With w = 100, x = 97 gives hx = 2,
      // the same as x = 2.
      const int hx = std::min(x, w - 1 - x), vy = std::min(y, h - 1 - y);
      uint8_t shade;
      if (hx < 8 && vy < 8) {
        // Adds 2 for the lower half and 1 for the right half, matching the table order. Near the
        // bottom right both apply and k is 3.
        const int k = (y > h - 1 - y ? 2 : 0) + (x > w - 1 - x ? 1 : 0);
        shade = thrumboPanelCorners[k][vy][hx];
      } else if (hx == 0 || vy == 0) {
        // The outer line of the frame, one pixel wide.
        shade = 212;
      } else if (y == 1) {
        // Must be tested before the next case, which also matches row 1 and would give the top the
        // darker inner line of the other three sides.
        shade = 122;
      } else if (vy == 1 || hx == 1) {
        shade = 77;
      } else {
        shade = 32;
      }
      putShade(pixels, l, r.MinX + x, r.MinY + y, shade);
    }
  }
}

// Paints a box with a two-pixel border, a divider near each end and an arrow outside each divider.
// The tests run from the most specific to the least, so the corners win over the border and the
// border over the dividers.
void paintThrumboSelector(std::span<uint8_t> pixels, const thrumboLayout& l) {
  const thrumboRect r = selector(l);
  const int w = r.Dx(), h = r.Dy(), m = h / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // b counts rows up from the bottom, as y counts them down from the top.
      const int hx = std::min(x, w - 1 - x), vy = std::min(y, h - 1 - y), b = h - 1 - y;
      uint8_t shade = 32;
      if (y < 3 && hx < 3) {
        shade = selectorTop[y][hx];
      } else if (b < 3 && hx < 3) {
        shade = selectorBottom[b][hx];
      } else if (hx < 2 || vy < 2) {
        shade = 212;
      } else if (x == 12 || x == 13) {
        shade = 212;
      } else if (x >= w - 15 && x <= w - 13) {
        // With w = 100 the divider covers columns 85 to 87: x = 87 reads entry 0 and x = 85 reads
        // entry 2.
        shade = selectorRightDivider[w - 13 - x];
      } else if (hx >= 4 && hx <= 9 && y >= m - 5 && y <= m + 5) {
        // The condition above bounds both indexes, rows 0 to 10 and columns 0 to 5. With h = 23, m
        // is 11, so y runs from 6 to 16 and the odd-height table is used.
        shade = thrumboArrows[h % 2][x > w - 1 - x ? 1 : 0][y - m + 5][hx - 4];
      }
      putShade(pixels, l, r.MinX + x, r.MinY + y, shade);
    }
  }
}

// Yields points relative to the dial's own top-left corner. Callers recognise a dial that is too
// small by its empty point list; the centre is set either way.
void thrumboDialOutline(dialOutline& out, int width, int height, double position) {
  const double radius = 0.45 * std::min(width, height) - 1;
  out.points.clear();
  const double cx = width * 0.5, cy = height * 0.5;
  out.centre = {static_cast<int>(norvan::RoundHalfEven(cx)), static_cast<int>(norvan::RoundHalfEven(cy))};
  // Also keeps 1 / radius below 1, where asin is defined. A side of 4 gives a radius of 0.8 and no
  // outline.
  if (!(radius > 1)) return;  // too small for an outline
  // Gives segments about three pixels long at any size. A side of 48 has a radius of 20.6, which
  // makes 41 steps and 42 points.
  const int steps = static_cast<int>(norvan::RoundHalfEven(2 / std::asin(1 / radius)));
  if (!std::isfinite(position)) position = 0;
  // With y pointing down, position 0 is 135 degrees, at the lower left; 0.5 is 270, at the top; 1
  // is 405, at the lower right.
  const double start = std::numbers::pi * (135 + 270 * position) / 180;
  // Runs to steps inclusive, so the last point closes the ring.
  for (int i = 0; i <= steps; ++i) {
    const double angle = i * 2 * std::numbers::pi / steps + start;
    out.points.push_back({static_cast<int>(norvan::RoundHalfEven(std::cos(angle) * radius + cx)),
                          static_cast<int>(norvan::RoundHalfEven(std::sin(angle) * radius + cy))});
  }
}

// Both scratch containers are refilled on each call and only save allocations, so one pair can
// serve several dials in turn.
void unstitchedDial(raskade::Context& canvas, dialOutline& scratch, std::vector<double>& xy, thrumboRect bounds,
                    double position) {
  thrumboDialOutline(scratch, bounds.Dx(), bounds.Dy(), position);
  if (scratch.points.empty()) return;
  xy.clear();
  for (const auto& p : scratch.points) {
    xy.push_back(p[0] + bounds.MinX);
    xy.push_back(p[1] + bounds.MinY);
  }
  raskade::Canvas2D& c = canvas.GetCanvas2D();
  c.FillColor({0, 0, 0, 255});
  c.LineColor(panelInk);
  c.LineWidth(2);
  c.Polygon(xy, static_cast<int>(scratch.points.size()));
  // The first outline point lies at the pointer's angle, so joining it to the centre draws the
  // pointer.
  c.Line(xy[0], xy[1], scratch.centre[0] + bounds.MinX, scratch.centre[1] + bounds.MinY);
  // Back to the panel's three shades: no anti-aliasing survives.
  std::span<uint8_t> px = canvas.GetImage().Data();
  const int w = canvas.Width();
  for (int y = std::max(bounds.MinY, 0); y < std::min(bounds.MaxY, canvas.Height()); ++y) {
    for (int x = std::max(bounds.MinX, 0); x < std::min(bounds.MaxX, w); ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Applies to every pixel within the bounds, including what was there before the dial. A
      // blended 150 becomes 212, 60 becomes 32 and 10 becomes 0; alpha is left alone.
      const uint8_t shade = p[0] >= 122 ? 212 : (p[0] < 16 ? 0 : 32);
      p[0] = p[1] = p[2] = shade;
    }
  }
}

// With no canvas, the next draw rebuilds everything, even for an unchanged layout.
void thrumboArtwork::reset() {
  canvas_.reset();
  backdrop_ = {};
  layout_ = {};
}

std::span<uint8_t> thrumboArtwork::draw(const thrumboLayout& l, const editorPanel& panel, dialStripImage strip) {
  // The canvas is tested as well as the layout, because an empty layout equals the cleared layout_
  // and would otherwise reach the dereference below with no canvas.
  if (!canvas_ || !(l == layout_)) {
    canvas_.emplace(raskade::NewContext(l.width, l.height));
    layout_ = l;
    thrumboBackdropInto(backdrop_, l);
  }
  std::span<uint8_t> px = canvas_->GetImage().Data();
  // An empty layout has no buffer at all, and memcpy must not see its null pointer.
  if (const size_t n = std::min(px.size(), backdrop_.size()); n > 0) std::memcpy(px.data(), backdrop_.data(), n);
  const pixelView frame{px.data(), l.width, l.height, l.width * 4};
  // A strip that is too short leaves the frame with the backdrop alone, so the frame offsets below
  // stay inside the data.
  if (strip.rgba.size() < size_t(dialStripWidth) * dialSize * 4) return px;
  for (int id = 1; id <= 5; ++id) {
    // Whatever the snapshot holds, only the strip's own frames are read.
    const int f = std::clamp(panel.frames[id], 0, dialFrames - 1);
    // Frames lie side by side, so a frame starts f * 48 pixels into the first row, and the stride
    // is that of the whole strip. Frame 2 starts at byte 384.
    const constPixelView src{strip.rgba.data() + size_t(f) * dialSize * 4, dialSize, dialSize, dialStripWidth * 4};
    compositeRGBA(frame, dial(l, id), src);
  }
  return px;
}

// The outline and coordinate scratch can stay, since each dial clears them before use.
void thrumboRaster::reset() {
  art_.reset();
  details_.reset();
}

std::span<uint8_t> thrumboRaster::draw(const thrumboLayout& l, const editorPanel& panel, dialStripImage strip,
                                       const editorFonts& fonts) {
  // Has to run first: it creates the canvas fetched on the next line, and it wipes the previous
  // frame's dials and captions.
  std::span<uint8_t> px = art_.draw(l, panel, strip);
  raskade::Context* canvas = art_.canvas();
  unstitchedDial(*canvas, outline_, xy_, dial(l, inputFrequencyDial), panel.inputAngle);
  unstitchedDial(*canvas, outline_, xy_, dial(l, orderID), panel.orderAngle);
  const pixelView frame{px.data(), l.width, l.height, l.width * 4};
  const auto captions = renderThrumboCaptions(l, panel);
  // Captions come after the vector dials, whose reduction to three shades would flatten any
  // caption pixels within their bounds.
  for (int i = 0; i < thrumboCaptionCount; ++i) details_.paintCaption(frame, l, captions[i], fonts, i);
  return px;
}

}  // namespace thrumbo
