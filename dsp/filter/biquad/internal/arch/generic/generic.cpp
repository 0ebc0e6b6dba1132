#include "dsp/filter/biquad/internal/arch/generic/generic.h"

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

}  // namespace fenwave::biquad::generic
