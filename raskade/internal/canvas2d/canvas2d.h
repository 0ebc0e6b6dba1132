// The drawing engine: drawing state over one RGBA rendering buffer, and the
// fill and stroke passes from path to pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "raskade/internal/buffer/rendering_buffer.h"
#include "raskade/internal/color/color.h"
#include "raskade/internal/conv/conv_stroke.h"
#include "raskade/internal/path/path.h"
#include "raskade/internal/pixfmt/pixfmt_rgba.h"
#include "raskade/internal/rasterizer/rasterizer_scanline_aa.h"
#include "raskade/internal/renderer/renderer_base.h"
#include "raskade/internal/scanline/scanline_u8.h"
#include "raskade/internal/transform/trans_affine.h"
#include "raskade/internal/vcgen/stroke.h"

namespace raskade::canvas2d {

using Color = color::RGBA8;
inline constexpr Color Black{0, 0, 0, 255};
inline constexpr Color White{255, 255, 255, 255};

// Plain values, not bits to combine: 3 is a fill in the line colour, not 1 and 2 together.
// DrawPath paints nothing for other numbers.
enum DrawPathFlag {
  DrawFillOnly = 0,
  DrawStrokeOnly = 1,
  DrawFillAndStroke = 2,
  DrawFillWithLineColor = 3,
};

// Holds the box exactly as the caller gave it. The renderer receives the corners cut toward zero,
// so 10.9 becomes 10 and -0.5 becomes 0.
struct ClipBoxD {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// Keeps the settings, the path and the rendering stages together. Setters may be called in any
// order between draws, but Attach puts most of them back to defaults, so a caller attaches first
// and configures afterwards.
class Canvas2D {
 public:
  Canvas2D();
  // stroke_ is tied to this object's path_ and the renderer to its pixel format, so a copy would
  // work on the source's members. Deleting the copies also rules out moves; owners hold the engine
  // by pointer.
  Canvas2D(const Canvas2D&) = delete;
  Canvas2D& operator=(const Canvas2D&) = delete;

  // The bytes are borrowed, so they must outlive all drawing into them.
  void Attach(std::span<uint8_t> buf, int width, int height, int stride);

  void FillColor(Color c) {
    fillColor_ = c;
    // FillPass paints only when this flag is 0, so choosing a solid colour has to clear it.
    fillGradientFlag_ = 0;
  }
  void LineColor(Color c) {
    lineColor_ = c;
    lineGradientFlag_ = 0;
  }
  void LineWidth(double w);
  void LineCap(int lineCap);
  void LineJoin(int join);
  void ClipBox(double x1, double y1, double x2, double y2);
  // A NaN or infinite argument here or in AntiAliasGamma is ignored and the previous value stays.
  void MasterAlpha(double a);
  void AntiAliasGamma(double g);
  // All-or-nothing coverage when set.
  void AntiAliasOff(bool off);
  // Applies to fills only, since strokes use the non-zero rule. A five-pointed star drawn as one
  // contour has an empty centre when this is set and a filled one otherwise.
  void EvenOdd(bool flag) { evenOddFlag_ = flag; }
  void BlendMode(int mode) { blendMode_ = mode; }

  // DrawPath leaves the path in place, so a caller who builds one with MoveTo and LineTo clears it
  // before starting the next shape. Polygon and Line do this themselves.
  void ResetPath() { path_.RemoveAll(); }
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void ClosePolygon() { path_.ClosePolygon(); }

  void Polygon(std::span<const double> xy, int numPoints);
  void Line(double x1, double y1, double x2, double y2);
  void DrawPath(int flag);

  void ResetTransformations() { transform_.Reset(); }
  // The path stores untransformed points and the transform is applied while drawing, so a change
  // also affects points already added.
  void SetTransform(const transform::TransAffine& t) { transform_ = t; }
  void WorldToScreen(double* x, double* y) const { transform_.Transform(x, y); }
  double WorldToScreenScalar(double scalar) const;

  // Settings kept for completeness of the state; they do not change how
  // polygons and lines are drawn.
  void ImageFilter(int f) { imageFilter_ = f; }
  void TextAlignment(int x, int y) {
    textAlignX_ = x;
    textAlignY_ = y;
  }
  void FlipText(bool f) { flipText_ = f; }
  void ImageResample(int r) { imageResample_ = r; }
  void AffineImageResamplePolicy(int p) { affineImageResamplePolicy_ = p; }

  // State read back by callers and tests.
  Color GetFillColor() const { return fillColor_; }
  Color GetLineColor() const { return lineColor_; }
  double GetLineWidth() const { return lineWidth_; }
  int GetLineCap() const { return lineCap_; }
  int GetLineJoin() const { return lineJoin_; }
  double GetMasterAlpha() const { return masterAlpha_; }
  double GetAntiAliasGamma() const { return antiAliasGamma_; }
  ClipBoxD GetClipBox() const { return clipBox_; }
  // The renderer's effective box; none before a non-empty buffer is attached.
  std::optional<renderer::RectI> RendererClipBox() const;
  const transform::TransAffine& Transform() const { return transform_; }
  const path::PathBase& Path() const { return path_; }
  const rasterizer::RasterizerScanlineAA& Rasterizer() const { return rasterizer_; }
  const vcgen::VCGenStroke& StrokeGenerator() const { return stroke_.Generator(); }
  const scanline::ScanlineU8& Scanline() const { return scanline_; }
  // The colour a solid pass would blend with c after master alpha.
  Color EffectiveColor(Color c) const;

 private:
  using PathSource = path::PathBase;
  using Stroke = vcgen::ConvStroke<PathSource>;
  using Base = renderer::RendererBase<pixfmt::PixFmtAlphaBlendRGBA>;

  // Reads the size from rbuf_ and the box from clipBox_, so both must be set before the call. An
  // image without area leaves the renderer null.
  void InitRendering();
  void UpdateRasterizerGamma();
  void FillPass(Color c, int gradientFlag);
  void StrokePass();
  // Paints whatever the rasterizer holds, so it is called after a pass has added its path.
  void RenderSolid(Color c);

  buffer::RenderingBuffer rbuf_;
  ClipBoxD clipBox_;
  int blendMode_ = 0;
  scanline::ScanlineU8 scanline_;
  rasterizer::RasterizerScanlineAA rasterizer_;
  // Declared above renBase_, which is built on it, so that it is destroyed later.
  std::unique_ptr<pixfmt::PixFmtAlphaBlendRGBA> pixfmt_;
  std::unique_ptr<Base> renBase_;
  double masterAlpha_ = 1;
  double antiAliasGamma_ = 1;
  bool antiAliasOff_ = false;
  Color fillColor_ = White;
  Color lineColor_ = Black;
  int fillGradientFlag_ = 0, lineGradientFlag_ = 0;
  int lineCap_ = vcgen::RoundCap;
  int lineJoin_ = vcgen::RoundJoin;
  double lineWidth_ = 1;
  bool evenOddFlag_ = false;
  path::PathBase path_;
  transform::TransAffine transform_;
  // Members are initialised in declaration order, so this has to stay below path_.
  Stroke stroke_{path_};
  bool hasLastCtrl_ = false;
  double lastCtrlX_ = 0, lastCtrlY_ = 0;

  int imageFilter_ = 1, imageResample_ = 0, affineImageResamplePolicy_ = 0;
  int textAlignX_ = 0, textAlignY_ = 0;
  bool flipText_ = false;
};

}  // namespace raskade::canvas2d
