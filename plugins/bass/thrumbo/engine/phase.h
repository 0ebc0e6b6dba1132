// The key oscillator's phase step, shared by the per-sample path and the
// block renderers. Defined ahead of any renderer's target options, so every
// copy is the same code.
#pragma once

#include "pkg/base/fpenv.h"

namespace thrumbo {

inline constexpr double kTwoPi = 6.283185307179586;

// One step of the key oscillator's phase, wrapped into one turn: the phase in
// turns a, less a - 0.5 rounded to an integer with halves to even.
inline float NextPhase(float phase, float delta) {
  double a =
      static_cast<double>(static_cast<float>((static_cast<double>(phase) + static_cast<double>(delta)) / kTwoPi));
  // For a in [0, 2) that integer is 1 when a > 1 and 0 otherwise (a = 1
  // gives 0.5, which rounds to 0), and a - 1 is exact.
  if (a >= 0 && a < 2) {
    if (a > 1) a = a - 1;
  } else {
    a = a - norvan::RoundHalfEven(a - 0.5);
  }
  return static_cast<float>(a * kTwoPi);
}

}  // namespace thrumbo
