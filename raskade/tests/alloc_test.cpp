// Counts heap allocations while drawing: after the first dial, redrawing the
// editor's dial allocates nothing, and neither do shapes no larger than one
// drawn before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "raskade/canvas.h"
#include "tests/support/alloc/alloc_counter.h"
#include "tests/support/canvas/dial.h"

namespace raskade {
namespace {

using testsupport::canvas::DialOutline;
using testsupport::canvas::DrawDial;

int64_t Count(const auto& fn) { return testsupport::alloc::During(fn).allocations; }

TEST(Allocation, DialRedrawAllocatesNothing) {
  std::vector<std::vector<double>> dials;
  for (int i = 0; i <= 64; ++i) dials.push_back(DialOutline(i / 64.0));
  ASSERT_EQ(dials[0].size(), 84u);  // 42 points
  std::optional<Context> ctx;
  ASSERT_GT(Count([&] { ctx.emplace(NewContext(48, 48)); }), 0) << "allocation counter not installed";
  DrawDial(ctx->GetCanvas2D(), dials[0]);
  EXPECT_EQ(Count([&] {
              for (const auto& d : dials) DrawDial(ctx->GetCanvas2D(), d);
            }),
            0);
  // The dial did draw: the centre is under the pointer, the rim is inked.
  EXPECT_GT(ctx->GetImage().Data()[(24 * 48 + 24) * 4], 0);
}

TEST(Allocation, SmallerShapesReuseStorage) {
  std::mt19937 rng(3);
  auto shape = [&](int n, double size) {
    std::uniform_real_distribution<double> in(0, size);
    std::vector<double> xy;
    for (int i = 0; i < 2 * n; ++i) xy.push_back(in(rng));
    return xy;
  };
  Context ctx = NewContext(300, 300);
  auto& c = ctx.GetCanvas2D();
  c.LineWidth(2);
  // The largest shape first; every later one fits in what it left behind.
  auto big = shape(40, 300);
  c.Polygon(big, 40);
  std::vector<std::vector<double>> later;
  for (int i = 0; i < 50; ++i) later.push_back(shape(3 + i % 30, 40 + i));
  EXPECT_EQ(Count([&] {
              for (const auto& xy : later) c.Polygon(xy, int(xy.size() / 2));
            }),
            0);
}

// Storage grows in proportion to what it already holds, so a shape of many
// points costs a few allocations, not one per block of points.
TEST(Allocation, LargeShapeAllocatesLogarithmically) {
  const int n = 100000;
  std::vector<double> xy;
  for (int i = 0; i < n; ++i) {
    double a = 2 * 3.14159265358979323846 * i / n;
    xy.push_back(24 + 20 * std::cos(a));
    xy.push_back(24 + 20 * std::sin(a));
  }
  Context ctx = NewContext(48, 48);
  int64_t allocations = Count([&] { ctx.GetCanvas2D().Polygon(xy, n); });
  EXPECT_LT(allocations, 200);
  EXPECT_GT(ctx.GetImage().Data()[(24 * 48 + 24) * 4 + 3], 0);  // the disc was drawn
}

}  // namespace
}  // namespace raskade
