// The panel's backdrop written out on its own, for tests that compare
// painted pixels (in memory or read back from the X server) with it. The
// shade tables are typed in here again rather than taken from the painting
// code, so a slip in either shows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins/bass/thrumbo/editor/controls.h"

namespace thrumbo::model {

// The noise: a 32-bit LCG, a one-pole smoother in single precision, shades
// 0 … 63 rounded half to even; one shade per pixel in raster order.
inline std::vector<uint8_t> noise(int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h);
  uint32_t r = 0;
  float f = 0;
  for (auto& v : out) {
    r = r * 134775813u + 1u;
    volatile float s = float(double(r) / 4294967296.0);
    volatile float a = f * 0.9f;
    volatile float b = s * 0.1f;
    f = a + b;
    v = uint8_t(std::nearbyint(double(f) * 63.0));  // default rounding mode: half to even
  }
  return out;
}

// A group frame's straight edges, away from the 8 x 8 corner zones: outer
// line 212, inner line 122 at the top and 77 elsewhere, interior 32.
inline int groupEdge(thrumboRect g, int x, int y) {
  const int rx = x - g.MinX, ry = y - g.MinY, w = g.Dx(), h = g.Dy();
  if (rx == 0 || rx == w - 1 || ry == 0 || ry == h - 1) return 212;
  if (ry == 1) return 122;
  if (rx == 1 || rx == w - 2 || ry == h - 2) return 77;
  return 32;
}

// [corner][rows from the nearer horizontal edge][columns from the nearer
// vertical edge]; corners top-left, top-right, bottom-left, bottom-right.
inline constexpr uint8_t cornerShades[4][8][8] = {
    {{16, 16, 40, 89, 150, 212, 212, 212}, {16, 16, 199, 212, 212, 212, 189, 133}, {16, 126, 212, 212, 133, 65, 32, 32},
     {126, 212, 212, 99, 32, 32, 32, 32}, {212, 212, 144, 32, 32, 32, 32, 32}, {212, 189, 32, 32, 32, 32, 32, 32},
     {212, 144, 32, 32, 32, 32, 32, 32}, {212, 99, 32, 32, 32, 32, 32, 32}},
    {{16, 16, 40, 138, 212, 212, 212, 212}, {16, 89, 199, 212, 212, 189, 133, 122}, {52, 212, 212, 178, 99, 32, 32, 32},
     {199, 212, 167, 32, 32, 32, 32, 32}, {212, 200, 43, 32, 32, 32, 32, 32}, {212, 155, 32, 32, 32, 32, 32, 32},
     {212, 110, 32, 32, 32, 32, 32, 32}, {212, 77, 32, 32, 32, 32, 32, 32}},
    {{16, 16, 65, 163, 212, 212, 212, 212}, {16, 28, 199, 212, 212, 167, 88, 77}, {16, 163, 212, 200, 77, 32, 32, 32},
     {138, 212, 212, 65, 32, 32, 32, 32}, {212, 212, 99, 32, 32, 32, 32, 32}, {212, 178, 32, 32, 32, 32, 32, 32},
     {212, 133, 32, 32, 32, 32, 32, 32}, {212, 88, 32, 32, 32, 32, 32, 32}},
    {{16, 16, 65, 187, 212, 212, 212, 212}, {16, 138, 212, 212, 212, 144, 88, 77}, {89, 212, 212, 144, 54, 32, 32, 32},
     {199, 212, 133, 32, 32, 32, 32, 32}, {212, 200, 32, 32, 32, 32, 32, 32}, {212, 144, 32, 32, 32, 32, 32, 32},
     {212, 99, 32, 32, 32, 32, 32, 32}, {212, 77, 32, 32, 32, 32, 32, 32}},
};

// [height odd][right arrow][row][columns from the nearer vertical edge − 4].
inline constexpr uint8_t arrowShades[2][2][11][6] = {
    {{{32, 32, 32, 32, 99, 32}, {32, 32, 32, 99, 212, 32}, {32, 32, 99, 214, 212, 32}, {32, 99, 214, 246, 212, 32},
      {122, 214, 246, 255, 212, 32}, {144, 220, 252, 255, 212, 32}, {32, 144, 220, 252, 212, 32},
      {32, 32, 144, 220, 212, 32}, {32, 32, 32, 144, 212, 32}, {32, 32, 32, 32, 99, 32}, {32, 32, 32, 32, 32, 32}},
     {{32, 32, 32, 32, 99, 43}, {32, 32, 32, 144, 212, 77}, {32, 32, 144, 220, 220, 77}, {32, 144, 220, 252, 222, 77},
      {133, 220, 252, 255, 222, 77}, {144, 228, 255, 255, 222, 77}, {43, 178, 228, 255, 222, 77},
      {32, 43, 178, 228, 222, 77}, {32, 32, 43, 178, 212, 77}, {32, 32, 32, 43, 122, 43}, {32, 32, 32, 32, 32, 32}}},
    {{{32, 32, 32, 32, 32, 32}, {32, 32, 32, 43, 189, 32}, {32, 32, 43, 178, 212, 32}, {32, 43, 178, 228, 212, 32},
      {43, 178, 228, 255, 212, 32}, {189, 222, 255, 255, 212, 32}, {65, 200, 238, 255, 212, 32},
      {32, 65, 200, 238, 212, 32}, {32, 32, 65, 200, 212, 32}, {32, 32, 32, 65, 189, 32}, {32, 32, 32, 32, 32, 32}},
     {{32, 32, 32, 32, 32, 32}, {32, 32, 32, 65, 189, 65}, {32, 32, 65, 200, 214, 77}, {32, 65, 200, 238, 222, 77},
      {65, 200, 238, 255, 222, 77}, {155, 233, 255, 255, 222, 77}, {99, 214, 246, 255, 222, 77},
      {32, 99, 214, 246, 222, 77}, {32, 32, 99, 214, 217, 77}, {32, 32, 32, 99, 212, 65}, {32, 32, 32, 32, 32, 32}}},
};

// Every pixel of a group frame, its rounded corners included.
inline int groupShade(thrumboRect g, int x, int y) {
  const int left = x - g.MinX, right = g.MaxX - 1 - x, top = y - g.MinY, bottom = g.MaxY - 1 - y;
  const int hx = std::min(left, right), vy = std::min(top, bottom);
  if (hx < 8 && vy < 8) return cornerShades[(bottom < top ? 2 : 0) + (right < left ? 1 : 0)][vy][hx];
  return groupEdge(g, x, y);
}

// Every pixel of the type selector's box: bevelled corners, a two-pixel
// border, the dividers beside the arrow zones and the arrows centred on
// row h / 2.
inline int selectorShade(thrumboRect s, int x, int y) {
  static constexpr uint8_t top[3][3] = {{16, 89, 199}, {89, 212, 212}, {199, 212, 144}};
  static constexpr uint8_t bottom[3][3] = {{16, 114, 199}, {114, 212, 212}, {199, 212, 122}};
  const int w = s.Dx(), h = s.Dy(), rx = x - s.MinX, ry = y - s.MinY;
  const int fromRight = w - 1 - rx, fromBottom = h - 1 - ry;
  const int hx = std::min(rx, fromRight), vy = std::min(ry, fromBottom);
  if (ry < 3 && hx < 3) return top[ry][hx];
  if (fromBottom < 3 && hx < 3) return bottom[fromBottom][hx];
  if (hx < 2 || vy < 2) return 212;
  if (rx == 12 || rx == 13) return 212;
  if (rx == w - 15) return 77;
  if (rx == w - 14) return 212;
  if (rx == w - 13) return 167;
  const int row = ry - h / 2 + 5;
  if (hx >= 4 && hx <= 9 && row >= 0 && row <= 10) return arrowShades[h % 2][fromRight < rx ? 1 : 0][row][hx - 4];
  return 32;
}

}  // namespace thrumbo::model
