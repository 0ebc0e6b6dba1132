// Bad input never writes outside the image, never crashes and costs bounded
// work; it draws nothing or a clipped drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raskade/canvas.h"

namespace raskade {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An engine drawing into the middle of a larger block whose guard bytes
// must survive every call.
class Guarded {
 public:
  static constexpr size_t kGuard = 4096;
  Guarded(int w, int h) : w_(w), h_(h), mem_(size_t(w) * size_t(h) * 4 + 2 * kGuard, 0xA5) {
    std::fill(Pixels().begin(), Pixels().end(), 0);
    e_.Attach(Pixels(), w, h, w * 4);
    e_.FillColor({255, 255, 255, 255});
    e_.LineColor({255, 255, 255, 255});
  }
  canvas2d::Canvas2D& Engine() { return e_; }
  std::span<uint8_t> Pixels() { return {mem_.data() + kGuard, size_t(w_) * size_t(h_) * 4}; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (mem_[i] != 0xA5 || mem_[mem_.size() - 1 - i] != 0xA5) return false;
    return true;
  }
  int Covered() {
    int n = 0;
    for (size_t i = 3; i < Pixels().size(); i += 4) n += Pixels()[i] != 0;
    return n;
  }
  // Pixels drawn at full coverage: a shape far larger than the image must
  // come out exactly opaque, not merely touched.
  int Opaque() {
    int n = 0;
    for (size_t i = 3; i < Pixels().size(); i += 4) n += Pixels()[i] == 255;
    return n;
  }
  int Area() const { return w_ * h_; }

 private:
  int w_, h_;
  std::vector<uint8_t> mem_;
  canvas2d::Canvas2D e_;
};

// Full: every pixel of the image at full coverage, so that far-off geometry
// is known to have been traced exactly. Infinite coordinates turn into NaN
// in the transform (0 * infinity) and so draw nothing.
enum Expect { Nothing, Full };

struct BadCase {
  std::string name;
  std::function<void(canvas2d::Canvas2D&)> draw;
  Expect expect;
};

std::vector<double> Scatter(int n, double lo, double hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> xy(size_t(2 * n));
  for (double& v : xy) v = d(rng);
  return xy;
}

TEST(BadInput, DrawsNothingOrClipped) {
  auto poly = [](std::vector<double> xy) {
    return [xy](canvas2d::Canvas2D& e) { e.Polygon(xy, int(xy.size() / 2)); };
  };
  auto line = [](double w, double x1, double y1, double x2, double y2) {
    return [=](canvas2d::Canvas2D& e) {
      e.LineWidth(w);
      e.Line(x1, y1, x2, y2);
    };
  };
  const std::vector<BadCase> cases = {
      {"NaN vertex", poly({1, 1, 30, 2, kNaN, 20}), Nothing},
      {"NaN x inside a polygon", poly({1, 1, 30, 2, kNaN, 20, 5, 20}), Nothing},
      {"NaN y inside a polygon", poly({1, 1, 30, 2, 30, kNaN, 5, 20}), Nothing},
      {"NaN in a line", line(2, 1, 1, kNaN, 5), Nothing},
      {"infinite vertex", poly({1, 1, kInf, 10, 1, 20}), Nothing},
      {"minus infinite vertex", poly({-kInf, -kInf, 40, 1, 1, 40}), Nothing},
      {"huge covering triangle", poly({-1e9, -1e9, 1e9, -1e9, 0, 1e9}), Full},
      {"huge negative square", poly({-1e9, -1e9, -1e9 + 5, -1e9, -1e9 + 5, -1e9 + 5}), Nothing},
      {"far away square", poly({1000, 1000, 2000, 1000, 2000, 2000, 1000, 2000}), Nothing},
      {"thousands of huge points", poly(Scatter(5000, -1e9, 1e9, 1)), Full},
      {"thousands of points", poly(Scatter(5000, -10, 50, 2)), Full},
      {"zero line width", line(0, 2, 2, 30, 30), Nothing},
      {"NaN line width", line(kNaN, 2, 2, 30, 30), Nothing},
      {"huge line width", line(1e12, 2, 2, 30, 30), Full},
      {"infinite line width", line(kInf, 2, 2, 30, 30), Nothing},
      {"line from infinity", line(3, -kInf, 16, 16, 16), Nothing},
      {"negative point count", [](canvas2d::Canvas2D& e) { e.Polygon(std::vector<double>{1, 1, 9, 9, 1, 9}, -3); },
       Nothing},
      {"point count beyond the data",
       [](canvas2d::Canvas2D& e) { e.Polygon(std::vector<double>{1, 1, 9, 9, 1, 9}, 1 << 30); }, Nothing},
      {"NaN clip box then a square",
       [](canvas2d::Canvas2D& e) {
         e.ClipBox(kNaN, -1e300, 1e300, kInf);
         e.Polygon(std::vector<double>{-5, -5, 50, -5, 50, 50, -5, 50}, 4);
       },
       Full},
      {"NaN master alpha is ignored",
       [](canvas2d::Canvas2D& e) {
         e.MasterAlpha(kNaN);
         e.AntiAliasGamma(kNaN);
         e.Polygon(std::vector<double>{-5, -5, 50, -5, 50, 50, -5, 50}, 4);
       },
       Full},
  };
  for (const BadCase& c : cases) {
    Guarded g(32, 24);
    c.draw(g.Engine());
    EXPECT_TRUE(g.GuardsIntact()) << c.name;
    if (c.expect == Nothing) {
      EXPECT_EQ(g.Covered(), 0) << c.name;
    } else {
      EXPECT_EQ(g.Opaque(), g.Area()) << c.name;
    }
  }
}

// A negative width strokes the same band as the positive one (coverage
// within a few levels: the outline and its arcs run the other way round).
TEST(BadInput, NegativeLineWidthStrokesTheBand) {
  Guarded pos(40, 40), neg(40, 40);
  pos.Engine().LineWidth(3);
  neg.Engine().LineWidth(-3);
  std::vector<double> tri{5, 5, 35, 8, 12, 33};
  pos.Engine().Polygon(tri, 3);
  neg.Engine().Polygon(tri, 3);
  pos.Engine().Line(3, 30, 36, 20);
  neg.Engine().Line(3, 30, 36, 20);
  int maxDiff = 0;
  for (size_t i = 3; i < pos.Pixels().size(); i += 4)
    maxDiff = std::max(maxDiff, std::abs(int(pos.Pixels()[i]) - int(neg.Pixels()[i])));
  EXPECT_LE(maxDiff, 4);
  EXPECT_GT(neg.Covered(), 0);
}

// Style values outside the named ones are stored as given and stroke as
// the fallbacks of the cap and join rules: butt ends and bevelled corners.
TEST(BadInput, UnknownCapAndJoinValues) {
  for (int v : {-1, 5, 7, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    Guarded odd(40, 40), named(40, 40);
    odd.Engine().LineCap(v);
    odd.Engine().LineJoin(v);
    named.Engine().LineCap(vcgen::ButtCap);
    named.Engine().LineJoin(vcgen::BevelJoin);
    EXPECT_EQ(odd.Engine().GetLineCap(), v);
    EXPECT_EQ(odd.Engine().GetLineJoin(), v);
    for (Guarded* g : {&odd, &named}) {
      g->Engine().LineWidth(5);
      g->Engine().Polygon(std::vector<double>{5, 5, 35, 8, 12, 33}, 3);
      g->Engine().ResetPath();
      g->Engine().MoveTo(3, 36);
      g->Engine().LineTo(20, 20);
      g->Engine().LineTo(37, 37);
      g->Engine().DrawPath(canvas2d::DrawStrokeOnly);
    }
    EXPECT_GT(odd.Covered(), 0) << v;
    EXPECT_TRUE(std::equal(odd.Pixels().begin(), odd.Pixels().end(), named.Pixels().begin())) << v;
  }
}

TEST(BadInput, ZeroSizeContextsDrawNothing) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 10}, std::pair{10, 0}, std::pair{-4, -4}, std::pair{-4, 8}}) {
    Context ctx = NewContext(w, h);
    EXPECT_GE(ctx.Width(), 0);
    EXPECT_GE(ctx.Height(), 0);
    EXPECT_TRUE(ctx.GetImage().Data().empty());
    EXPECT_FALSE(ctx.GetCanvas2D().Engine().RendererClipBox().has_value());
    auto& c = ctx.GetCanvas2D();
    c.Polygon(std::vector<double>{0, 0, 5, 0, 5, 5}, 3);
    c.Line(0, 0, 5, 5);
    c.ClipBox(0, 0, 5, 5);
    ctx.MoveTo(1, 1);
    ctx.LineTo(2, 2);
  }
}

// A buffer shorter than its stated size, and one with negative stride: the
// drawing stays inside the bytes that exist.
TEST(BadInput, ShortAndBottomUpBuffers) {
  std::vector<uint8_t> mem(8 * 8 * 4 / 2 + 64, 0);
  canvas2d::Canvas2D e;
  e.Attach(std::span<uint8_t>(mem.data(), 8 * 8 * 4 / 2), 8, 8, 32);  // half the rows exist
  e.FillColor({255, 255, 255, 255});
  e.Polygon(std::vector<double>{-1, -1, 9, -1, 9, 9, -1, 9}, 4);
  for (size_t i = 0; i < 8 * 8 * 4 / 2; ++i) ASSERT_EQ(mem[i], 255);
  for (size_t i = 8 * 8 * 4 / 2; i < mem.size(); ++i) ASSERT_EQ(mem[i], 0);

  std::vector<uint8_t> up(4 * 3 * 4, 0);
  e.Attach(up, 4, 3, -16);
  e.FillColor({255, 255, 255, 255});
  e.LineWidth(0);
  e.Polygon(std::vector<double>{0, 0, 4, 0, 4, 1, 0, 1}, 4);  // row 0 is the last row in memory
  for (size_t i = 0; i < up.size(); ++i) ASSERT_EQ(up[i], i >= 32 ? 255 : 0) << i;
}

}  // namespace
}  // namespace raskade
