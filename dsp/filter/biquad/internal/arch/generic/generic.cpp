#include "dsp/filter/biquad/internal/arch/generic/generic.h"

#include <cmath>

namespace fenwave::biquad::generic {

// Two samples per pass, then the odd one; portable code only.
State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1) {
  const std::size_t n = buf.size();
  double* p = buf.data();
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    p[i] = Step(c, d0, d1, p[i]);
    p[i + 1] = Step(c, d0, d1, p[i + 1]);
  }
  if (i < n) p[i] = Step(c, d0, d1, p[i]);
  return {d0, d1};
}

// The cascade one sample at a time, highest section first: the plain form
// that the vector kernels are measured and checked against.
std::ptrdiff_t CascadeBlock(Cascade& c, const float* in, float* out, std::ptrdiff_t n) {
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    double x = static_cast<double>(in[m]) * c.gain;
    for (std::ptrdiff_t i = c.sections - 1; i >= 0; --i) {
      const double y = c.b0[i] * x + c.d0[i];
      c.d0[i] = c.b1[i] * x - c.a1[i] * y + c.d1[i];
      c.d1[i] = c.b2[i] * x - c.a2[i] * y;
      x = y;
    }
    if (c.odd) {
      const double y = c.fb0 * x + c.fd0;
      c.fd0 = c.fb1 * x - c.fa1 * y;
      x = y;
    }
    if (!(std::fabs(x) <= kOutputLimit)) {
      out[m] = 0;
      return m;
    }
    out[m] = std::fabs(x) < kFlushBelow ? 0.0f : static_cast<float>(x);
  }
  return n;
}

}  // namespace fenwave::biquad::generic
