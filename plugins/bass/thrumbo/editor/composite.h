// Source-over compositing and bilinear scaling for the editor's frames and
// caption sample grids.
//
// Frames are straight-alpha RGBA, rows top first, stride width x 4. Every
// write is clipped to the destination, so a rectangle reaching past the
// window's edge (odd aspect ratios, tiny scales) only paints what is inside.
//
// Bilinear sampling takes the source at pixel centres with weights in
// 1/256, clamped at the source's edges; colours are interpolated with
// premultiplied alpha so transparent pixels do not darken their neighbours.
#pragma once

#include <cstdint>
#include <span>

#include "plugins/bass/thrumbo/editor/controls.h"

namespace thrumbo {

// An RGBA or one-byte-per-sample image in memory.
struct pixelView {
  uint8_t* data = nullptr;
  int width = 0, height = 0, stride = 0;  // stride in bytes
};
struct constPixelView {
  const uint8_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
};

// The RGBA source composited over `dst` into the rectangle `to`, scaled
// bilinearly when the sizes differ.
void compositeRGBA(pixelView dst, thrumboRect to, constPixelView src);

// White through the one-byte coverage mask over the one-byte samples of
// `dst` into the rectangle `to`, scaled bilinearly when the sizes differ.
void compositeMask(pixelView dst, thrumboRect to, constPixelView mask);

}  // namespace thrumbo
