// Blender of the plain RGBA pixel format: straight-alpha destination.
#pragma once

#include <cstdint>

#include "raskade/internal/color/color.h"
#include "raskade/internal/simd/kernels.h"

namespace raskade::pixfmt {

struct BlenderRGBA8Plain {
  using Order = color::OrderRGBA;
  static constexpr int IdxR() { return Order::IdxR; }
  static constexpr int IdxG() { return Order::IdxG; }
  static constexpr int IdxB() { return Order::IdxB; }
  static constexpr int IdxA() { return Order::IdxA; }

  // Premultiplies the destination, blends, and demultiplies by truncation.
  // (An opaque colour at full cover blends to exactly the colour, so the
  // copy shortcut inside the per-pixel rule gives the same bytes.)
  static void BlendPix(uint8_t* p, int r, int g, int b, int a, int cover) { simd::px::Plain(p, r, g, b, a, cover); }
  static void SetPlain(uint8_t* p, int r, int g, int b, int a) {
    p[Order::IdxR] = uint8_t(r);
    p[Order::IdxG] = uint8_t(g);
    p[Order::IdxB] = uint8_t(b);
    p[Order::IdxA] = uint8_t(a);
  }
  static color::RGBA8 GetPlain(const uint8_t* p) {
    return {p[Order::IdxR], p[Order::IdxG], p[Order::IdxB], p[Order::IdxA]};
  }
};

}  // namespace raskade::pixfmt
