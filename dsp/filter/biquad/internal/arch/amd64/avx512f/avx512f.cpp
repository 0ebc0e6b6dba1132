#include "dsp/filter/biquad/internal/arch/amd64/avx512f/avx512f.h"

#include <immintrin.h>

// Eight sections per 512-bit vector. Only callable on a processor with
// AVX-512F; fused multiply-adds stay off so the bits match the other kernels.
#pragma GCC push_options
#pragma GCC target("avx512f")
#define FENWAVE_ARCH avx512f
#define FENWAVE_WIDTH 8
#include "dsp/filter/biquad/internal/arch/wavefront.inl"

namespace fenwave::biquad::avx512f {

// Eight samples per pass with the state in registers, then one at a time.
State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1) {
  const std::size_t n = buf.size();
  double* p = buf.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    alignas(64) double v[8];
    _mm512_store_pd(v, _mm512_loadu_pd(p + i));
    for (double& s : v) s = Step(c, d0, d1, s);
    _mm512_storeu_pd(p + i, _mm512_load_pd(v));
  }
  for (; i < n; ++i) p[i] = Step(c, d0, d1, p[i]);
  return {d0, d1};
}

std::ptrdiff_t CascadeBlock(Cascade& c, const float* in, float* out, std::ptrdiff_t n) {
  return CascadeBlockImpl(c, in, out, n);
}

}  // namespace fenwave::biquad::avx512f
#pragma GCC pop_options
