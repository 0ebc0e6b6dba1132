// 8-bit colour record and the exact integer arithmetic every blender uses.
#pragma once

#include <cstdint>

namespace raskade::color {

// Straight (not premultiplied) RGBA, in memory order R, G, B, A.
struct RGBA8 {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

// Byte positions of the components inside one 4-byte pixel.
struct OrderRGBA {
  static constexpr int IdxR = 0, IdxG = 1, IdxB = 2, IdxA = 3;
};

// Rounds a * b / 255; Multiply(v, 255) == v for every v.
inline constexpr int Multiply(int a, int b) {
  int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Moves p towards q by a/255, rounding so that Lerp(p, q, 255) == q.
inline constexpr int Lerp(int p, int q, int a) {
  int t = (q - p) * a + 128 - (p > q ? 1 : 0);
  return (p + ((t + (t >> 8)) >> 8)) & 255;
}

// p + q - p*a, the alpha of a source-over with premultiplied q.
inline constexpr int Prelerp(int p, int q, int a) { return (p + q - Multiply(p, a)) & 255; }

// Undoes a premultiplication by truncation (no rounding).
inline constexpr int Demultiply(int v, int a) {
  if (a == 255) return v;
  if (a == 0) return 0;
  int r = v * 255 / a;
  return r > 255 ? 255 : r;
}

}  // namespace raskade::color
