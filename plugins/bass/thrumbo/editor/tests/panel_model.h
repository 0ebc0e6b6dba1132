// The panel's backdrop written out on its own, for tests that compare
// painted pixels (in memory or read back from the X server) with it.
#pragma once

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

// Whether (x, y) lies in one of the 8 x 8 rounded corner zones of g.
inline bool inCorner(thrumboRect g, int x, int y) {
  return std::min(x - g.MinX, g.MaxX - 1 - x) < 8 && std::min(y - g.MinY, g.MaxY - 1 - y) < 8;
}

}  // namespace thrumbo::model
