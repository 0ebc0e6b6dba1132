// Raskade: an anti-aliased vector canvas over an RGBA image in memory.
//
//   raskade::Context ctx = raskade::NewContext(48, 48);
//   raskade::Canvas2D& c = ctx.GetCanvas2D();
//   c.FillColor({0, 0, 0, 255});
//   c.LineColor({212, 212, 212, 255});
//   c.LineWidth(2);
//   c.Polygon(points, n);          // filled, then outlined
//   c.Line(x1, y1, cx, cy);        // stroked segment
//   std::span<uint8_t> px = ctx.GetImage().Data();
//
// Pixels are straight-alpha R, G, B, A bytes, rows top first, stride
// width * 4. Bad or empty input draws nothing; nothing is written outside
// the image or the clip box.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "raskade/internal/buffer/rendering_buffer.h"
#include "raskade/internal/canvas2d/canvas2d.h"

namespace raskade {

struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
inline constexpr Color Black{0, 0, 0, 255};

class Image {
 public:
  Image() = default;
  std::span<uint8_t> Data() const { return data_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const buffer::RenderingBuffer& RenBuf() const { return renBuf_; }

 private:
  friend Image NewImage(std::span<uint8_t> buf, int width, int height, int stride);
  buffer::RenderingBuffer renBuf_;
  std::span<uint8_t> data_;
  int width_ = 0, height_ = 0;
};

Image NewImage(std::span<uint8_t> buf, int width, int height, int stride);

// The handle through which callers draw; it forwards to the engine.
class Canvas2D {
 public:
  Canvas2D() : impl_(std::make_unique<canvas2d::Canvas2D>()) {}

  void Attach(std::span<uint8_t> buf, int width, int height, int stride) {
    impl_->Attach(buf, width, height, stride);
    attachedBuffer_ = buf;
    attachedWidth_ = width;
    attachedHeight_ = height;
    attachedStride_ = stride;
  }
  void ClipBox(double x1, double y1, double x2, double y2) { impl_->ClipBox(x1, y1, x2, y2); }
  void FillColor(Color c) { impl_->FillColor(ToEngine(c)); }
  void LineColor(Color c) { impl_->LineColor(ToEngine(c)); }
  void LineWidth(double w) { impl_->LineWidth(w); }
  void MoveTo(double x, double y) { impl_->MoveTo(x, y); }
  void LineTo(double x, double y) { impl_->LineTo(x, y); }
  // xy holds numPoints points as x0, y0, x1, y1, ...; fewer coordinates
  // than that leave everything as it was.
  void Polygon(std::span<const double> xy, int numPoints) { impl_->Polygon(xy, numPoints); }
  void Line(double x1, double y1, double x2, double y2) { impl_->Line(x1, y1, x2, y2); }

  canvas2d::Canvas2D& Engine() { return *impl_; }
  const canvas2d::Canvas2D& Engine() const { return *impl_; }
  std::span<uint8_t> AttachedBuffer() const { return attachedBuffer_; }
  int AttachedWidth() const { return attachedWidth_; }
  int AttachedHeight() const { return attachedHeight_; }
  int AttachedStride() const { return attachedStride_; }

 private:
  static canvas2d::Color ToEngine(Color c) { return {c.R, c.G, c.B, c.A}; }

  std::unique_ptr<canvas2d::Canvas2D> impl_;
  std::span<uint8_t> attachedBuffer_;
  int attachedWidth_ = 0, attachedHeight_ = 0, attachedStride_ = 0;
};

// One image and the engine attached to it; both see the same bytes.
class Context {
 public:
  Context(Context&&) = default;
  Context& operator=(Context&&) = default;

  Image& GetImage() { return image_; }
  const Image& GetImage() const { return image_; }
  Canvas2D& GetCanvas2D() { return *canvas2d_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  double LineWidth() const { return lineWidth_; }
  void SetColor(Color c) {
    canvas2d_->FillColor(c);
    canvas2d_->LineColor(c);
  }
  void MoveTo(double x, double y) { canvas2d_->MoveTo(x, y); }
  void LineTo(double x, double y) { canvas2d_->LineTo(x, y); }

 private:
  friend Context NewContext(int width, int height);
  Context() = default;

  std::unique_ptr<Canvas2D> canvas2d_;
  std::vector<uint8_t> pixels_;  // owned here; image and engine borrow it
  Image image_;
  int width_ = 0, height_ = 0;
  double lineWidth_ = 1;
};

// A context of width x height transparent black pixels; negative sizes
// count as 0, and a context with no pixels draws nothing.
Context NewContext(int width, int height);

}  // namespace raskade
