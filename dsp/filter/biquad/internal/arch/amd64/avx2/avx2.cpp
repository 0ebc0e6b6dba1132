#include "dsp/filter/biquad/internal/arch/amd64/avx2/avx2.h"

#include <immintrin.h>

// Four sections per 256-bit vector. Only callable on a processor with AVX2;
// fused multiply-adds stay off so the bits match the other kernels.
#pragma GCC push_options
#pragma GCC target("avx2")
#define FENWAVE_ARCH avx2
#define FENWAVE_WIDTH 4
#include "dsp/filter/biquad/internal/arch/wavefront.inl"

namespace fenwave::biquad::avx2 {

// Four samples per pass with the state in registers, then one at a time.
State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1) {
  const std::size_t n = buf.size();
  double* p = buf.data();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    alignas(32) double v[4];
    _mm256_store_pd(v, _mm256_loadu_pd(p + i));
    v[0] = Step(c, d0, d1, v[0]);
    v[1] = Step(c, d0, d1, v[1]);
    v[2] = Step(c, d0, d1, v[2]);
    v[3] = Step(c, d0, d1, v[3]);
    _mm256_storeu_pd(p + i, _mm256_load_pd(v));
  }
  for (; i < n; ++i) p[i] = Step(c, d0, d1, p[i]);
  return {d0, d1};
}

std::ptrdiff_t CascadeBlock(Cascade& c, const float* in, float* out, std::ptrdiff_t n) {
  return CascadeBlockImpl(c, in, out, n);
}

}  // namespace fenwave::biquad::avx2
#pragma GCC pop_options
