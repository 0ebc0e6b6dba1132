// thrumbo-dialstrip <out.png>: draws the editor's dial strip with Raskade:
// 65 frames of 48 x 48 side by side, the knob at evenly spaced positions of
// a 270 degree travel (frame 0 pointing lower left, 32 straight up, 64 lower
// right), written as an 8-bit RGBA PNG. Every pixel is grey; the knob and
// its scale plate are opaque and the corners transparent.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "raskade/canvas.h"
#include "tools/common/tool_main.h"

namespace {

constexpr int kFrame = 48, kFrames = 65;
constexpr double kCx = 24, kCy = 24;

constexpr double kPlateR = 23.5;   // opaque plate the scale is printed on
constexpr double kScaleR = 20.0;   // centre line of the scale ring
constexpr double kKnobR = 15.5;    // knob body
constexpr double kFaceR = 12.5;    // knob face, inside the bevel

raskade::Color grey(int v) { return {uint8_t(v), uint8_t(v), uint8_t(v), 255}; }

// Screen angle (y down, growing clockwise) of a travel position 0..1: the
// same convention as the editor's drawn dials.
double travelAngle(double position) { return std::numbers::pi * (135 + 270 * position) / 180; }

void circle(std::vector<double>& xy, double cx, double cy, double r) {
  xy.clear();
  const int n = 96;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
}

void disc(raskade::Canvas2D& c, double cx, double cy, double r, raskade::Color fill) {
  std::vector<double> xy;
  circle(xy, cx, cy, r);
  c.FillColor(fill);
  c.Engine().ResetPath();
  for (size_t i = 0; i < xy.size(); i += 2) {
    if (i == 0)
      c.MoveTo(xy[0], xy[1]);
    else
      c.LineTo(xy[i], xy[i + 1]);
  }
  c.Engine().ClosePolygon();
  c.Engine().DrawPath(raskade::canvas2d::DrawFillOnly);
}

// A disc whose grey runs from `top` to `bottom`, drawn one pixel row at a
// time through the clip box: a light from above without a gradient fill.
void shadedDisc(raskade::Canvas2D& c, int x0, double cx, double cy, double r, int top, int bottom) {
  for (int y = int(std::floor(cy - r)); y < int(std::ceil(cy + r)); ++y) {
    double t = (y + 0.5 - (cy - r)) / (2 * r);
    t = std::clamp(t, 0.0, 1.0);
    c.ClipBox(x0, y, x0 + kFrame - 1, y);
    disc(c, cx, cy, r, grey(int(std::lround(top + (bottom - top) * t))));
  }
  c.ClipBox(0, 0, kFrame * kFrames - 1, kFrame - 1);
}

void arc(raskade::Canvas2D& c, double cx, double cy, double r, double from, double to, raskade::Color color,
         double width) {
  if (to <= from) return;
  c.LineColor(color);
  c.LineWidth(width);
  c.Engine().ResetPath();
  const int n = std::max(2, int(std::ceil((to - from) / (std::numbers::pi / 90))));
  for (int i = 0; i <= n; ++i) {
    double a = from + (to - from) * i / n;
    if (i == 0)
      c.MoveTo(cx + r * std::cos(a), cy + r * std::sin(a));
    else
      c.LineTo(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  c.Engine().DrawPath(raskade::canvas2d::DrawStrokeOnly);
}

void radial(raskade::Canvas2D& c, double cx, double cy, double angle, double r1, double r2, raskade::Color color,
            double width) {
  c.LineColor(color);
  c.LineWidth(width);
  c.Line(cx + r1 * std::cos(angle), cy + r1 * std::sin(angle), cx + r2 * std::cos(angle), cy + r2 * std::sin(angle));
}

void drawFrame(raskade::Canvas2D& c, int k) {
  const double position = k / double(kFrames - 1);
  const double x0 = kFrame * k;
  const double cx = x0 + kCx, cy = kCy;
  const double start = travelAngle(0), end = travelAngle(1), at = travelAngle(position);

  // The plate, matching the panel's interior grey, with a faint rim.
  disc(c, cx, cy, kPlateR, grey(44));
  disc(c, cx, cy, kPlateR - 1, grey(32));

  // Scale ring: a dark track over the whole travel, lit up to the current
  // position, with ticks at the ends and every tenth of the travel.
  c.Engine().LineCap(raskade::vcgen::RoundCap);
  arc(c, cx, cy, kScaleR, start, end, grey(96), 2.2);
  arc(c, cx, cy, kScaleR, start, at, grey(212), 2.2);
  c.Engine().LineCap(raskade::vcgen::ButtCap);
  for (int t = 0; t <= 10; ++t) radial(c, cx, cy, travelAngle(t / 10.0), 21.9, 23.2, grey(t % 5 ? 110 : 170), 1.0);

  // Drop shadow, then the knob: a bevelled rim lit from above around a
  // face shaded the other way, so the face reads as slightly dished.
  disc(c, cx + 0.6, cy + 1.4, kKnobR + 0.6, grey(8));
  shadedDisc(c, int(x0), cx, cy, kKnobR, 150, 36);
  shadedDisc(c, int(x0), cx, cy, kKnobR - 1.2, 104, 44);
  shadedDisc(c, int(x0), cx, cy, kFaceR, 56, 86);

  // Pointer: a light bar from near the centre to the bevel.
  c.Engine().LineCap(raskade::vcgen::RoundCap);
  radial(c, cx, cy, at, 4.5, kFaceR - 0.5, grey(228), 2.6);
  c.Engine().LineCap(raskade::vcgen::ButtCap);
}

}  // namespace

static int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: thrumbo-dialstrip <out.png>\n");
    return 2;
  }
  raskade::Context ctx = raskade::NewContext(kFrame * kFrames, kFrame);
  raskade::Canvas2D& c = ctx.GetCanvas2D();
  for (int k = 0; k < kFrames; ++k) {
    c.ClipBox(kFrame * k, 0, kFrame * k + kFrame - 1, kFrame - 1);
    drawFrame(c, k);
  }
  std::span<uint8_t> px = ctx.GetImage().Data();

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = kFrame * kFrames;
  img.height = kFrame;
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&img, argv[1], 0, px.data(), kFrame * kFrames * 4, nullptr)) {
    std::fprintf(stderr, "thrumbo-dialstrip: %s\n", img.message);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return tools::GuardedMain("thrumbo-dialstrip", [&] { return run(argc, argv); });
}
