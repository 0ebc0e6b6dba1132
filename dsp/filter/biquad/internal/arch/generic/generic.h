/*
 * Filters a buffer in place through one section, in portable scalar code.
 */
#pragma once

#include "dsp/filter/biquad/biquad.h"

namespace fenwave::biquad::generic {

State ProcessBlock(std::span<double> buf, const Coefficients& c, double d0, double d1);

}  // namespace fenwave::biquad::generic
