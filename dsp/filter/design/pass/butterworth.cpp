#include "dsp/filter/design/pass/butterworth.h"

#include <cmath>

namespace fenwave::pass {

namespace {
constexpr double kPi = 3.141592653589793;
// Beyond this the cascade is taken to be unstable or overflowing.
constexpr double kOutputLimit = 10000;
constexpr double kFlushBelow = 1e-30;
// Block processing works through a stack buffer of this many samples.
constexpr std::size_t kChunk = 256;
// After a guard reset the block path runs this many samples one at a time,
// so that a signal tripping the guard on every sample costs no more than the
// per-sample path.
constexpr std::ptrdiff_t kPlainAfterGuard = 32;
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

// The first-order section, the output guard and the flush for one sample
// whose second-order sections have run. Returns whether the guard fired.
inline bool ButterworthCut::finishSample(double x, float& out) {
  if (order_ % 2 == 1) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(order_ / 2)];
    const double y = p.B0 * x + p.d0;
    p.d0 = p.B1 * x - p.A1 * y;
    x = y;
  }
  if (!(std::fabs(x) <= kOutputLimit)) {
    Reset();
    out = 0;
    return true;
  }
  out = std::fabs(x) < kFlushBelow ? 0.0f : static_cast<float>(x);
  return false;
}

void ButterworthCut::ProcessBlock(const float* in, float* out, std::size_t n) {
  double x[kChunk];
  while (n > 0) {
    const std::size_t m = n < kChunk ? n : kChunk;
    processChunk(in, out, m, x);
    in += m;
    out += m;
    n -= m;
  }
}

// The second-order sections run as a wavefront: at step t section i works on
// sample start + t - (P - 1 - i), so the P sections of one step are
// independent and overlap in the pipeline instead of waiting on each other
// along the cascade. Every section still sees its samples in order with the
// same arithmetic, so the result is that of the per-sample path. When the
// guard fires on sample g, the later samples were run on state that the reset
// wipes: they are restarted from the input with cleared state.
void ButterworthCut::processChunk(const float* in, float* out, std::size_t n, double* x) {
  const std::ptrdiff_t P = order_ / 2;
  const std::ptrdiff_t N = static_cast<std::ptrdiff_t>(n);
  std::ptrdiff_t start = 0, plainUntil = 0;
  while (start < N) {
    if (P == 0 && start == 0) {
      processShort(in, out, N);
      return;
    }
    if (start < plainUntil) {
      const std::ptrdiff_t end = plainUntil > N ? N : plainUntil;
      for (; start < end; ++start) out[start] = ProcessSample(in[start]);
      continue;
    }
    for (std::ptrdiff_t m = start; m < N; ++m) x[m] = static_cast<double>(in[m]) * gain_;
    std::ptrdiff_t guardAt = -1;
    const std::ptrdiff_t steps = N - start + P - 1;
    for (std::ptrdiff_t t = 0; t < steps; ++t) {
      // Section i works on sample base + i.
      const std::ptrdiff_t base = start + t - (P - 1);
      const std::ptrdiff_t lo = base < start ? start - base : 0;
      const std::ptrdiff_t hi = N - 1 - base < P - 1 ? N - 1 - base : P - 1;
      for (std::ptrdiff_t i = hi; i >= lo; --i) {
        biquad::Section& p = pairs_[static_cast<std::size_t>(i)];
        x[base + i] = biquad::Step(p, p.d0, p.d1, x[base + i]);
      }
      if (base >= start && finishSample(x[base], out[base])) {
        guardAt = base;
        break;
      }
    }
    if (guardAt < 0) break;
    start = guardAt + 1;
    plainUntil = start + kPlainAfterGuard;
  }
}

// Order 0 or 1: no second-order section, so no wavefront; the state stays in
// registers for the whole block.
void ButterworthCut::processShort(const float* in, float* out, std::ptrdiff_t n) {
  const double gain = gain_;
  if (order_ == 0) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(in[i]) * gain;
      if (!(std::fabs(x) <= kOutputLimit)) {
        Reset();
        out[i] = 0;
      } else {
        out[i] = std::fabs(x) < kFlushBelow ? 0.0f : static_cast<float>(x);
      }
    }
    return;
  }
  biquad::Section& p = pairs_[0];
  const double b0 = p.B0, b1 = p.B1, a1 = p.A1;
  double d0 = p.d0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(in[i]) * gain;
    const double y = b0 * x + d0;
    d0 = b1 * x - a1 * y;
    if (!(std::fabs(y) <= kOutputLimit)) {
      Reset();
      d0 = 0;
      out[i] = 0;
    } else {
      out[i] = std::fabs(y) < kFlushBelow ? 0.0f : static_cast<float>(y);
    }
  }
  p.d0 = d0;
}

float ButterworthCut::ProcessSample(float x) {
  const double y = ProcessSample64(static_cast<double>(x));
  if (std::fabs(y) < kFlushBelow) return 0;
  return static_cast<float>(y);
}

}  // namespace fenwave::pass
