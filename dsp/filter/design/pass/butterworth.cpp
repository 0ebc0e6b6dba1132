#include "dsp/filter/design/pass/butterworth.h"

#include <cmath>

namespace fenwave::pass {

namespace {
constexpr double kPi = 3.141592653589793;
// Beyond this the cascade is taken to be unstable or overflowing.
constexpr double kOutputLimit = 10000;
constexpr double kFlushBelow = 1e-30;
}  // namespace

void ButterworthCut::Reset() {
  for (biquad::Section& s : pairs_) s.Reset();
}

void ButterworthCut::Configure(int order, bool highpass, double cutoff, double sampleRate) {
  gain_ = 1;
  if (order < 0) order = 0;
  if (order > MaxOrder) order = MaxOrder;
  if (order != order_) Reset();
  order_ = order;
  if (order_ == 0) return;

  if (std::isnan(cutoff) || !(sampleRate > 0) || std::isinf(sampleRate)) {
    order_ = 0;
    return;
  }
  if (cutoff >= 0.5 * sampleRate) {
    order_ = 0;
    if (highpass) gain_ = 0;
    return;
  }
  if (cutoff <= 0) {
    order_ = 0;
    if (!highpass) gain_ = 0;
    return;
  }

  const double k = std::tan(cutoff * kPi / sampleRate);
  const double k2 = k * k;
  const int n = order_;
  const double sign = highpass ? -1.0 : 1.0;
  for (int i = 0; i < n / 2; ++i) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(i)];
    const double s = 2 * k * std::sin(static_cast<double>(2 * i + 1) * kPi / static_cast<double>(2 * n));
    const double c = 1 / ((1 + s) + k2);
    const double b0 = highpass ? c : k2 * c;
    p.B0 = b0;
    p.B1 = 2 * sign * b0;
    p.B2 = b0;
    p.A1 = 2 * (k2 - 1) * c;
    p.A2 = ((1 + k2) - s) * c;
  }
  if (n % 2 == 1) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(n / 2)];
    static_cast<biquad::Coefficients&>(p) = biquad::Coefficients{};
    const double c = 1 / (1 + k);
    const double b0 = highpass ? c : k * c;
    p.B0 = b0;
    p.B1 = sign * b0;
    p.A1 = (k - 1) * c;
  }
}

double ButterworthCut::ProcessSample64(double x) {
  x = x * gain_;
  // Highest second-order section first, the first-order section last.
  for (int i = order_ / 2 - 1; i >= 0; --i) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(i)];
    x = biquad::Step(p, p.d0, p.d1, x);
  }
  if (order_ % 2 == 1) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(order_ / 2)];
    const double y = p.B0 * x + p.d0;
    p.d0 = p.B1 * x - p.A1 * y;
    x = y;
  }
  if (std::fabs(x) <= kOutputLimit) return x;
  // Also catches NaN: the filter resets itself rather than ring on garbage.
  Reset();
  return 0;
}

float ButterworthCut::ProcessSample(float x) {
  const double y = ProcessSample64(static_cast<double>(x));
  if (std::fabs(y) < kFlushBelow) return 0;
  return static_cast<float>(y);
}

}  // namespace fenwave::pass
