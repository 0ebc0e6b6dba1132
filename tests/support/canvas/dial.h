// The editor's vector dial on a 48 x 48 square, as the canvas's allocation
// test and its benchmark draw it: a 42-point outline filled black, outlined
// in the panel ink at width 2, and the pointer line from the outline's first
// point to the centre.
#pragma once

#include <cmath>
#include <vector>

#include "raskade/canvas.h"

namespace testsupport::canvas {

// The outline at `position` (0 to 1 along the dial's 270 degrees), as
// x, y pairs on whole pixels.
inline std::vector<double> DialOutline(double position) {
  const double size = 48, radius = 0.45 * size - 1;
  const int steps = int(std::nearbyint(2 / std::asin(1 / radius)));
  const double pi = 3.14159265358979323846, start = pi * (135 + 270 * position) / 180;
  std::vector<double> xy;
  for (int i = 0; i <= steps; ++i) {
    double a = i * 2 * pi / steps + start;
    xy.push_back(std::nearbyint(std::cos(a) * radius + size * 0.5));
    xy.push_back(std::nearbyint(std::sin(a) * radius + size * 0.5));
  }
  return xy;
}

inline void DrawDial(raskade::Canvas2D& c, const std::vector<double>& xy) {
  c.FillColor({0, 0, 0, 255});
  c.LineColor({212, 212, 212, 255});
  c.LineWidth(2);
  c.Polygon(xy, int(xy.size() / 2));
  c.Line(xy[0], xy[1], 24, 24);
}

}  // namespace testsupport::canvas
