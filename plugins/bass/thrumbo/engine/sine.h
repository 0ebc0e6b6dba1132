// The key oscillator's sample, sin(phase) × envelope rounded to float, the
// same bits as through the library's sine, without its call in nearly every
// case. Defined ahead of any renderer's target options, so every copy is the
// same code.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace thrumbo {

// The quick sine's constants and series; the block renderers' vector form of
// it takes the same steps lane by lane.
namespace sine {
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kPiHi = 3.141592653589793, kPiLo = 1.2246467991473532e-16;
inline constexpr double kTwoPiHi = 6.283185307179586, kTwoPiLo = 2.4492935982947064e-16;
inline constexpr double kTop = kTwoPiHi + 0.015625;  // the last phase folded
// (-1)^k / (2k + 1)!, k = 10 down to 1: Horner's order.
inline constexpr double kSeries[] = {1.0 / 51090942171709440000.0, -1.0 / 121645100408832000.0,
                                     1.0 / 355687428096000.0,       -1.0 / 1307674368000.0,
                                     1.0 / 6227020800.0,            -1.0 / 39916800.0,
                                     1.0 / 362880.0,                -1.0 / 5040.0,
                                     1.0 / 120.0,                   -1.0 / 6.0};

// The series on the folded r.
inline double Series(double r) {
  const double r2 = r * r;
  double p = kSeries[0];
#pragma GCC unroll 10
  for (int k = 1; k < 10; ++k) p = p * r2 + kSeries[k];
  return r + r * (r2 * p);
}
}  // namespace sine

// sin x for the phases the oscillator runs through, x in [-pi/2, 2pi + 1/64]:
// folded into [-pi/2, pi/2] (sin x = sin(pi - x) = sin(x - 2pi)) and summed
// as its series up to x^21, whose next term is below 1.3e-18 there. Within
// 2^-50 of sin x relative to it (the fold's subtraction is exact, each fold
// constant is split in two, and the series' roundings stay below 4 units in
// the last place); any other x gives NaN.
inline double QuickSine(double x) {
  using namespace sine;
  double r;
  if (x >= -kHalfPi && x <= kHalfPi) {
    r = x;
  } else if (x > kHalfPi && x <= 3 * kHalfPi) {
    r = (kPiHi - x) + kPiLo;
  } else if (x > 3 * kHalfPi && x <= kTop) {
    r = (x - kTwoPiHi) - kTwoPiLo;
  } else {
    return __builtin_nan("");
  }
  return Series(r);
}

// float(sin(phase) × envelope) with the product in double, as the library's
// sine gives it. Both sines lie within 2^-49 of each other, so their products
// round to the same float unless one lies within that of a point halfway
// between two floats: when the products 2^-36 either side of ours round
// apart, the library's sine decides. A NaN from either side also does.
// `sine` is QuickSine(phase).
//
// Where the product is a normal float (or zero) that test is read off its
// bits: the 29 bits of the double's significand below a float's lie within
// 2^17 of 2^28, the halfway point, just when a product 2^-36 of it away
// could lie on the other side. Integer work, which the filters beside it in
// the block renderer leave idle, instead of two products and two roundings.
inline float KeySample(double sine, float phase, float envelope) {
  const double e = static_cast<double>(envelope);
  const double p = sine * e;
  const auto bits = std::bit_cast<std::uint64_t>(p);
  const auto exponent = static_cast<std::uint32_t>(bits >> 52) & 0x7ffu;
  // Biased exponents of normal floats below the largest binade: 1023 - 126
  // to 1023 + 126.
  if (exponent - (1023u - 126u) <= 252u) [[likely]] {
    const auto below = static_cast<std::uint32_t>(bits) & ((1u << 29) - 1);
    if (below - ((1u << 28) - (1u << 17)) > (1u << 18)) [[likely]]
      return static_cast<float>(p);
  } else if (!(p != 0)) {
    return static_cast<float>(p);  // a zero: both sines' products are zeros of the same sign
  } else {
    constexpr double kBelow = 1.0 - 0x1p-36, kAbove = 1.0 + 0x1p-36;
    const float lo = static_cast<float>(p * kBelow), hi = static_cast<float>(p * kAbove);
    if (lo == hi) return static_cast<float>(p);
  }
  return static_cast<float>(std::sin(static_cast<double>(phase)) * e);
}

}  // namespace thrumbo
