// 128-bit kernels, included by the SSE2 and SSE4.1 translation units after
// their target pragma; RASKADE_SSE41 selects the SSE4.1 byte select.
//
// The 8-bit lerp t = (q - p) * a + 128 - (p > q); p + ((t + (t >> 8)) >> 8)
// equals p + M(|q - p| * a) when q >= p and p - M(|q - p| * a) otherwise,
// with M(x) = ((x + 128) + ((x + 128) >> 8)) >> 8. Every term of M fits
// unsigned 16-bit lanes, so four pixels blend in one register exactly.

// The including file provides <cstring> and the intrinsic headers before its
// pragma, so that no shared inline code is compiled for the vector target.

namespace {

using raskade::color::RGBA8;
namespace px = raskade::simd::px;

inline __m128i Mul255(__m128i x) {
  __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
#ifdef RASKADE_SSE41
  return _mm_blendv_epi8(b, a, mask);
#else
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
#endif
}

// alpha8 holds each pixel's alpha in all four of its bytes.
inline __m128i Lerp(__m128i d, __m128i s, __m128i alpha8) {
  const __m128i z = _mm_setzero_si128();
  __m128i mx = _mm_max_epu8(d, s);
  __m128i diff = _mm_sub_epi8(mx, _mm_min_epu8(d, s));
  __m128i up = _mm_cmpeq_epi8(mx, s);
  __m128i lo = Mul255(_mm_mullo_epi16(_mm_unpacklo_epi8(diff, z), _mm_unpacklo_epi8(alpha8, z)));
  __m128i hi = Mul255(_mm_mullo_epi16(_mm_unpackhi_epi8(diff, z), _mm_unpackhi_epi8(alpha8, z)));
  __m128i m = _mm_packus_epi16(lo, hi);
  return Select(up, _mm_add_epi8(d, m), _mm_sub_epi8(d, m));
}

// Alpha in the low byte of each 32-bit lane, copied to all four bytes.
inline __m128i Spread(__m128i a32) {
  __m128i x = _mm_or_si128(a32, _mm_slli_epi32(a32, 8));
  return _mm_or_si128(x, _mm_slli_epi32(x, 16));
}

// Four covers as 32-bit lanes.
inline __m128i Covers32(const uint8_t* covers) {
  uint32_t c;
  std::memcpy(&c, covers, 4);
  const __m128i z = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), z), z);
}

// prelerp(dA, alpha, alpha) moved to the alpha byte of each pixel.
inline __m128i PrelerpA(__m128i d, __m128i a32) {
  __m128i da = _mm_srli_epi32(d, 24);
  __m128i r = _mm_sub_epi16(_mm_add_epi16(da, a32), Mul255(_mm_mullo_epi16(da, a32)));
  return _mm_slli_epi32(r, 24);  // the shift drops everything above the low byte
}

// Straight source over any destination: lerp for colour, prelerp for alpha.
inline __m128i Straight(__m128i d, __m128i s, __m128i a32) {
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  return _mm_or_si128(_mm_and_si128(Lerp(d, s, Spread(a32)), rgb), PrelerpA(d, a32));
}

inline bool AllOpaque(__m128i d) {
  const __m128i am = _mm_set1_epi32(int(0xFF000000u));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(d, am), am)) == 0xFFFF;
}

inline __m128i Splat(RGBA8 c) {
  uint32_t v;
  std::memcpy(&v, &c, 4);
  return _mm_set1_epi32(int(v));
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void Fill(uint8_t* dst, int count, RGBA8 c) {
  __m128i v = Splat(c);
  int i = 0;
  for (; i + 4 <= count; i += 4) Store(dst + 4 * i, v);
  for (; i < count; ++i) std::memcpy(dst + 4 * i, &c, 4);
}

void SolidHspan(uint8_t* dst, const uint8_t* covers, int count, RGBA8 c, bool premulSrc) {
  if (premulSrc) return raskade::simd::kGenericKernels.solidHspan(dst, covers, count, c, true);
  if (c.A == 0) return;
  const __m128i s = Splat(c);
  const __m128i a = _mm_set1_epi32(c.A);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t cv;
    std::memcpy(&cv, covers + i, 4);
    if (cv == 0) continue;
    uint8_t* p = dst + 4 * i;
    if (cv == 0xFFFFFFFFu && c.A == 255) {
      Store(p, s);
      continue;
    }
    __m128i a32 = Mul255(_mm_mullo_epi16(Covers32(covers + i), a));
    Store(p, Straight(Load(p), s, a32));
  }
  for (; i < count; ++i) px::Straight(dst + 4 * i, c.R, c.G, c.B, c.A, covers[i]);
}

void Hline(uint8_t* dst, int count, RGBA8 c, uint8_t cover, bool premulSrc) {
  if (premulSrc) return raskade::simd::kGenericKernels.hline(dst, count, c, cover, true);
  int alpha = raskade::color::Multiply(cover, c.A);
  if (alpha == 0) return;
  if (alpha == 255) return Fill(dst, count, RGBA8{c.R, c.G, c.B, 255});
  const __m128i s = Splat(c);
  const __m128i a32 = _mm_set1_epi32(alpha);
  int i = 0;
  for (; i + 4 <= count; i += 4) Store(dst + 4 * i, Straight(Load(dst + 4 * i), s, a32));
  for (; i < count; ++i) px::Straight(dst + 4 * i, c.R, c.G, c.B, c.A, cover);
}

void ColorHspan(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count, bool premulSrc) {
  if (premulSrc) return raskade::simd::kGenericKernels.colorHspan(dst, src, covers, count, true);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i s = Load(src + 4 * i);
    __m128i sa = _mm_srli_epi32(s, 24);
    __m128i a32 = covers ? Mul255(_mm_mullo_epi16(Covers32(covers + i), sa)) : sa;
    Store(dst + 4 * i, Straight(Load(dst + 4 * i), s, a32));
  }
  for (; i < count; ++i) {
    const uint8_t* s = src + 4 * i;
    px::Straight(dst + 4 * i, s[0], s[1], s[2], s[3], covers ? covers[i] : 255);
  }
}

// Over an opaque destination the plain blend is the straight lerp with
// alpha staying 255; other destinations take the per-pixel rule.
// One block of 4 pixels.
inline void PlainBlock(uint8_t* p, const uint8_t* covers, RGBA8 c, __m128i s, __m128i a) {
  uint32_t cv;
  std::memcpy(&cv, covers, 4);
  if (cv == 0) return;
  if (cv == 0xFFFFFFFFu && c.A == 255) return Store(p, s);
  __m128i d = Load(p);
  if (!AllOpaque(d)) {
    for (int k = 0; k < 4; ++k) px::Plain(p + 4 * k, c.R, c.G, c.B, c.A, covers[k]);
    return;
  }
  __m128i a32 = Mul255(_mm_mullo_epi16(Covers32(covers), a));
  Store(p, _mm_or_si128(Lerp(d, s, Spread(a32)), _mm_set1_epi32(int(0xFF000000u))));
}

void PlainSolidHspan(uint8_t* dst, const uint8_t* covers, int count, RGBA8 c) {
  if (c.A == 0) return;
  const __m128i s = Splat(c);
  const __m128i a = _mm_set1_epi32(c.A);
  int i = 0;
  for (; i + 4 <= count; i += 4) PlainBlock(dst + 4 * i, covers + i, c, s, a);
  int rest = count - i;
  if (rest >= 2) {
    // A short remainder goes through one padded block: padding pixels are
    // opaque with cover 0, so they neither change nor spoil the opaque test.
    uint8_t tmp[4 * 4];
    uint8_t cv[4] = {};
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
