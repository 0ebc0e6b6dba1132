#pragma once

#include "dsp/filter/biquad/biquad.h"

namespace fenwave::biquad::sse2 {

State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1);

}  // namespace fenwave::biquad::sse2
