/*
 * Turns the current path into pixels. A pass sends the path, or the stroke outline made from it,
 * through the transform into the rasterizer, and RenderSolid then sweeps the gathered coverage
 * line by line into the renderer. Both passes share one rasterizer and one scanline, so each
 * resets the rasterizer before adding its shape. The renderer exists only after Attach with a
 * non-empty image; until then paths can be built but nothing is painted.
 */
#include "raskade/internal/canvas2d/canvas2d.h"

#include <algorithm>
#include <cmath>

#include "raskade/internal/renderer/renderer_scanline.h"

namespace raskade::canvas2d {

namespace {

// Truncation toward zero with a defined result for any double.
int TruncInt(double v) {
  // NaN is the one value unequal to itself. It and values beyond the int range must be handled
  // before the cast, whose result would be undefined for them.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int(v);
}

}  // namespace

Canvas2D::Canvas2D() {
  stroke_.SetWidth(lineWidth_);
  stroke_.SetLineCap(vcgen::RoundCap);
  stroke_.SetLineJoin(vcgen::RoundJoin);
}

// Returns most drawing state to its defaults, but the current path, the even-odd flag and the
// anti-aliasing switch keep their values.
void Canvas2D::Attach(std::span<uint8_t> buf, int width, int height, int stride) {
  rbuf_.Attach(buf, width, height, stride);
  ResetTransformations();
  LineWidth(1);
  LineColor(Black);
  FillColor(White);
  TextAlignment(0, 0);
  // At this point the renderer is absent or belongs to the previous buffer; the stored box reaches
  // the new one in InitRendering.
  ClipBox(0, 0, width, height);
  LineCap(vcgen::RoundCap);
  LineJoin(vcgen::RoundJoin);
  FlipText(false);
  ImageFilter(1);
  ImageResample(0);
  AffineImageResamplePolicy(0);
  masterAlpha_ = 1;
  antiAliasGamma_ = 1;
  blendMode_ = 0;
  InitRendering();
  UpdateRasterizerGamma();
}

void Canvas2D::InitRendering() {
  // The renderer was built on *pixfmt_, so it is dropped first.
  renBase_.reset();
  pixfmt_.reset();
  if (rbuf_.Width() <= 0 || rbuf_.Height() <= 0) return;
  pixfmt_ = std::make_unique<pixfmt::PixFmtAlphaBlendRGBA>(rbuf_);
  renBase_ = std::make_unique<Base>(*pixfmt_);
  ClipBox(clipBox_.X1, clipBox_.Y1, clipBox_.X2, clipBox_.Y2);
  rasterizer_.Reset();
  rasterizer_.ClipBox(0, 0, rbuf_.Width(), rbuf_.Height());
}

void Canvas2D::UpdateRasterizerGamma() {
  const double ma = masterAlpha_, g = antiAliasGamma_;
  const bool off = antiAliasOff_;
  // The lambda holds copies, so this must run again after a change to any of the three. With gamma
  // 2 and master alpha 0.5, coverage 0.25 becomes 0.5 * 0.5 = 0.25.
  rasterizer_.SetGamma([ma, g, off](double x) {
    if (x <= 0) return 0.0;
    if (off || x >= 1) return ma;
    return std::pow(x, 1.0 / g) * ma;
  });
}

void Canvas2D::LineWidth(double w) {
  lineWidth_ = w;
  stroke_.SetWidth(w);
}

void Canvas2D::LineCap(int lineCap) {
  lineCap_ = lineCap;
  stroke_.SetLineCap(vcgen::LineCap(lineCap));
}

void Canvas2D::LineJoin(int join) {
  lineJoin_ = join;
  stroke_.SetLineJoin(vcgen::LineJoin(join));
}

void Canvas2D::ClipBox(double x1, double y1, double x2, double y2) {
  clipBox_ = {x1, y1, x2, y2};
  if (renBase_) renBase_->ClipBox(TruncInt(x1), TruncInt(y1), TruncInt(x2), TruncInt(y2));
  // The renderer does the clipping; the rasterizer is told the image so
  // that far-off geometry costs no work (this also drops gathered coverage).
  rasterizer_.ClipBox(0, 0, rbuf_.Width(), rbuf_.Height());
}

void Canvas2D::MasterAlpha(double a) {
  if (!std::isfinite(a)) return;
  masterAlpha_ = a;
  UpdateRasterizerGamma();
}

void Canvas2D::AntiAliasGamma(double g) {
  if (!std::isfinite(g)) return;
  antiAliasGamma_ = g;
  UpdateRasterizerGamma();
}

void Canvas2D::AntiAliasOff(bool off) {
  antiAliasOff_ = off;
  UpdateRasterizerGamma();
}

void Canvas2D::MoveTo(double x, double y) {
  path_.MoveTo(x, y);
  hasLastCtrl_ = false;
}

void Canvas2D::LineTo(double x, double y) {
  path_.LineTo(x, y);
  hasLastCtrl_ = false;
}

void Canvas2D::Polygon(std::span<const double> xy, int numPoints) {
  // Tested before ResetPath, so a refused call keeps the old path. A count of zero or less passes,
  // clears the path and adds no points.
  if (int64_t(xy.size()) < 2 * int64_t(numPoints)) return;
  ResetPath();
  for (int i = 0; i < numPoints; ++i) {
    if (i == 0) {
      MoveTo(xy[0], xy[1]);
    } else {
      LineTo(xy[2 * size_t(i)], xy[2 * size_t(i) + 1]);
    }
  }
  path_.ClosePolygon();
  DrawPath(DrawFillAndStroke);
}

void Canvas2D::Line(double x1, double y1, double x2, double y2) {
  ResetPath();
  MoveTo(x1, y1);
  LineTo(x2, y2);
  DrawPath(DrawStrokeOnly);
}

double Canvas2D::WorldToScreenScalar(double scalar) const {
  double x1 = 0, y1 = 0, x2 = scalar, y2 = scalar;
  WorldToScreen(&x1, &y1);
  WorldToScreen(&x2, &y2);
  double dx = x2 - x1, dy = y2 - y1;
  // The diagonal (scalar, scalar) is sqrt(2) times scalar long, hence the division. Under a
  // uniform scale of 2, the scalar 1 maps to (2, 2), and sqrt(8) / sqrt(2) gives 2. Taking
  // differences cancels any translation.
  return std::sqrt(dx * dx + dy * dy) / 1.4142135623730951;
}

void Canvas2D::DrawPath(int flag) {
  stroke_.SetApproximationScale(WorldToScreenScalar(1));
  switch (flag) {
    case DrawFillOnly:
      FillPass(fillColor_, fillGradientFlag_);
      break;
    case DrawStrokeOnly:
      StrokePass();
      break;
    case DrawFillAndStroke:
      // The fill goes first so that the outline lies on top of it.
      FillPass(fillColor_, fillGradientFlag_);
      StrokePass();
      break;
    case DrawFillWithLineColor:
      FillPass(lineColor_, lineGradientFlag_);
      break;
    default:
      break;
  }
}

void Canvas2D::FillPass(Color c, int gradientFlag) {
  rasterizer_.Reset();
  rasterizer_.FillingRule(evenOddFlag_ ? rasterizer::FillEvenOdd : rasterizer::FillNonZero);
  transform::ConvTransform<PathSource> chain(path_, transform_);
  rasterizer_.AddPath(chain);
  // Gradient painting is not part of this canvas: only solid colours draw.
  if (gradientFlag == 0) RenderSolid(c);
}

void Canvas2D::StrokePass() {
  rasterizer_.Reset();
  // A stroke outline may overlap itself, and the even-odd rule would leave holes there.
  rasterizer_.FillingRule(rasterizer::FillNonZero);
  stroke_.SetWidth(lineWidth_);
  stroke_.SetLineCap(vcgen::LineCap(lineCap_));
  stroke_.SetLineJoin(vcgen::LineJoin(lineJoin_));
  // The outline is made before the transform, so the line width is in world units and scales along
  // with the shape.
  transform::ConvTransform<Stroke> chain(stroke_, transform_);
  rasterizer_.AddPath(chain);
  if (lineGradientFlag_ == 0) RenderSolid(lineColor_);
}

Color Canvas2D::EffectiveColor(Color c) const {
  // The low 8 bits of the integer part, exact for any size: fmod of an
  // integer-valued double is exact, and an infinite product (masterAlpha is
  // always finite, 255 times it need not be) has none set.
  double whole = std::trunc(255 * masterAlpha_);
  int m = std::isfinite(whole) ? int(std::fmod(whole, 256)) : 0;
  // fmod keeps the sign of its first operand: a master alpha of -1 gives -255, which wraps to 1.
  if (m < 0) m += 256;
  // With a master alpha of 0.5, m is 127, and an alpha of 200 becomes 200 * 127 / 255 = 99.
  c.A = uint8_t(c.A * m / 255);
  return c;
}

void Canvas2D::RenderSolid(Color c) {
  if (!renBase_) return;
  renderer::RendererScanlineAASolid<Base> ren(*renBase_, EffectiveColor(c));
  if (!rasterizer_.RewindScanlines()) return;
  // The x range comes from the gathered shape, so this follows the rewind and precedes the first
  // sweep.
  scanline_.Reset(rasterizer_.MinX(), rasterizer_.MaxX());
  ren.Prepare();
  while (rasterizer_.SweepScanline(scanline_)) ren.Render(scanline_);
}

std::optional<renderer::RectI> Canvas2D::RendererClipBox() const {
  if (!renBase_) return std::nullopt;
  return renBase_->ClipBox();
}

}  // namespace raskade::canvas2d
