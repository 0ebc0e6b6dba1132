// Span kernels for 4-byte RGBA pixels. Each kernel has a generic definition;
// the vector variants write exactly the same bytes. One implementation is
// chosen per process on first use, by processor features.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "raskade/internal/color/color.h"

namespace raskade::simd {

struct Features {
  bool HasSSE = false, HasSSE2 = false, HasSSE3 = false, HasSSSE3 = false, HasSSE41 = false;
  bool HasAVX = false, HasAVX2 = false, HasAVX512 = false, HasNEON = false;
  bool ForceGeneric = false;
  std::string_view Architecture = "amd64";
};

// One implementation: a name and one entry per kernel. Pointers are raw and
// counts exact; the public entry points below check the lengths.
struct Kernels {
  std::string_view name;
  // Writes the pixel to count pixels.
  void (*fill)(uint8_t* dst, int count, color::RGBA8 c);
  // Solid colour through per-pixel covers; straight or premultiplied source.
  void (*solidHspan)(uint8_t* dst, const uint8_t* covers, int count, color::RGBA8 c, bool premulSrc);
  // Solid colour with one cover for count pixels.
  void (*hline)(uint8_t* dst, int count, color::RGBA8 c, uint8_t cover, bool premulSrc);
  // Per-pixel source colours; covers may be null (all 255).
  void (*colorHspan)(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count, bool premulSrc);
  // The straight-alpha destination blend of the plain RGBA pixel format:
  // cover 0 keeps the pixel, an opaque colour at cover 255 is copied, and
  // everything else is blended over the premultiplied destination and
  // demultiplied again.
  void (*plainSolidHspan)(uint8_t* dst, const uint8_t* covers, int count, color::RGBA8 c);
};

Features DetectFeatures();
// A feature set installed for testing replaces the detected one; it only
// matters before the first kernel use picks the implementation.
void InstallFeaturesForTesting(const Features& f);
// The implementation name the features choose: "generic", "avx2", "sse41" or "sse2".
std::string_view SelectImplementation(const Features& f);
// The implementation in use, picked on first call.
const Kernels& Active();
// Every implementation this processor can run, generic first.
std::span<const Kernels* const> Available();
const Kernels& Generic();

// Entry points of the spans' lengths: work is limited to what dst holds.
void FillRGBA(std::span<uint8_t> dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int count);
void BlendSolidHspanRGBA(std::span<uint8_t> dst, std::span<const uint8_t> covers, uint8_t r, uint8_t g,
                         uint8_t b, uint8_t a, bool premulSrc);
void BlendHlineRGBA(std::span<uint8_t> dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t cover,
                    int count, bool premulSrc);
void BlendColorHspanRGBA(std::span<uint8_t> dst, std::span<const uint8_t> srcColors,
                         std::span<const uint8_t> covers, int count, bool premulSrc);

// Per-pixel rules shared by the generic kernels and the vector tails.
namespace px {

inline void Straight(uint8_t* p, int r, int g, int b, int a, int v) {
  if (v == 0 || a == 0) return;
  if (a == 255 && v == 255) {
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
    return;
  }
  int alpha = color::Multiply(v, a);
  if (alpha == 0) return;
  p[0] = uint8_t(color::Lerp(p[0], r, alpha));
  p[1] = uint8_t(color::Lerp(p[1], g, alpha));
  p[2] = uint8_t(color::Lerp(p[2], b, alpha));
  p[3] = uint8_t(color::Prelerp(p[3], alpha, alpha));
}

inline void Premul(uint8_t* p, int r, int g, int b, int a, int v) {
  if (v == 0) return;
  if (a == 255 && v == 255) {
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
    return;
  }
  if (v != 255) {
    r = color::Multiply(r, v);
    g = color::Multiply(g, v);
    b = color::Multiply(b, v);
    a = color::Multiply(v, a);
  }
  if ((r | g | b | a) == 0) return;
  p[0] = uint8_t(color::Prelerp(p[0], r, a));
  p[1] = uint8_t(color::Prelerp(p[1], g, a));
  p[2] = uint8_t(color::Prelerp(p[2], b, a));
  p[3] = uint8_t(color::Prelerp(p[3], a, a));
}

inline void Source(uint8_t* p, int r, int g, int b, int a, int v, bool premulSrc) {
  if (premulSrc) {
    Premul(p, r, g, b, a, v);
  } else {
    Straight(p, r, g, b, a, v);
  }
}

// Source-over onto a straight-alpha destination.
inline void Plain(uint8_t* p, int r, int g, int b, int a, int v) {
  if (v == 0) return;
  if (a == 255 && v == 255) {
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = 255;
    return;
  }
  int alpha = color::Multiply(v, a);
  if (alpha == 0) return;
  int d = p[3];
  if (d == 255) {
    // Premultiplying and demultiplying by 255 change nothing, and the alpha
    // stays 255.
    p[0] = uint8_t(color::Lerp(p[0], r, alpha));
    p[1] = uint8_t(color::Lerp(p[1], g, alpha));
    p[2] = uint8_t(color::Lerp(p[2], b, alpha));
    return;
  }
  int pr = color::Lerp(color::Multiply(p[0], d), r, alpha);
  int pg = color::Lerp(color::Multiply(p[1], d), g, alpha);
  int pb = color::Lerp(color::Multiply(p[2], d), b, alpha);
  int pa = color::Prelerp(d, alpha, alpha);
  if (pa == 0) {
    pr = pg = pb = 0;
  } else if (pa != 255) {
    pr = color::Demultiply(pr, pa);
    pg = color::Demultiply(pg, pa);
    pb = color::Demultiply(pb, pa);
  }
  p[0] = uint8_t(pr), p[1] = uint8_t(pg), p[2] = uint8_t(pb), p[3] = uint8_t(pa);
}

}  // namespace px

// Variant tables; the vector ones exist only on x86-64.
extern const Kernels kGenericKernels;
extern const Kernels kSSE2Kernels;
extern const Kernels kSSE41Kernels;
extern const Kernels kAVX2Kernels;

}  // namespace raskade::simd
