// 256-bit kernels: eight pixels per step, the same arithmetic as the 128-bit
// ones (see x86_128.inl for why the 16-bit lanes are exact).
#include <immintrin.h>

#include <cstring>

#include "raskade/internal/simd/kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

using raskade::color::RGBA8;
namespace px = raskade::simd::px;

// Divides each 16-bit lane by 255 with rounding, for x up to 255 * 255. For x = 32640, t is 32768,
// t >> 8 is 128, and 32896 >> 8 gives 128.
inline __m256i Mul255(__m256i x) {
  __m256i t = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Unpacking and packing both work within 128-bit halves, so they undo each
// other and the pixel order is kept.
inline __m256i Lerp(__m256i d, __m256i s, __m256i alpha8) {
  const __m256i z = _mm256_setzero_si256();
  __m256i mx = _mm256_max_epu8(d, s);
  // The absolute difference fits an unsigned byte; the direction is applied at the end by adding
  // or subtracting. With d = 100, s = 200 and alpha 128, the product 12800 becomes 50 and the
  // result is 150.
  __m256i diff = _mm256_sub_epi8(mx, _mm256_min_epu8(d, s));
  __m256i up = _mm256_cmpeq_epi8(mx, s);
  __m256i lo = Mul255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(diff, z), _mm256_unpacklo_epi8(alpha8, z)));
  __m256i hi = Mul255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(diff, z), _mm256_unpackhi_epi8(alpha8, z)));
  __m256i m = _mm256_packus_epi16(lo, hi);
  return _mm256_blendv_epi8(_mm256_sub_epi8(d, m), _mm256_add_epi8(d, m), up);
}

// Copies the low byte of each pixel into the other three: 0x80 becomes 0x8080, then 0x80808080.
// The upper bytes must be zero on entry.
inline __m256i Spread(__m256i a32) {
  __m256i x = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 8));
  return _mm256_or_si256(x, _mm256_slli_epi32(x, 16));
}

inline __m256i Covers32(const uint8_t* covers) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(covers)));
}

// Computes da + a - da * a / 255 and moves it back to the top byte. For 128 over 128 this is 256 -
// 64 = 192; the result cannot pass 255.
inline __m256i PrelerpA(__m256i d, __m256i a32) {
  __m256i da = _mm256_srli_epi32(d, 24);
  __m256i r = _mm256_sub_epi16(_mm256_add_epi16(da, a32), Mul255(_mm256_mullo_epi16(da, a32)));
  return _mm256_slli_epi32(r, 24);
}

// The alpha byte of s has no effect, since the mask removes it. A blend alpha of 0 gives back d
// unchanged, so the early exits of the scalar rule need no branch here.
inline __m256i Straight(__m256i d, __m256i s, __m256i a32) {
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  return _mm256_or_si256(_mm256_and_si256(Lerp(d, s, Spread(a32)), rgb), PrelerpA(d, a32));
}

// The colour bytes are zero on both sides and compare equal, so only the eight alpha bytes decide.
inline bool AllOpaque(__m256i d) {
  const __m256i am = _mm256_set1_epi32(int(0xFF000000u));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(d, am), am)) == -1;
}

inline __m256i Splat(RGBA8 c) {
  uint32_t v;
  std::memcpy(&v, &c, 4);
  return _mm256_set1_epi32(int(v));
}

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

void Fill(uint8_t* dst, int count, RGBA8 c) {
  __m256i v = Splat(c);
  int i = 0;
  for (; i + 8 <= count; i += 8) Store(dst + 4 * i, v);
  for (; i < count; ++i) std::memcpy(dst + 4 * i, &c, 4);
}

void SolidHspan(uint8_t* dst, const uint8_t* covers, int count, RGBA8 c, bool premulSrc) {
  // The vector arithmetic below is for straight colours, so premultiplied ones take the scalar
  // loop.
  if (premulSrc) return raskade::simd::kGenericKernels.solidHspan(dst, covers, count, c, true);
  if (c.A == 0) return;
  const __m256i s = Splat(c);
  const __m256i a = _mm256_set1_epi32(c.A);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t cv;
    std::memcpy(&cv, covers + i, 8);
    // Eight zero covers leave their pixels unread and unwritten.
    if (cv == 0) continue;
    uint8_t* p = dst + 4 * i;
    if (cv == ~uint64_t(0) && c.A == 255) {
      Store(p, s);
      continue;
    }
    __m256i a32 = Mul255(_mm256_mullo_epi16(Covers32(covers + i), a));
    Store(p, Straight(Load(p), s, a32));
  }
  // The tail passes cover and c.A separately, because px::Straight multiplies them itself.
  for (; i < count; ++i) px::Straight(dst + 4 * i, c.R, c.G, c.B, c.A, covers[i]);
}

void Hline(uint8_t* dst, int count, RGBA8 c, uint8_t cover, bool premulSrc) {
  if (premulSrc) return raskade::simd::kGenericKernels.hline(dst, count, c, cover, true);
  int alpha = raskade::color::Multiply(cover, c.A);
  if (alpha == 0) return;
  // At full alpha the blend yields the colour itself with alpha 255, so the destination need not
  // be read.
  if (alpha == 255) return Fill(dst, count, RGBA8{c.R, c.G, c.B, 255});
  const __m256i s = Splat(c);
  const __m256i a32 = _mm256_set1_epi32(alpha);
  int i = 0;
  for (; i + 8 <= count; i += 8) Store(dst + 4 * i, Straight(Load(dst + 4 * i), s, a32));
  for (; i < count; ++i) px::Straight(dst + 4 * i, c.R, c.G, c.B, c.A, cover);
}

void ColorHspan(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count, bool premulSrc) {
  if (premulSrc) return raskade::simd::kGenericKernels.colorHspan(dst, src, covers, count, true);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i s = Load(src + 4 * i);
    __m256i sa = _mm256_srli_epi32(s, 24);
    // Without covers the source pixel's own alpha is already the blend factor.
    __m256i a32 = covers ? Mul255(_mm256_mullo_epi16(Covers32(covers + i), sa)) : sa;
    Store(dst + 4 * i, Straight(Load(dst + 4 * i), s, a32));
  }
  for (; i < count; ++i) {
    const uint8_t* s = src + 4 * i;
    px::Straight(dst + 4 * i, s[0], s[1], s[2], s[3], covers ? covers[i] : 255);
  }
}

// One block of 8 pixels.
inline void PlainBlock(uint8_t* p, const uint8_t* covers, RGBA8 c, __m256i s, __m256i a) {
  uint64_t cv;
  std::memcpy(&cv, covers, 8);
  if (cv == 0) return;
  if (cv == ~uint64_t(0) && c.A == 255) return Store(p, s);
  __m256i d = Load(p);
  // A destination pixel that is not opaque needs its colour multiplied and later demultiplied by
  // alpha, which px::Plain does. A single such pixel sends the whole block there.
  if (!AllOpaque(d)) {
    for (int k = 0; k < 8; ++k) px::Plain(p + 4 * k, c.R, c.G, c.B, c.A, covers[k]);
    return;
  }
  __m256i a32 = Mul255(_mm256_mullo_epi16(Covers32(covers), a));
  Store(p, _mm256_or_si256(Lerp(d, s, Spread(a32)), _mm256_set1_epi32(int(0xFF000000u))));
}

void PlainSolidHspan(uint8_t* dst, const uint8_t* covers, int count, RGBA8 c) {
  if (c.A == 0) return;
  const __m256i s = Splat(c);
  const __m256i a = _mm256_set1_epi32(c.A);
  int i = 0;
  for (; i + 8 <= count; i += 8) PlainBlock(dst + 4 * i, covers + i, c, s, a);
  int rest = count - i;
  // For count = 13 one full block leaves five pixels, which share a padded block; for count = 10
  // the two left over go one by one.
  if (rest >= 4) {
    // A short remainder goes through one padded block: padding pixels are
    // opaque with cover 0, so they neither change nor spoil the opaque test.
    uint8_t tmp[4 * 8];
    uint8_t cv[8] = {};
    std::memset(tmp, 255, sizeof tmp);
    std::memcpy(tmp, dst + 4 * i, size_t(4 * rest));
    std::memcpy(cv, covers + i, size_t(rest));
    PlainBlock(tmp, cv, c, s, a);
    std::memcpy(dst + 4 * i, tmp, size_t(4 * rest));
    return;
  }
  for (; i < count; ++i) px::Plain(dst + 4 * i, c.R, c.G, c.B, c.A, covers[i]);
}

}  // namespace

#pragma GCC pop_options

namespace raskade::simd {
// The entries follow the field order of Kernels. The table sits after pop_options, so only the
// kernels above are built for AVX2.
const Kernels kAVX2Kernels = {"avx2", Fill, SolidHspan, Hline, ColorHspan, PlainSolidHspan};
}
