#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "raskade/internal/rasterizer/rasterizer_scanline_aa.h"
#include "raskade/internal/scanline/scanline_u8.h"

namespace raskade::rasterizer {
namespace {

using Pts = std::vector<std::pair<double, double>>;
using Coverage = std::map<std::pair<int, int>, int>;  // (y, x) -> alpha

void AddPolygon(RasterizerScanlineAA& r, const Pts& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    r.AddVertex(i == 0 ? path::CmdMoveTo : path::CmdLineTo, pts[i].first, pts[i].second);
  }
  r.AddVertex(path::CmdEndPoly | path::FlagClose, 0, 0);
}

Coverage Sweep(RasterizerScanlineAA& r, int* rows = nullptr, int clipW = 0, int clipH = 0) {
  Coverage cov;
  scanline::ScanlineU8 sl;
  if (rows) *rows = 0;
  if (!r.RewindScanlines()) return cov;
  sl.Reset(r.MinX(), r.MaxX());
  while (r.SweepScanline(sl)) {
    if (rows) ++*rows;
    for (const scanline::Span* s = sl.BeginIterator(); s != sl.EndIterator(); ++s)
      for (int i = 0; i < s->Len; ++i) {
        int x = s->X + i;
        if (clipW && (x < 0 || x >= clipW || sl.Y() < 0 || sl.Y() >= clipH)) continue;
        cov[{sl.Y(), x}] = s->Covers[i];
      }
  }
  return cov;
}

Coverage Rasterize(std::initializer_list<Pts> polys, FillingRule rule = FillNonZero, int* rows = nullptr) {
  RasterizerScanlineAA r;
  r.FillingRule(rule);
  for (const Pts& p : polys) AddPolygon(r, p);
  return Sweep(r, rows);
}

TEST(Rasterizer, ExactCoverage) {
  int rows;
  Coverage pixel = Rasterize({{{1, 1}, {2, 1}, {2, 2}, {1, 2}}}, FillNonZero, &rows);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(pixel, (Coverage{{{1, 1}, 255}}));

  EXPECT_EQ(Rasterize({{{0.5, 0}, {1.5, 0}, {1.5, 1}, {0.5, 1}}}), (Coverage{{{0, 0}, 128}, {{0, 1}, 128}}));

  Coverage tri = Rasterize({{{0, 0}, {4, 0}, {0, 4}}});
  Coverage want;
  int rowsWant[4][4] = {{255, 255, 255, 128}, {255, 255, 128, 0}, {255, 128, 0, 0}, {128, 0, 0, 0}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      if (rowsWant[y][x]) want[{y, x}] = rowsWant[y][x];
  EXPECT_EQ(tri, want);
}

TEST(Rasterizer, FillRules) {
  Pts a{{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  Pts b{{1, 0}, {3, 0}, {3, 1}, {1, 1}};
  Pts bReversed{{1, 0}, {1, 1}, {3, 1}, {3, 0}};
  Coverage all{{{0, 0}, 255}, {{0, 1}, 255}, {{0, 2}, 255}};
  Coverage hole{{{0, 0}, 255}, {{0, 2}, 255}};
  EXPECT_EQ(Rasterize({a, b}, FillNonZero), all);
  EXPECT_EQ(Rasterize({a, b}, FillEvenOdd), hole);
  EXPECT_EQ(Rasterize({a, bReversed}, FillNonZero), hole);
}

TEST(Rasterizer, AutoCloseAndGamma) {
  RasterizerScanlineAA r;
  r.MoveToD(0, 0);
  r.LineToD(4, 0);
  r.LineToD(0, 4);  // no close
  EXPECT_EQ(Sweep(r), Rasterize({{{0, 0}, {4, 0}, {0, 4}}}));

  r.Reset();
  r.SetGamma([](double x) { return x >= 0.5 ? 1.0 : 0.0; });
  AddPolygon(r, {{0.5, 0}, {1.5, 0}, {1.5, 1}, {0.5, 1}});
  EXPECT_EQ(Sweep(r), (Coverage{{{0, 0}, 255}, {{0, 1}, 255}}));
}

// A contour that begins with a line-to starts at that point, as the stroke
// generator takes it; it neither joins a point left over from an earlier
// shape nor the origin.
TEST(Rasterizer, LeadingLineToStartsTheContour) {
  Coverage want = Rasterize({{{30, 10}, {30, 30}, {10, 30}}});
  RasterizerScanlineAA r;
  for (int pass = 0; pass < 2; ++pass) {
    r.Reset();
    r.LineToD(30, 10);
    r.LineToD(30, 30);
    r.LineToD(10, 30);
    EXPECT_EQ(Sweep(r), want) << "pass " << pass;
    // Leaves the clipper and the contour start somewhere else.
    r.Reset();
    AddPolygon(r, {{2, 40}, {5, 44}, {1, 47}});
    Sweep(r);
  }
}

TEST(Rasterizer, UpscaleRoundsHalfAwayFromZero) {
  EXPECT_EQ(IntConv::Upscale(1.0), 256);
  EXPECT_EQ(IntConv::Upscale(0.5 / 256), 1);
  EXPECT_EQ(IntConv::Upscale(-0.5 / 256), -1);
  EXPECT_EQ(IntConv::Upscale(0.49 / 256), 0);
  EXPECT_EQ(IntConv::Upscale(1e300), 0x7FFFFFFF);
  EXPECT_EQ(IntConv::Upscale(-1e300), -0x7FFFFFFF);
  EXPECT_EQ(IntConv::Upscale(std::nan("")), 0);  // converting NaN to an integer is undefined
}

// An edge of 20000 pixels is traced as two halves meeting at the midpoint
// in subpixels.
TEST(Rasterizer, LongEdgeSplitsAtMidpoint) {
  double x1 = 0.3, y1 = 2.7, x2 = 20000.6, y2 = 7.1;
  int64_t mx = (IntConv::Upscale(x1) + IntConv::Upscale(x2)) >> 1;
  int64_t my = (IntConv::Upscale(y1) + IntConv::Upscale(y2)) >> 1;
  Coverage whole = Rasterize({{{x1, y1}, {x2, y2}, {x2, 12}, {x1, 12}}});
  Coverage halves = Rasterize({{{x1, y1}, {mx / 256.0, my / 256.0}, {x2, y2}, {x2, 12}, {x1, 12}}});
  EXPECT_FALSE(whole.empty());
  EXPECT_EQ(whole, halves);
}

TEST(Rasterizer, CellsBeyondLimitAreDropped) {
  // A wide triangle traced 600 times over crosses far more than 2^20 cells.
  RasterizerScanlineAA r;
  r.MoveToD(0, 0);
  for (int i = 0; i < 600; ++i) {
    r.LineToD(2000, 60);
    r.LineToD(0, 60);
    r.LineToD(0, 0);
  }
  ASSERT_TRUE(r.RewindScanlines());
  EXPECT_EQ(r.Outline().TotalCells(), 256u * 4096u);
  scanline::ScanlineU8 sl;
  sl.Reset(r.MinX(), r.MaxX());
  int rows = 0;
  while (r.SweepScanline(sl)) ++rows;
  EXPECT_GE(rows, 1);
  EXPECT_LE(rows, 60);
}

// The block limit counts blocks of 4096 cells: a limit too large for the
// product in 32 bits still admits the cells, and a limit of 0 admits none.
TEST(Rasterizer, CellBlockLimitOfAnySize) {
  auto square = [](RasterizerCellsAASimple& cells) {
    const int64_t p[5][2] = {{300, 300}, {2900, 400}, {2800, 2700}, {200, 2600}, {300, 300}};
    for (int i = 0; i < 4; ++i) cells.Line(p[i][0], p[i][1], p[i + 1][0], p[i + 1][1]);
    cells.SortCells();
    return cells.TotalCells();
  };
  RasterizerCellsAASimple usual(256);
  const uint32_t want = square(usual);
  ASSERT_GT(want, 0u);
  struct Case {
    uint32_t blocks, cells;
  } cases[] = {{0, 0}, {1, want}, {1u << 20, want}, {(1u << 20) + 1, want}, {0xFFFFFFFFu, want}};
  for (const Case& c : cases) {
    RasterizerCellsAASimple cells(c.blocks);
    EXPECT_EQ(square(cells), c.cells) << c.blocks;
  }
}

// The visible window only bounds work: coverage inside it is identical to
// what the unbounded rasterizer gives, for edges that leave it on every side,
// cross it, or lie far away (also beyond the 16384 pixels at which edges
// are split, so that split halves meet the window too).
TEST(Rasterizer, WindowKeepsCoverageExact) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> near(-120, 250), far(-4000, 4000), veryFar(-40000, 40000);
  std::uniform_int_distribution<int> count(3, 12), pick(0, 9);
  for (int iter = 0; iter < 300; ++iter) {
    Pts p;
    int n = count(rng);
    // Every fifth polygon is wide rather than tall, which keeps the
    // unbounded sweep affordable.
    bool wide = iter % 5 == 0;
    for (int i = 0; i < n; ++i) {
      bool isFar = pick(rng) < 2;
      double x = isFar ? (wide ? veryFar(rng) : far(rng)) : near(rng);
      double y = isFar && !wide ? far(rng) : near(rng);
      p.push_back({x, y});
    }
    RasterizerScanlineAA free, boxed;
    boxed.ClipBox(0, 0, 128, 100);
    FillingRule rule = iter % 2 ? FillEvenOdd : FillNonZero;
    free.FillingRule(rule);
    boxed.FillingRule(rule);
    AddPolygon(free, p);
    AddPolygon(boxed, p);
    ASSERT_EQ(Sweep(free, nullptr, 128, 100), Sweep(boxed, nullptr, 128, 100)) << "polygon " << iter;
    // Nothing outside the window (but the folded columns beside it) is stored.
    const auto& o = boxed.Outline();
    if (o.TotalCells()) {
      EXPECT_GE(o.MinY(), 0);
      EXPECT_LT(o.MaxY(), 100);
      EXPECT_GE(o.MinX(), -1);
      EXPECT_LE(o.MaxX(), 128);
    }
  }
}

TEST(Rasterizer, NaNCoordinateDrawsNothing) {
  RasterizerScanlineAA r;
  AddPolygon(r, {{0, 0}, {10, 0}, {std::nan(""), 10}});
  EXPECT_FALSE(r.RewindScanlines());
  // The next shape starts clean.
  r.Reset();
  AddPolygon(r, {{1, 1}, {2, 1}, {2, 2}, {1, 2}});
  EXPECT_EQ(Sweep(r), (Coverage{{{1, 1}, 255}}));
}

TEST(Scanline, SpansAreCutToTheirRange) {
  scanline::ScanlineU8 sl;
  sl.Reset(10, 19);  // covers for x = 10 ... 20
  sl.AddSpan(5, 8, 100);   // x 5..12 -> 10..12
  sl.AddCell(13, 50);      // joins the span
  sl.AddCell(40, 1);       // outside: ignored
  sl.AddSpan(18, 10, 7);   // cut at the end of the covers
  sl.Finalize(3);
  ASSERT_EQ(sl.NumSpans(), 2u);
  const scanline::Span* s = sl.BeginIterator();
  EXPECT_EQ(s[0].X, 10);
  EXPECT_EQ(s[0].Len, 4);
  EXPECT_EQ(s[0].Covers[0], 100);
  EXPECT_EQ(s[0].Covers[3], 50);
  EXPECT_EQ(s[1].X, 18);
  EXPECT_EQ(s[1].Len, 3);
  EXPECT_EQ(sl.Y(), 3);
}

}  // namespace
}  // namespace raskade::rasterizer
