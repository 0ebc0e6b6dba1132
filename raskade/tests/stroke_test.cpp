/*
 * Checks the stroke generator by turning small hand-made paths into outlines and comparing their
 * point counts, positions and end commands. The outline tests build a source with Polyline and
 * pull it through StrokeOf, which drains the converter into a vector. The acute-join, arc and
 * width-field tests drive MathStroke directly, and the arcs are compared with ReferenceArc, a
 * plain angle-stepping version. Many cases use width 2, so outline points sit 1 away from the
 * source line and can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "raskade/internal/conv/conv_stroke.h"
#include "raskade/internal/path/path.h"
#include "raskade/internal/vcgen/stroke.h"

namespace raskade::vcgen {
namespace {

struct Out {
  unsigned cmd;
  double x, y;
};

// Strokes a path and returns the whole output stream up to the stop.
std::vector<Out> StrokeOf(path::PathBase& p, double width, LineCap cap, LineJoin join = RoundJoin) {
  ConvStroke<path::PathBase> s(p);
  s.SetWidth(width);
  s.SetLineCap(cap);
  s.SetLineJoin(join);
  s.Rewind(0);
  std::vector<Out> out;
  double x, y;
  // The command is assigned inside the condition, so the stop command ends the loop without being
  // stored.
  for (unsigned cmd; !path::IsStop(cmd = s.Vertex(&x, &y));) {
    out.push_back({cmd, x, y});
    // A generator that never reports a stop ends here with 100001 entries and then fails the
    // callers' size checks instead of hanging the run.
    if (out.size() > 100000) break;
  }
  return out;
}

// The first point becomes a MoveTo and the later ones LineTo. Closing appends an end-of-polygon
// command and does not repeat the first point.
path::PathBase Polyline(std::initializer_list<std::pair<double, double>> pts, bool close) {
  path::PathBase p;
  bool first = true;
  for (auto [x, y] : pts) {
    if (first) {
      p.MoveTo(x, y);
    } else {
      p.LineTo(x, y);
    }
    first = false;
  }
  if (close) p.ClosePolygon();
  return p;
}

TEST(Path, StorageAndCommands) {
  path::PathBase p;
  p.EndPoly(path::FlagClose);  // empty path: nothing
  EXPECT_EQ(p.TotalVertices(), 0u);
  p.MoveTo(1, 2);
  p.LineTo(3, 4);
  p.ClosePolygon();
  p.ClosePolygon();  // right after an end-of-polygon: nothing
  ASSERT_EQ(p.TotalVertices(), 3u);
  EXPECT_EQ(p.LastCommand(), unsigned(path::CmdEndPoly | path::FlagClose));

  double x, y;
  // Rewind takes a vertex index, so starting at 1 skips the MoveTo.
  p.Rewind(1);
  EXPECT_EQ(p.Vertex(&x, &y), unsigned(path::CmdLineTo));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(p.Vertex(&x, &y), unsigned(path::CmdEndPoly | path::FlagClose));
  EXPECT_EQ(p.Vertex(&x, &y), unsigned(path::CmdStop));

  auto& s = p.Storage();
  // Index 99 is out of range: the vertex reads as a stop and the bare command as 0.
  EXPECT_EQ(s.Vertex(99, &x, &y), unsigned(path::CmdStop));
  EXPECT_EQ(s.Command(99), 0u);
  s.ModifyVertex(99, 5, 5);  // ignored
  // The swap moves the command together with the coordinates, so index 0 now reports the LineTo.
  s.SwapVertices(0, 1);
  EXPECT_EQ(s.Vertex(0, &x, &y), unsigned(path::CmdLineTo));
  // RemoveAll drops the vertices but keeps the allocated room, so the capacity must not change.
  size_t cap = s.Capacity();
  p.RemoveAll();
  EXPECT_EQ(p.TotalVertices(), 0u);
  EXPECT_EQ(s.Capacity(), cap);
}

TEST(Stroke, ButtCappedHorizontalLine) {
  auto p = Polyline({{0, 0}, {10, 0}}, false);
  auto out = StrokeOf(p, 2, ButtCap);
  ASSERT_EQ(out.size(), 5u);
  // Half of width 2 is 1. The outline crosses the start from y 1 to y -1, then the end from y -1
  // to y 1.
  const double want[4][2] = {{0, 1}, {0, -1}, {10, -1}, {10, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].cmd, unsigned(i == 0 ? path::CmdMoveTo : path::CmdLineTo));
    EXPECT_EQ(out[i].x, want[i][0]) << i;
    EXPECT_EQ(out[i].y, want[i][1]) << i;
  }
  EXPECT_EQ(out[4].cmd, unsigned(path::CmdEndPoly | path::FlagClose | path::FlagCW));
}

TEST(Stroke, SquareCapsExtendByHalfWidth) {
  auto p = Polyline({{0, 0}, {10, 0}}, false);
  auto out = StrokeOf(p, 2, SquareCap);
  ASSERT_EQ(out.size(), 5u);
  // Each end moves outward by the half-width of 1, giving x = -1 and x = 11.
  const double want[4][2] = {{-1, 1}, {-1, -1}, {11, -1}, {11, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(out[i].x, want[i][0]) << i;
    EXPECT_DOUBLE_EQ(out[i].y, want[i][1]) << i;
  }
}

// Round caps: the number of intermediate points follows the half-width.
TEST(Stroke, RoundCapPointCounts) {
  struct Case {
    double width;
    // At an approximation scale of 1 these counts agree with the step formula in ReferenceArc.
    // Width 2 has half-width 1, so the step is 2*acos(1/1.125), about 0.95, and a half turn of
    // 3.14 holds 3 whole steps.
    size_t perCap;
  } cases[] = {{1, 2}, {2, 3}, {4, 4}, {10, 7}};
  for (auto c : cases) {
    auto p = Polyline({{5, 5}, {30, 12}}, false);
    auto out = StrokeOf(p, c.width, RoundCap);
    // Each cap has two end points plus its intermediate ones, and one end-of-polygon command
    // closes the outline: width 2 gives 2*(3+2)+1 = 11.
    ASSERT_EQ(out.size(), 2 * (c.perCap + 2) + 1) << c.width;
    // Every outline point lies at the half-width from its end point.
    for (size_t i = 0; i < out.size() - 1; ++i) {
      double d1 = std::hypot(out[i].x - 5, out[i].y - 5);
      double d2 = std::hypot(out[i].x - 30, out[i].y - 12);
      EXPECT_NEAR(std::min(d1, d2), c.width / 2, 1e-9) << c.width << " point " << i;
    }
  }
}

TEST(Stroke, PointToItselfHasNoOutline) {
  for (LineCap cap : {ButtCap, SquareCap, RoundCap}) {
    auto p = Polyline({{3, 3}, {3, 3}}, false);
    EXPECT_TRUE(StrokeOf(p, 4, cap).empty()) << cap;
  }
}

TEST(Stroke, RightAngleMiterIsOneCornerPoint) {
  auto p = Polyline({{0, 0}, {10, 0}, {10, 10}}, false);
  auto out = StrokeOf(p, 2, ButtCap, MiterJoin);
  // cap, join, cap, join (one point each way) and the end.
  ASSERT_EQ(out.size(), 7u);
  // Searches by position, so the test does not depend on where the walk around the outline starts.
  auto has = [&](double x, double y) {
    for (auto& o : out)
      if (std::fabs(o.x - x) < 1e-12 && std::fabs(o.y - y) < 1e-12) return true;
    return false;
  };
  EXPECT_TRUE(has(11, -1));
  EXPECT_TRUE(has(9, 1));
}

TEST(Stroke, AcuteMiterIsCutAtLimit) {
  MathStroke m;
  m.SetWidth(2);
  m.SetLineJoin(MiterJoin);
  std::vector<PointD> out;
  // The segments fold back at about 0.1 radian, where an uncut miter would reach about 20
  // half-widths. That is far past the limit of 4.
  VertexDist v0{0, 0, 0}, v1{10, 0, 0}, v2{0, 1, 0};
  double len1 = 10, len2 = std::hypot(10, 1);
  m.CalcJoin(out, v0, v1, v2, len1, len2);
  ASSERT_EQ(out.size(), 2u);
  // The cut lies across the bisector at 4 half-widths from the corner.
  double mx = (out[0].X + out[1].X) / 2, my = (out[0].Y + out[1].Y) / 2;
  EXPECT_NEAR(std::hypot(mx - 10, my), 4, 1e-9);

  m.SetLineJoin(MiterJoinRevert);
  // The vector still holds two points from the first call, so a size of 2 afterwards also shows
  // that CalcJoin replaces its contents.
  m.CalcJoin(out, v0, v1, v2, len1, len2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0].X, 10, 1e-12);  // the plain offset points
  EXPECT_NEAR(out[0].Y, -1, 1e-12);
}

TEST(Stroke, ClosedPolygonHasTwoOutlines) {
  auto p = Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  // A closed contour has no ends, so the round cap setting adds no points.
  auto out = StrokeOf(p, 2, RoundCap, MiterJoin);
  // Four corners each way, two end-of-polygon commands.
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0].cmd, unsigned(path::CmdMoveTo));
  EXPECT_EQ(out[4].cmd, 0x58u);
  EXPECT_EQ(out[5].cmd, unsigned(path::CmdMoveTo));
  EXPECT_EQ(out[9].cmd, 0x68u);
}

TEST(Stroke, RepeatedAndNearVerticesAreMerged) {
  auto plain = Polyline({{0, 0}, {10, 0}, {10, 10}}, true);
  // Holds an exact repeat, a vertex 1e-15 away and a last point equal to the first. After merging,
  // the same three corners as in the plain path remain.
  auto repeated = Polyline({{0, 0}, {10, 0}, {10, 0}, {10, 1e-15 + 0}, {10, 10}, {0, 0}}, true);
  auto a = StrokeOf(plain, 3, RoundCap);
  auto b = StrokeOf(repeated, 3, RoundCap);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].cmd, b[i].cmd);
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
  }
  // A closed contour left with two vertices is stroked as an open line.
  auto two = Polyline({{0, 0}, {10, 0}, {0, 0}}, true);
  auto line = Polyline({{0, 0}, {10, 0}}, false);
  auto c = StrokeOf(two, 2, ButtCap), d = StrokeOf(line, 2, ButtCap);
  ASSERT_EQ(c.size(), d.size());
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].x, d[i].x);
}

// Arcs as the angle stepping defines them, for checking the shortcut that
// skips the angles of arcs without intermediate points.
std::vector<PointD> ReferenceArc(const MathStroke& m, double x, double y, double dx1, double dy1, double dx2,
                                 double dy2) {
  const double pi = 3.14159265358979323846;
  int ws = m.WidthSign();
  // Multiplying by the sign turns the offsets of a negative width around. The signed half-width in
  // the loops below turns the points back.
  double a1 = std::atan2(dy1 * ws, dx1 * ws), a2 = std::atan2(dy2 * ws, dx2 * ws);
  double da = 2 * std::acos(m.WidthAbs() / (m.WidthAbs() + 0.125 / m.ApproximationScale()));
  std::vector<PointD> out{{x + dx1, y + dy1}};
  if (ws > 0) {
    // A positive width sweeps towards rising angles: from 3 to -3 the end becomes 3.28, a short
    // sweep of 0.28.
    if (a1 > a2) a2 += 2 * pi;
    int n = int((a2 - a1) / da);
    // Spreads the sweep evenly over n + 1 steps. A half turn at half-width 1 has n = 3, so each
    // step is a quarter of pi.
    da = (a2 - a1) / (n + 1);
    a1 += da;
    // The angle is accumulated, not computed from i, because ArcsMatchAngleStepping compares the
    // results exactly and rounding depends on this order.
    for (int i = 0; i < n; i++, a1 += da) out.push_back({x + std::cos(a1) * m.HalfWidth(), y + std::sin(a1) * m.HalfWidth()});
  } else {
    if (a1 < a2) a2 -= 2 * pi;
    int n = int((a1 - a2) / da);
    da = (a1 - a2) / (n + 1);
    a1 -= da;
    for (int i = 0; i < n; i++, a1 -= da) out.push_back({x + std::cos(a1) * m.HalfWidth(), y + std::sin(a1) * m.HalfWidth()});
  }
  out.push_back({x + dx2, y + dy2});
  return out;
}

TEST(Stroke, ArcsMatchAngleStepping) {
  std::mt19937 rng(11);
  // The angles reach slightly past pi to exercise the wrap, and the widths include negative ones.
  std::uniform_real_distribution<double> angle(-3.2, 3.2), small(-0.02, 0.02), width(-6, 6);
  for (int i = 0; i < 20000; ++i) {
    MathStroke m;
    m.SetWidth(i % 3 == 0 ? 2 : width(rng));
    double w = m.HalfWidth();
    double a = angle(rng);
    // Mostly small turns around the one-step boundary, some anywhere.
    double b = i % 4 == 0 ? angle(rng) : a + (i % 2 ? small(rng) * 50 : small(rng));
    double dx1 = std::cos(a) * w, dy1 = std::sin(a) * w, dx2 = std::cos(b) * w, dy2 = std::sin(b) * w;
    std::vector<PointD> got;
    m.CalcArc(got, 3.5, -2, dx1, dy1, dx2, dy2);
    auto want = ReferenceArc(m, 3.5, -2, dx1, dy1, dx2, dy2);
    ASSERT_EQ(got.size(), want.size()) << i;
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k].X, want[k].X) << i;
      ASSERT_EQ(got[k].Y, want[k].Y) << i;
    }
  }
}

TEST(Stroke, WidthFields) {
  MathStroke m;
  m.SetWidth(2);
  EXPECT_EQ(m.HalfWidth(), 1);
  EXPECT_EQ(m.WidthAbs(), 1);
  EXPECT_EQ(m.WidthSign(), 1);
  // The epsilon is 1/1024 at a half-width of 1.
  EXPECT_EQ(m.WidthEps(), 1.0 / 1024);
  EXPECT_EQ(m.Width(), 2);
  m.SetWidth(-3);
  EXPECT_EQ(m.HalfWidth(), -1.5);
  EXPECT_EQ(m.WidthAbs(), 1.5);
  EXPECT_EQ(m.WidthSign(), -1);
}

TEST(Stroke, ArcPointsAreBounded) {
  // An absurd width and a NaN width both give a bounded, finite cap.
  for (double w : {1e300, std::nan("")}) {
    auto p = Polyline({{0, 0}, {10, 0}}, false);
    auto out = StrokeOf(p, w, RoundCap);
    EXPECT_LE(out.size(), size_t(2 * (MathStroke::kMaxArcPoints + 2) + 1)) << w;
  }
}

}  // namespace
}  // namespace raskade::vcgen
