/*
 * Builds a context around one zeroed pixel vector that engine and image both view through spans.
 * Moving the context keeps the vector's storage, but resizing it could leave both spans dangling.
 */
#include "raskade/canvas.h"

namespace raskade {

Image NewImage(std::span<uint8_t> buf, int width, int height, int stride) {
  Image img;
  img.data_ = buf;
  img.width_ = width;
  img.height_ = height;
  img.renBuf_.Attach(buf, width, height, stride);
  return img;
}

Context NewContext(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  Context ctx;
  ctx.canvas2d_ = std::make_unique<Canvas2D>();
  ctx.pixels_.assign(size_t(width) * size_t(height) * 4, 0);
  // Widths above 536870911 would overflow the stride; they get 0, which makes each row empty.
  int stride = int(int64_t(width) * 4 > 0x7FFFFFFF ? 0 : width * 4);
  ctx.canvas2d_->Attach(ctx.pixels_, width, height, stride);
  ctx.image_ = NewImage(ctx.pixels_, width, height, stride);
  ctx.width_ = width;
  ctx.height_ = height;
  ctx.lineWidth_ = 1;
  // Attach leaves the fill white, so this has to follow it.
  ctx.SetColor(Black);
  ctx.canvas2d_->LineWidth(1);
  return ctx;
}

}  // namespace raskade
