/*
 * Baseline x86-64 filter kernels, chosen when the processor lacks AVX2.
 */
#pragma once

#include <cstddef>

#include "dsp/filter/biquad/biquad.h"
#include "dsp/filter/biquad/cascade.h"

namespace fenwave::biquad::sse2 {

// The state goes in by value, so pass the returned one to the next block.
State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1);
std::ptrdiff_t CascadeBlock(Cascade& c, const float* in, float* out, std::ptrdiff_t n);

}  // namespace fenwave::biquad::sse2
