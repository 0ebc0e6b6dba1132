// The smoothing filter's step as the block renderers run it, the same bits
// as the filter's own ProcessSample: first order, or a bypass when its design
// was rejected. The bypass runs as the section v = 1 * y + 0, whose output is
// y itself (or a zero, which the flush makes +0 either way), so the step has
// no branch on it; its own state is put back as a bypass leaves it. The
// filter's gain (1, or 0 for silence, which only a bypass has) is taken into
// b0 and b1 once: with either value (b × gain) × y has the bits of
// b × (y × gain), one multiplication a frame fewer. Defined
// ahead of any renderer's target options, so every copy is the same code.
#pragma once

#include "dsp/filter/biquad/cascade.h"

namespace thrumbo {

struct SmoothingStep {
  bool odd;
  double b0, b1, a1, d0;
  // The guard fired at least once: the filter's other state is to be cleared.
  bool tripped = false;

  explicit SmoothingStep(const fenwave::biquad::Cascade& s)
      : odd(s.odd),
        b0((s.odd ? s.fb0 : 1.0) * s.gain),
        b1((s.odd ? s.fb1 : 0.0) * s.gain),
        a1(s.odd ? s.fa1 : 0.0),
        d0(s.odd ? s.fd0 : 0.0) {}

  // The line's sample for the synthesized value `out`.
  [[gnu::always_inline]] float operator()(float out) {
    constexpr float kAntiDenormal = 1e-24f;
    const float w = out + kAntiDenormal;
    double y = static_cast<double>(w);
    const double v = b0 * y + d0;
    d0 = b1 * y - a1 * v;
    y = v;
    if (fenwave::biquad::Ordinary(y)) [[likely]]
      return static_cast<float>(y);
    if (!(__builtin_fabs(y) <= fenwave::biquad::kOutputLimit)) {
      d0 = 0;
      tripped = true;
    }
    return 0;
  }

  // Puts the state back; with `coefficients`, the ones in force as well.
  void Store(fenwave::biquad::Cascade& s, bool coefficients) const {
    if (odd) {
      s.fd0 = d0;
      if (coefficients) {
        s.fb0 = b0;
        s.fb1 = b1;
        s.fa1 = a1;
      }
    } else if (tripped) {
      s.fd0 = 0;
    }
  }
};

}  // namespace thrumbo
