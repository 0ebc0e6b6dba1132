// The tangent of a pre-warped cutoff, fast where the angle is small (every
// cutoff of a low-frequency filter at an audio rate), with the C library's
// bits.
//
// Up to 2^-5 (400 Hz at 40 kHz) the series x + x^3 P(x^2) is evaluated in
// double and the sum split exactly (r + e = x + t). The evaluation's error
// is far below an ulp; when the exact value cannot lie on the other side of
// a rounding boundary, r is the correctly rounded tangent, which is what the
// C library returns there (checked over every single-precision cutoff at
// the common rates; from about 0.061 up the library's own is not always
// correctly rounded, hence the limit). Near a boundary, and for larger
// angles, the C library decides.
#pragma once

#include <bit>
#include <cmath>

namespace fenwave::pass {

inline constexpr double kFastTangentLimit = 0x1p-5;

// The series for a vector of angles (GCC vector types V of doubles, U of
// unsigned 64-bit integers, as wide as each other): `r`, and in `undecided`
// a value whose top bit is set in the lanes where r may not be the tangent.
// Needs round to nearest (the plug-in's floating-point environment).
template <class V, class U>
[[gnu::always_inline]] inline void TangentSeries(const V& x, V& r, U& undecided) {
  // tan x = x + x^3 (c1 + c2 x^2 + ... + c7 x^12) + O(x^17): the terms left
  // out are below 2^-76 x here.
  constexpr double c1 = 1.0 / 3, c2 = 2.0 / 15, c3 = 17.0 / 315, c4 = 62.0 / 2835, c5 = 1382.0 / 155925,
                   c6 = 21844.0 / 6081075, c7 = 929569.0 / 638512875;
  const V y = x * x;
  const V y2 = y * y;
  const V p = (c1 + c2 * y) + y2 * ((c3 + c4 * y) + y2 * ((c5 + c6 * y) + y2 * c7));
  const V t = (x * y) * p;  // relative error below 2^-50
  r = x + t;
  const V e = t - (r - x);  // exact: t < x
  // r is the nearest double to x + t + (error) when that value stays short
  // of half the gap to r's lower neighbour (the smaller gap at a power of 2).
  const U bits = reinterpret_cast<U>(x);
  const V gap = r - reinterpret_cast<V>(reinterpret_cast<U>(r) - 1);
  const V bound = 0x1p-50 * t + 0x1p-66 * x;
  const V magnitude = reinterpret_cast<V>(reinterpret_cast<U>(e) & 0x7FFF'FFFF'FFFF'FFFF);
  const V margin = 0.5 * gap - (magnitude + bound);
  // Integer tests on the bit patterns (a vector compare comes apart lane by
  // lane without every AVX-512 extension): the top bit is set where the
  // margin is not above 0 or x is not in (0, kFastTangentLimit], a NaN
  // either way.
  constexpr unsigned long long limit = std::bit_cast<unsigned long long>(kFastTangentLimit);
  undecided = (reinterpret_cast<U>(margin) - 1) | (bits - 1) | (limit - bits);
}

// tan x, with the C library's bits.
inline double Tangent(double x) {
  using V = double __attribute__((vector_size(8)));
  using U = unsigned long long __attribute__((vector_size(8)));
  V r;
  U undecided;
  TangentSeries(V{x}, r, undecided);
  return undecided[0] >> 63 == 0 ? r[0] : std::tan(x);
}

}  // namespace fenwave::pass
