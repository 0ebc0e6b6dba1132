/*
 * Scalar kernels that apply the px rules one pixel at a time, for straight and premultiplied
 * sources alike. Their table is the fallback when no vector set is chosen, and the AVX2 kernels
 * also call it for premultiplied sources.
 */
#include <cstring>

#include "raskade/internal/simd/kernels.h"

namespace raskade::simd {

namespace {

void Fill(uint8_t* dst, int count, color::RGBA8 c) {
  // Relies on RGBA8 having the four-byte layout of a stored pixel.
  for (int i = 0; i < count; ++i) std::memcpy(dst + 4 * i, &c, 4);
}

void SolidHspan(uint8_t* dst, const uint8_t* covers, int count, color::RGBA8 c, bool premulSrc) {
  for (int i = 0; i < count; ++i) px::Source(dst + 4 * i, c.R, c.G, c.B, c.A, covers[i], premulSrc);
}

void Hline(uint8_t* dst, int count, color::RGBA8 c, uint8_t cover, bool premulSrc) {
  for (int i = 0; i < count; ++i) px::Source(dst + 4 * i, c.R, c.G, c.B, c.A, cover, premulSrc);
}

void ColorHspan(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count, bool premulSrc) {
  for (int i = 0; i < count; ++i) {
    const uint8_t* s = src + 4 * i;
    px::Source(dst + 4 * i, s[0], s[1], s[2], s[3], covers ? covers[i] : 255, premulSrc);
  }
}

void PlainSolidHspan(uint8_t* dst, const uint8_t* covers, int count, color::RGBA8 c) {
  for (int i = 0; i < count; ++i) px::Plain(dst + 4 * i, c.R, c.G, c.B, c.A, covers[i]);
}

}  // namespace

const Kernels kGenericKernels = {"generic", Fill, SolidHspan, Hline, ColorHspan, PlainSolidHspan};

}  // namespace raskade::simd
