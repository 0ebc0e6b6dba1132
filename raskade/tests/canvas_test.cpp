#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "raskade/canvas.h"

namespace raskade {
namespace {

// Pixel (x, y) of a context as a colour.
Color At(Context& ctx, int x, int y) {
  auto d = ctx.GetImage().Data();
  size_t i = (size_t(y) * size_t(ctx.Width()) + size_t(x)) * 4;
  return {d[i], d[i + 1], d[i + 2], d[i + 3]};
}

void FillAll(Context& ctx, Color c) {
  auto d = ctx.GetImage().Data();
  for (size_t i = 0; i < d.size(); i += 4) d[i] = c.R, d[i + 1] = c.G, d[i + 2] = c.B, d[i + 3] = c.A;
}

TEST(Context, NewContextState) {
  Context ctx = NewContext(7, 5);
  EXPECT_EQ(ctx.Width(), 7);
  EXPECT_EQ(ctx.Height(), 5);
  ASSERT_EQ(ctx.GetImage().Data().size(), 7u * 5u * 4u);
  for (uint8_t b : ctx.GetImage().Data()) ASSERT_EQ(b, 0);
  EXPECT_EQ(ctx.GetImage().Width(), 7);
  EXPECT_EQ(ctx.GetImage().Height(), 5);

  const canvas2d::Canvas2D& e = ctx.GetCanvas2D().Engine();
  EXPECT_EQ(e.GetFillColor(), (canvas2d::Color{0, 0, 0, 255}));
  EXPECT_EQ(e.GetLineColor(), (canvas2d::Color{0, 0, 0, 255}));
  EXPECT_EQ(e.GetLineWidth(), 1);
  EXPECT_EQ(e.StrokeGenerator().Width(), 1);
  EXPECT_EQ(e.GetLineCap(), vcgen::RoundCap);
  EXPECT_EQ(e.GetLineJoin(), vcgen::RoundJoin);
  const auto& t = e.Transform();
  EXPECT_TRUE(t.SX == 1 && t.SY == 1 && t.SHX == 0 && t.SHY == 0 && t.TX == 0 && t.TY == 0);
  ASSERT_TRUE(e.RendererClipBox().has_value());
  EXPECT_EQ(*e.RendererClipBox(), (renderer::RectI{0, 0, 6, 4}));
  EXPECT_EQ(e.GetMasterAlpha(), 1);
  EXPECT_EQ(e.GetAntiAliasGamma(), 1);
  // The image and the engine draw on the same bytes.
  EXPECT_EQ(ctx.GetCanvas2D().AttachedBuffer().data(), ctx.GetImage().Data().data());
  EXPECT_EQ(ctx.GetCanvas2D().AttachedStride(), 28);
}

// Attaching again resets the drawing state it lists (transform, width,
// colours, clip box, caps and joins, master alpha, gamma and blend mode) and
// rebuilds the coverage table from it; the fill rule and the anti-aliasing
// switch are kept. The drawing that follows shows every one of them.
TEST(Context, AttachAgainResetsTheDrawingState) {
  auto draw = [](canvas2d::Canvas2D& e) {
    e.Polygon(std::vector<double>{10, 1, 15.5, 18, 1.5, 7.5, 18.5, 7.5, 4.5, 18}, 5);  // a star
    e.Line(1, 19, 19.5, 12);
  };
  auto pixels = [&draw](bool used, bool evenOdd, bool aaOff) {
    canvas2d::Canvas2D e;
    std::vector<uint8_t> first(16 * 16 * 4), px(21 * 20 * 4, 90);
    if (used) {
      e.Attach(first, 16, 16, 64);
      e.SetTransform({1.5, 0.2, -0.1, 0.8, 3, -2});
      e.LineWidth(6);
      e.FillColor({1, 2, 3, 40});
      e.LineColor({4, 5, 6, 70});
      e.ClipBox(3, 3, 9, 9);
      e.LineCap(vcgen::SquareCap);
      e.LineJoin(vcgen::MiterJoin);
      e.MasterAlpha(0.6);
      e.AntiAliasGamma(2.5);
      e.BlendMode(3);
    }
    e.EvenOdd(evenOdd);
    e.AntiAliasOff(aaOff);
    e.Attach(px, 21, 20, 84);
    EXPECT_EQ(e.GetFillColor(), canvas2d::White);
    EXPECT_EQ(e.GetLineColor(), canvas2d::Black);
    EXPECT_EQ(e.GetLineWidth(), 1);
    EXPECT_EQ(e.StrokeGenerator().Width(), 1);
    EXPECT_EQ(e.GetMasterAlpha(), 1);
    EXPECT_EQ(e.GetAntiAliasGamma(), 1);
    EXPECT_EQ(*e.RendererClipBox(), (renderer::RectI{0, 0, 20, 19}));
    e.FillColor({200, 100, 50, 255});
    draw(e);
    return px;
  };
  for (bool evenOdd : {false, true})
    for (bool aaOff : {false, true}) EXPECT_EQ(pixels(true, evenOdd, aaOff), pixels(false, evenOdd, aaOff));
  // The kept settings do show in these pixels.
  EXPECT_NE(pixels(false, true, false), pixels(false, false, false));
  EXPECT_NE(pixels(false, false, true), pixels(false, false, false));
}

TEST(Context, DefaultGammaTableIsIdentity) {
  Context ctx = NewContext(2, 2);
  const uint8_t* g = ctx.GetCanvas2D().Engine().Rasterizer().Gamma();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(g[i], i) << i;
}

TEST(Context, GammaTableFollowsMasterAlphaAndGamma) {
  Context ctx = NewContext(2, 2);
  auto& e = ctx.GetCanvas2D().Engine();
  e.MasterAlpha(0.5);
  const uint8_t* g = e.Rasterizer().Gamma();
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[255], 127);
  EXPECT_EQ(g[128], int(255 * (128 / 255.0) * 0.5));
  e.MasterAlpha(1);
  e.AntiAliasGamma(2);
  EXPECT_EQ(g[64], int(255 * std::pow(64 / 255.0, 0.5)));
  EXPECT_EQ(g[255], 255);
  e.AntiAliasOff(true);
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[1], 255);
  EXPECT_EQ(g[200], 255);
}

TEST(Context, MasterAlphaHalvesColourAlpha) {
  Context ctx = NewContext(4, 4);
  auto& e = ctx.GetCanvas2D().Engine();
  e.MasterAlpha(0.5);
  EXPECT_EQ(e.EffectiveColor({10, 20, 30, 255}), (canvas2d::Color{10, 20, 30, 127}));
  // Both the colour alpha and the coverage table are scaled: full cover
  // becomes 127 and the blend alpha multiply(127, 127) = 63.
  FillAll(ctx, {255, 255, 255, 255});
  e.FillColor({0, 0, 0, 255});
  e.ResetPath();
  e.MoveTo(1, 1);
  e.LineTo(3, 1);
  e.LineTo(3, 3);
  e.LineTo(1, 3);
  e.ClosePolygon();
  e.DrawPath(canvas2d::DrawFillOnly);
  int v = color::Lerp(255, 0, color::Multiply(127, 127));
  EXPECT_EQ(At(ctx, 1, 1), (Color{uint8_t(v), uint8_t(v), uint8_t(v), 255}));
  EXPECT_EQ(At(ctx, 0, 0), (Color{255, 255, 255, 255}));
}

// The colour alpha scales by the low 8 bits of the integer part of
// 255 * masterAlpha, whatever its size.
TEST(Context, MasterAlphaLowEightBits) {
  struct Case {
    double masterAlpha;
    uint8_t alpha;  // of a colour with alpha 200
  } cases[] = {
      {1, 200},
      {0.5, 99},                    // m = 127
      {2, 199},                     // 510 -> 254
      {-0.5, 101},                  // -127 -> 129
      {807408940534676.0, 75},      // m = 96
      {3116396006616999.0, 100},    // m = 128
      {1172302132380984.0, 150},    // m = 192
      {1e17, 0},                    // beyond 2^63: the low bits are 0
      {1e308, 0},                   // 255 * masterAlpha overflows to infinity
  };
  for (const Case& c : cases) {
    Context ctx = NewContext(2, 2);
    auto& e = ctx.GetCanvas2D().Engine();
    e.MasterAlpha(c.masterAlpha);
    EXPECT_EQ(e.EffectiveColor({10, 20, 30, 200}).A, c.alpha) << c.masterAlpha;
  }
}

// LineWidth(2) + Line(2, 5, 8, 5): rows 4 and 5, 255 over x = 2..7, 181 at
// x = 1 and x = 8, nothing else.
TEST(Context, HorizontalRoundCappedLine) {
  Context ctx = NewContext(12, 10);
  FillAll(ctx, {255, 255, 255, 255});
  ctx.SetColor({0, 0, 0, 255});
  ctx.GetCanvas2D().LineWidth(2);
  ctx.GetCanvas2D().Line(2, 5, 8, 5);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      Color want{255, 255, 255, 255};
      if (y == 4 || y == 5) {
        if (x >= 2 && x <= 7) want = {0, 0, 0, 255};
        if (x == 1 || x == 8) want = {74, 74, 74, 255};
      }
      ASSERT_EQ(At(ctx, x, y), want) << x << "," << y;
    }
  }
}

TEST(Context, LineWithEqualEndsDrawsNothing) {
  for (double w : {1.0, 2.0, 7.5}) {
    Context ctx = NewContext(10, 10);
    ctx.GetCanvas2D().LineWidth(w);
    ctx.GetCanvas2D().Line(5, 5, 5, 5);
    for (uint8_t b : ctx.GetImage().Data()) ASSERT_EQ(b, 0) << w;
  }
}

TEST(Context, PolygonWithTooFewCoordinatesKeepsPath) {
  Context ctx = NewContext(10, 10);
  auto& c = ctx.GetCanvas2D();
  std::vector<double> tri{1, 1, 8, 1, 1, 8};
  c.Polygon(tri, 3);
  const auto& path = c.Engine().Path();
  ASSERT_EQ(path.TotalVertices(), 4u);  // three vertices and the close
  std::vector<uint8_t> before(ctx.GetImage().Data().begin(), ctx.GetImage().Data().end());

  std::vector<double> shortXY{0, 0, 9, 9, 0};
  c.Polygon(shortXY, 3);
  EXPECT_EQ(path.TotalVertices(), 4u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ctx.GetImage().Data().begin()));

  // 0 or 1 points: an empty path or a lone move-to, neither draws.
  Context fresh = NewContext(10, 10);
  fresh.GetCanvas2D().Polygon(tri, 0);
  fresh.GetCanvas2D().Polygon(tri, 1);
  for (uint8_t b : fresh.GetImage().Data()) ASSERT_EQ(b, 0);
}

TEST(Context, TriangleFillUnderStroke) {
  Context ctx = NewContext(40, 40);
  auto& c = ctx.GetCanvas2D();
  c.FillColor({255, 0, 0, 255});
  c.LineColor({0, 0, 255, 255});
  c.LineWidth(2);
  std::vector<double> tri{5, 5, 35, 5, 5, 35};
  c.Polygon(tri, 3);
  EXPECT_EQ(At(ctx, 12, 12), (Color{255, 0, 0, 255}));  // inside
  EXPECT_EQ(At(ctx, 20, 4), (Color{0, 0, 255, 255}));   // on the top edge, fully in the band
  EXPECT_EQ(At(ctx, 20, 5), (Color{0, 0, 255, 255}));
  EXPECT_EQ(At(ctx, 30, 30), (Color{0, 0, 0, 0}));       // outside
  EXPECT_EQ(At(ctx, 20, 2), (Color{0, 0, 0, 0}));
}

TEST(Context, TransparentFillChangesNothing) {
  Context ctx = NewContext(10, 10);
  FillAll(ctx, {9, 8, 7, 200});
  auto& c = ctx.GetCanvas2D();
  c.FillColor({255, 0, 0, 0});
  c.LineColor({0, 255, 0, 0});
  std::vector<double> sq{0, 0, 10, 0, 10, 10, 0, 10};
  c.Polygon(sq, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(ctx, x, y), (Color{9, 8, 7, 200}));
}

TEST(Context, ClipBoxLimitsDrawing) {
  Context ctx = NewContext(10, 10);
  auto& c = ctx.GetCanvas2D();
  c.ClipBox(2, 3, 5, 6);
  c.FillColor({255, 255, 255, 255});
  c.LineWidth(0);
  std::vector<double> sq{0, 0, 10, 0, 10, 10, 0, 10};
  c.Polygon(sq, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool in = x >= 2 && x <= 5 && y >= 3 && y <= 6;
      ASSERT_EQ(At(ctx, x, y).A, in ? 255 : 0) << x << "," << y;
    }
}

TEST(Context, ClipBoxRules) {
  Context ctx = NewContext(10, 10);
  auto& e = ctx.GetCanvas2D().Engine();
  e.ClipBox(5, 5, 5, 9);
  EXPECT_EQ(*e.RendererClipBox(), (renderer::RectI{5, 5, 5, 9}));
  e.ClipBox(9, 9, 2, 3);
  EXPECT_EQ(*e.RendererClipBox(), (renderer::RectI{2, 3, 9, 9}));
  e.ClipBox(2.9, -1.5, 40, 7.99);  // truncated toward zero, bounded by the image
  EXPECT_EQ(*e.RendererClipBox(), (renderer::RectI{2, 0, 9, 7}));
  e.ClipBox(-5, 0, -1, 3);
  EXPECT_EQ(*e.RendererClipBox(), (renderer::RectI{1, 1, 0, 0}));
  e.FillColor({255, 255, 255, 255});
  std::vector<double> sq{0, 0, 10, 0, 10, 10, 0, 10};
  e.Polygon(sq, 4);
  for (uint8_t b : ctx.GetImage().Data()) ASSERT_EQ(b, 0);
}

TEST(Context, OnePixelCanvasIsDrawable) {
  Context ctx = NewContext(1, 1);
  ctx.SetColor({1, 2, 3, 255});
  std::vector<double> sq{-1, -1, 2, -1, 2, 2, -1, 2};
  ctx.GetCanvas2D().Polygon(sq, 4);
  EXPECT_EQ(At(ctx, 0, 0), (Color{1, 2, 3, 255}));
}

// The transform maps the path and the finished stroke outline, and its
// scale sets how finely round caps and joins are stepped: a line of width 1
// under a scale of 2 is, bit for bit, the line of width 2 at doubled
// coordinates (an unscaled step would give its caps one point less).
TEST(Context, TransformScalesPathsAndOutlines) {
  auto draw = [](double scale, double tx, double ty) {
    Context ctx = NewContext(40, 30);
    auto& e = ctx.GetCanvas2D().Engine();
    e.SetTransform({scale, 0, 0, scale, tx, ty});
    e.FillColor({200, 10, 10, 255});
    e.LineColor({10, 10, 200, 230});
    e.LineWidth(2 / scale);
    std::vector<double> tri{(6.3 - tx) / scale, (4.1 - ty) / scale, (30.5 - tx) / scale, (9 - ty) / scale,
                            (11 - tx) / scale, (25.7 - ty) / scale};
    e.Polygon(tri, 3);
    e.Line((3 - tx) / scale, (27.5 - ty) / scale, (36.25 - tx) / scale, (20 - ty) / scale);
    return std::vector<uint8_t>(ctx.GetImage().Data().begin(), ctx.GetImage().Data().end());
  };
  const std::vector<uint8_t> plain = draw(1, 0, 0);
  EXPECT_EQ(draw(2, 0, 0), plain);
  EXPECT_EQ(draw(0.5, 0, 0), plain);
  EXPECT_EQ(draw(2, 4, -8), plain);

  struct Case {
    transform::TransAffine t;
    double want;  // WorldToScreenScalar(3)
  } cases[] = {
      {{1, 0, 0, 1, 0, 0}, 3},
      {{2, 0, 0, 2, 5, -7}, 6},
      {{0, 1, -1, 0, 0, 0}, 3},                   // a quarter turn keeps lengths
      {{2, 0, 0, 1, 0, 0}, 3 * std::sqrt(2.5)},   // (6, 3) from the origin, over the square root of 2
      {{0, 0, 0, 0, 9, 9}, 0},
  };
  for (const Case& c : cases) {
    canvas2d::Canvas2D e;
    e.SetTransform(c.t);
    EXPECT_NEAR(e.WorldToScreenScalar(3), c.want, 1e-12) << c.t.SX << " " << c.t.SY;
    e.ResetTransformations();
    EXPECT_EQ(e.WorldToScreenScalar(1), 1);  // the scale every draw takes
  }
}

TEST(Context, EvenOddAndDrawModes) {
  // Two nested squares of the same winding: even-odd leaves the inner one empty.
  auto draw = [](bool evenOdd, int flag) {
    Context ctx = NewContext(10, 10);
    auto& e = ctx.GetCanvas2D().Engine();
    e.EvenOdd(evenOdd);
    e.FillColor({255, 0, 0, 255});
    e.LineColor({0, 255, 0, 255});
    e.ResetPath();
    for (auto [a, b] : {std::pair{0.0, 10.0}, std::pair{3.0, 7.0}}) {
      e.MoveTo(a, a);
      e.LineTo(b, a);
      e.LineTo(b, b);
      e.LineTo(a, b);
      e.ClosePolygon();
    }
    e.DrawPath(flag);
    return std::array<Color, 2>{At(ctx, 5, 5), At(ctx, 1, 1)};
  };
  EXPECT_EQ(draw(false, canvas2d::DrawFillOnly)[0], (Color{255, 0, 0, 255}));
  EXPECT_EQ(draw(true, canvas2d::DrawFillOnly)[0], (Color{0, 0, 0, 0}));
  EXPECT_EQ(draw(true, canvas2d::DrawFillOnly)[1], (Color{255, 0, 0, 255}));
  EXPECT_EQ(draw(false, canvas2d::DrawFillWithLineColor)[0], (Color{0, 255, 0, 255}));
  EXPECT_EQ(draw(false, canvas2d::DrawStrokeOnly)[0], (Color{0, 0, 0, 0}));
  EXPECT_EQ(draw(false, 7)[1], (Color{0, 0, 0, 0}));

  // Strokes take the non-zero rule whatever the fills use: where two bands
  // cross, even-odd would leave a hole.
  for (bool evenOdd : {false, true}) {
    Context ctx = NewContext(11, 11);
    auto& e = ctx.GetCanvas2D().Engine();
    e.EvenOdd(evenOdd);
    e.LineColor({0, 0, 255, 255});
    e.LineWidth(3);
    e.ResetPath();
    e.MoveTo(0, 5.5);
    e.LineTo(11, 5.5);
    e.MoveTo(5.5, 0);
    e.LineTo(5.5, 11);
    e.DrawPath(canvas2d::DrawStrokeOnly);
    EXPECT_EQ(At(ctx, 5, 5), (Color{0, 0, 255, 255})) << evenOdd;
    EXPECT_EQ(At(ctx, 5, 1), (Color{0, 0, 255, 255})) << evenOdd;
  }
}

}  // namespace
}  // namespace raskade
