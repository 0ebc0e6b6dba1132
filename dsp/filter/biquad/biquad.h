// Second-order filter sections in transposed direct form II.
#pragma once

#include <cstddef>
#include <span>

namespace fenwave::biquad {

// H(z) = (B0 + B1 z^-1 + B2 z^-2) / (1 + A1 z^-1 + A2 z^-2).
struct Coefficients {
  double B0 = 0, B1 = 0, B2 = 0;
  double A1 = 0, A2 = 0;
};

// One section: its coefficients followed by the two delay registers.
struct Section : Coefficients {
  double d0 = 0, d1 = 0;

  void Reset() {
    d0 = 0;
    d1 = 0;
  }
};

// The state a block kernel carries from one block to the next.
struct State {
  double d0 = 0, d1 = 0;
};

// One transposed direct form II step. Every kernel and the cascade use this
// exact expression so that all of them produce the same bits.
inline double Step(const Coefficients& c, double& d0, double& d1, double x) {
  const double y = c.B0 * x + d0;
  d0 = c.B1 * x - c.A1 * y + d1;
  d1 = c.B2 * x - c.A2 * y;
  return y;
}

// Filters `buf` in place through one section whose state enters as d0, d1;
// returns the state after the last sample.
using ProcessBlockFunc = State (*)(std::span<double> buf, const Coefficients& c, double d0, double d1);

}  // namespace fenwave::biquad
