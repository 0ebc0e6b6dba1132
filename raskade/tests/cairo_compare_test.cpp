// Checks the rasterizer and the stroker against cairo's image backend: the
// same random polygons filled (non-zero rule) and stroked (width 2, round
// joins) must give the same coverage up to the small differences of two
// anti-aliasing methods. A wrong winding, a missed span, a row off by one or
// a wrong join shows up as many pixels far apart. Failing cases are written
// as PNG files (Raskade, cairo, difference) for inspection.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "raskade/internal/canvas2d/canvas2d.h"

namespace raskade {
namespace {

struct Case {
  std::vector<double> xy;
  int canvas;
  bool stroke;
};

// Polygons of 3 to 40 vertices inside a box of 8 to 256 pixels, at random
// subpixel positions, with a margin for the stroke.
Case MakeCase(std::mt19937& rng, bool stroke) {
  int size = std::uniform_int_distribution<int>(8, 256)(rng);
  int n = std::uniform_int_distribution<int>(3, 40)(rng);
  std::uniform_real_distribution<double> in(4, 4 + size);
  Case c{{}, size + 8, stroke};
  for (int i = 0; i < 2 * n; ++i) c.xy.push_back(in(rng));
  return c;
}

// A convex polygon of 3 to 40 vertices on a circle of diameter 8 to 256
// pixels, at random subpixel positions. No edges cross, so the two
// anti-aliasing methods must agree closely everywhere.
Case MakeConvexCase(std::mt19937& rng) {
  int size = std::uniform_int_distribution<int>(8, 256)(rng);
  int n = std::uniform_int_distribution<int>(3, 40)(rng);
  std::uniform_real_distribution<double> angle(0, 6.283185307179586);
  std::vector<double> a(static_cast<size_t>(n));
  for (double& v : a) v = angle(rng);
  std::sort(a.begin(), a.end());
  Case c{{}, size + 8, false};
  double centre = 4 + size / 2.0, r = size / 2.0;
  for (double t : a) {
    c.xy.push_back(centre + r * std::cos(t));
    c.xy.push_back(centre + r * std::sin(t));
  }
  return c;
}

// Coverage (alpha) per pixel, row by row.
using Alpha = std::vector<uint8_t>;

Alpha DrawRaskade(const Case& c, bool evenOdd = false, double shiftY = 0, int join = vcgen::RoundJoin) {
  std::vector<uint8_t> px(size_t(c.canvas) * size_t(c.canvas) * 4);
  canvas2d::Canvas2D e;
  e.Attach(px, c.canvas, c.canvas, c.canvas * 4);
  e.EvenOdd(evenOdd);
  e.LineWidth(2);
  e.LineJoin(join);
  e.FillColor({255, 255, 255, 255});
  e.LineColor({255, 255, 255, 255});
  e.ResetPath();
  for (size_t i = 0; i < c.xy.size(); i += 2) {
    if (i == 0) {
      e.MoveTo(c.xy[0], c.xy[1] + shiftY);
    } else {
      e.LineTo(c.xy[i], c.xy[i + 1] + shiftY);
    }
  }
  e.ClosePolygon();
  e.DrawPath(c.stroke ? canvas2d::DrawStrokeOnly : canvas2d::DrawFillOnly);
  Alpha a(size_t(c.canvas) * size_t(c.canvas));
  for (size_t i = 0; i < a.size(); ++i) a[i] = px[4 * i + 3];
  return a;
}

Alpha DrawCairo(const Case& c) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, c.canvas, c.canvas);
  cairo_t* cr = cairo_create(s);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, 2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  for (size_t i = 0; i < c.xy.size(); i += 2) {
    if (i == 0) {
      cairo_move_to(cr, c.xy[0], c.xy[1]);
    } else {
      cairo_line_to(cr, c.xy[i], c.xy[i + 1]);
    }
  }
  cairo_close_path(cr);
  if (c.stroke) {
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_surface_flush(s);
  Alpha a(size_t(c.canvas) * size_t(c.canvas));
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < c.canvas; ++y)
    for (int x = 0; x < c.canvas; ++x) a[size_t(y * c.canvas + x)] = data[y * stride + x];
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return a;
}

// How far two coverage images are apart, counted against the number of
// edge pixels (partial coverage in cairo's image), where the two methods
// legitimately differ: this rasterizer sums signed area per pixel, so a
// pixel partly covered twice reads darker than cairo's sampled winding
// count, and partly covered with opposite windings lighter.
struct Diff {
  int far = 0;   // pixels more than 64 levels apart
  int hard = 0;  // pixels more than 128 levels apart
  int edge = 0;
  double FarShare() const { return double(far) / std::max(edge, 1); }
  double HardShare() const { return double(hard) / std::max(edge, 1); }
};

// Measured over 3000 fills and 3000 strokes: at most 22 % of the edge
// pixels are more than 64 apart and at most 4.1 % more than 128 apart. A
// shift by one row gives at least 56 % and 26 %.
constexpr double kFarShare = 0.35;
constexpr double kHardShare = 0.10;
constexpr int kSlack = 4;
// Strokes differ by more than 128 levels at no more than 4 pixels (of 3000
// cases); a wrong join puts 8 or more there in 92 % of the cases.
constexpr int kStrokeHardPixels = 8;

Diff Compare(const Alpha& a, const Alpha& b) {
  Diff d;
  for (size_t i = 0; i < a.size(); ++i) {
    int v = std::abs(int(a[i]) - int(b[i]));
    d.far += v > 64;
    d.hard += v > 128;
    d.edge += b[i] > 0 && b[i] < 255;
  }
  return d;
}

bool Fails(const Diff& d, bool stroke) {
  return d.far > kFarShare * d.edge + kSlack || d.hard > kHardShare * d.edge + kSlack ||
         (stroke && d.hard > kStrokeHardPixels);
}

// Fills of simple polygons: measured over 2000 cases, no pixel is more
// than 24 levels apart, except single pixels where cairo itself spills a
// cell's coverage into the empty pixel beside a vertex (1 case in 2000).
// Shifting the polygon by 1/16 pixel already breaks this in 3 of 4 cases.
constexpr int kConvexLevels = 24;
constexpr int kConvexPixels = 2;

int PixelsApart(const Alpha& a, const Alpha& b, int levels) {
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(int(a[i]) - int(b[i])) > levels;
  return n;
}

void SavePng(const Alpha& a, int w, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, w);
  uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = a[size_t(y * w + x)];
      uint32_t px = 0xFF000000u | (v << 16) | (v << 8) | v;
      std::memcpy(data + y * stride + 4 * x, &px, 4);
    }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

void SaveFailure(const Case& c, const Alpha& mine, const Alpha& theirs, int index) {
  std::filesystem::create_directories(RASKADE_FAILURE_DIR);
  std::string base = std::string(RASKADE_FAILURE_DIR) + "/" + (c.stroke ? "stroke_" : "fill_") + std::to_string(index);
  Alpha diff(mine.size());
  for (size_t i = 0; i < diff.size(); ++i) diff[i] = uint8_t(std::abs(int(mine[i]) - int(theirs[i])));
  SavePng(mine, c.canvas, base + "_raskade.png");
  SavePng(theirs, c.canvas, base + "_cairo.png");
  SavePng(diff, c.canvas, base + "_diff.png");
  ADD_FAILURE() << "case " << index << " differs; images at " << base << "_*.png";
}

class CairoCompare : public ::testing::TestWithParam<bool> {};

TEST_P(CairoCompare, RandomPolygonsAgree) {
  const bool stroke = GetParam();
  std::mt19937 rng(stroke ? 2024 : 1999);
  double worstFar = 0, worstHard = 0;
  const char* env = std::getenv("RASKADE_CAIRO_CASES");
  const int cases = env ? std::atoi(env) : 400;
  for (int i = 0; i < cases; ++i) {
    Case c = MakeCase(rng, stroke);
    Alpha mine = DrawRaskade(c), theirs = DrawCairo(c);
    Diff d = Compare(mine, theirs);
    worstFar = std::max(worstFar, d.FarShare());
    worstHard = std::max(worstHard, d.HardShare());
    if (Fails(d, stroke)) SaveFailure(c, mine, theirs, i);
  }
  std::printf("%s: %d cases, worst share of edge pixels > 64 apart %.3f, > 128 apart %.3f\n",
              stroke ? "stroke" : "fill", cases, worstFar, worstHard);
}

TEST(CairoCompareConvex, FillsAgreeClosely) {
  std::mt19937 rng(321);
  int worst = 0;
  for (int i = 0; i < 400; ++i) {
    Case c = MakeConvexCase(rng);
    Alpha mine = DrawRaskade(c), theirs = DrawCairo(c);
    int apart = PixelsApart(mine, theirs, kConvexLevels);
    worst = std::max(worst, apart);
    if (apart > kConvexPixels) SaveFailure(c, mine, theirs, 10000 + i);
  }
  std::printf("convex fill: 400 cases, at most %d pixels more than %d levels apart\n", worst, kConvexLevels);
}

// A subpixel offset (a wrong rounding of coordinates or pixel centres) is
// invisible to the loose comparison of self-intersecting shapes but not to
// this one.
TEST(CairoCompareSensitivity, DetectsEighthPixelShift) {
  std::mt19937 rng(8);
  int caught = 0, cases = 40;
  for (int i = 0; i < cases; ++i) {
    Case c = MakeConvexCase(rng);
    caught += PixelsApart(DrawRaskade(c, false, 0.125), DrawCairo(c), kConvexLevels) > kConvexPixels;
  }
  EXPECT_GE(caught, cases * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(FillAndStroke, CairoCompare, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Stroke" : "Fill"; });

// The comparison must be able to fail: the wrong fill rule, a shift by one
// row and the wrong join are caught.
TEST(CairoCompareSensitivity, DetectsWrongWindingRowShiftAndJoin) {
  std::mt19937 rng(5);
  int windingCaught = 0, shiftCaught = 0, joinCaught = 0, cases = 40;
  for (int i = 0; i < cases; ++i) {
    Case c = MakeCase(rng, false);
    c.xy.resize(std::max<size_t>(c.xy.size(), 2 * 12));  // self-intersecting enough
    for (double& v : c.xy)
      if (v == 0) v = 4 + std::uniform_real_distribution<double>(0, c.canvas - 8)(rng);
    Alpha theirs = DrawCairo(c);
    if (Fails(Compare(DrawRaskade(c, true), theirs), false)) windingCaught++;
    if (Fails(Compare(DrawRaskade(c, false, 1.0), theirs), false)) shiftCaught++;
    Case s = c;
    s.stroke = true;
    if (Fails(Compare(DrawRaskade(s, false, 0, vcgen::MiterJoin), DrawCairo(s)), true)) joinCaught++;
  }
  std::printf("caught: winding %d, row shift %d, join %d of %d\n", windingCaught, shiftCaught, joinCaught, cases);
  EXPECT_GE(windingCaught, cases * 3 / 4);
  EXPECT_EQ(shiftCaught, cases);
  EXPECT_GE(joinCaught, cases * 3 / 4);
}

}  // namespace
}  // namespace raskade
