#include "dsp/filter/biquad/internal/arch/amd64/sse2/sse2.h"

#include <emmintrin.h>

// Two sections per 128-bit vector; SSE2 is the x86-64 baseline, so no target
// switch is needed.
#define FENWAVE_ARCH sse2
#define FENWAVE_WIDTH 2
#include "dsp/filter/biquad/internal/arch/wavefront.inl"

namespace fenwave::biquad::sse2 {

// Two samples per pass, loaded and stored as one 128-bit pair; the recursion
// itself is serial, so each sample runs the scalar step.
State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1) {
  const std::size_t n = buf.size();
  double* p = buf.data();
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d in = _mm_loadu_pd(p + i);
    const double y0 = Step(c, d0, d1, _mm_cvtsd_f64(in));
    const double y1 = Step(c, d0, d1, _mm_cvtsd_f64(_mm_unpackhi_pd(in, in)));
    _mm_storeu_pd(p + i, _mm_set_pd(y1, y0));
  }
  if (i < n) p[i] = Step(c, d0, d1, p[i]);
  return {d0, d1};
}

std::ptrdiff_t CascadeBlock(Cascade& c, const float* in, float* out, std::ptrdiff_t n) {
  return CascadeBlockImpl(c, in, out, n);
}

}  // namespace fenwave::biquad::sse2
