// The key oscillator's phase step, shared by the per-sample path and the
// block renderers. Defined ahead of any renderer's target options, so every
// copy is the same code.
#pragma once

#include <bit>
#include <cstdint>

#include "pkg/base/fpenv.h"

namespace thrumbo {

inline constexpr double kTwoPi = 6.283185307179586;
// 1 / kTwoPi rounded to double.
inline constexpr double kOneOverTwoPi = 1.0 / kTwoPi;

// The rest of the step once the phase is in turns: a less a - 0.5 rounded to
// an integer with halves to even, back in radians.
inline float WrapTurns(double a) {
  // For a in [0, 2) that integer is 1 when a > 1 and 0 otherwise (a = 1
  // gives 0.5, which rounds to 0), and a - 1 is exact.
  if (a >= 0 && a < 2) {
    if (a > 1) a = a - 1;
  } else {
    a = a - norvan::RoundHalfEven(a - 0.5);
  }
  return static_cast<float>(a * kTwoPi);
}

// One step of the key oscillator's phase, wrapped into one turn: the phase in
// turns a, less a - 0.5 rounded to an integer with halves to even.
inline float NextPhase(float phase, float delta) {
  const double s = static_cast<double>(phase) + static_cast<double>(delta);
  return WrapTurns(static_cast<double>(static_cast<float>(s / kTwoPi)));
}

// s / kTwoPi rounded to float, the same bits as through the double quotient,
// at the cost of a multiplication in nearly every case. The product lies
// within 2.5 units in the last place of the quotient, so both round to the
// same float unless the product is within a few units of a point halfway
// between two floats; that case, and anything outside the range of normal
// floats (zero, subnormal, overflow, NaN), takes the division.
inline float TurnsToFloat(double s) {
  const double p = s * kOneOverTwoPi;
  const auto bits = std::bit_cast<std::uint64_t>(p);
  // The 29 bits of the double's significand below a float's.
  const auto below = static_cast<std::uint32_t>(bits) & ((1u << 29) - 1);
  const auto exponent = static_cast<std::int32_t>((bits >> 52) & 0x7ff) - 1023;
  const bool nearHalf = below - ((1u << 28) - 8) < 16u;
  if (nearHalf || exponent < -126 || exponent > 127) [[unlikely]]
    return static_cast<float>(s / kTwoPi);
  return static_cast<float>(p);
}

// NextPhase with the quotient taken through TurnsToFloat: the step of the
// pass of sines ahead of the block renderer, where the division's latency
// would bound the oscillator.
inline float NextPhaseByReciprocal(float phase, float delta) {
  const double s = static_cast<double>(phase) + static_cast<double>(delta);
  return WrapTurns(static_cast<double>(TurnsToFloat(s)));
}

}  // namespace thrumbo
