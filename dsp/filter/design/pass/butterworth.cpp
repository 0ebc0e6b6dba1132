#include "dsp/filter/design/pass/butterworth.h"

#include <cmath>
#include <cstring>

#include "dsp/filter/biquad/internal/arch/registry/registry.h"

namespace fenwave::pass {

namespace {
// Beyond this the cascade is taken to be unstable or overflowing.
using biquad::kFlushBelow;
using biquad::kOutputLimit;
// After a guard reset the block path runs this many samples one at a time,
// so that a signal tripping the guard on every sample costs no more than the
// per-sample path.
constexpr std::ptrdiff_t kPlainAfterGuard = 32;
}  // namespace

void ButterworthCut::Reset() {
  for (biquad::Section& s : pairs_) s.Reset();
}

void ButterworthCut::Configure(int order, bool highpass, double cutoff, double sampleRate) {
  design(order, highpass, cutoff, sampleRate, nullptr);
}

void ButterworthCut::Configure(int order, bool highpass, double cutoff, double sampleRate, double prewarped) {
  design(order, highpass, cutoff, sampleRate, &prewarped);
}

// `prewarped` is null when the tangent is still to be taken: only designs
// that get past the checks need it.
void ButterworthCut::design(int order, bool highpass, double cutoff, double sampleRate, const double* prewarped) {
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

  const double k = prewarped ? *prewarped : Prewarp(cutoff, sampleRate);
  const int n = order_;
  // The pole angles depend on the order alone: a cutoff sweep under
  // automation then costs one tangent per design, not one sine per section.
  if (sinesOrder_ != n) {
    for (int i = 0; i < n / 2; ++i)
      sines_[static_cast<std::size_t>(i)] = std::sin(static_cast<double>(2 * i + 1) * kPi / static_cast<double>(2 * n));
    sinesOrder_ = n;
  }
  // The coefficients alone: each section keeps its state.
  designAt(highpass, k, [&](int i, const biquad::Coefficients& c) {
    static_cast<biquad::Coefficients&>(pairs_[static_cast<std::size_t>(i)]) = c;
  });
}

// Sections 0 .. order/2 - 1, then the first-order section when the order is
// odd, of the design at the pre-warped cutoff k (the order's sines current).
template <class Put>
void ButterworthCut::designAt(bool highpass, double k, Put&& put) const {
  const double k2 = k * k;
  const int n = order_;
  const double sign = highpass ? -1.0 : 1.0;
  for (int i = 0; i < n / 2; ++i) {
    const double s = 2 * k * sines_[static_cast<std::size_t>(i)];
    const double c = 1 / ((1 + s) + k2);
    const double b0 = highpass ? c : k2 * c;
    put(i, biquad::Coefficients{b0, 2 * sign * b0, b0, 2 * (k2 - 1) * c, ((1 + k2) - s) * c});
  }
  if (n % 2 == 1) {
    const double c = 1 / (1 + k);
    const double b0 = highpass ? c : k * c;
    put(n / 2, biquad::Coefficients{b0, sign * b0, 0, (k - 1) * c, 0});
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

void ButterworthCut::ToCascade(biquad::Cascade& c) const {
  const std::ptrdiff_t P = order_ / 2;
  c.sections = P;
  c.gain = gain_;
  c.odd = order_ % 2 == 1;
  c.fb0 = c.fb1 = c.fa1 = 0;
  DesignToCascade(c);
  for (std::size_t i = 0; i < static_cast<std::size_t>(P); ++i) {
    c.d0[i] = pairs_[i].d0;
    c.d1[i] = pairs_[i].d1;
  }
  c.fd0 = c.odd ? pairs_[static_cast<std::size_t>(P)].d0 : 0;
}

void ButterworthCut::DesignToCascade(biquad::Cascade& c) const {
  const std::ptrdiff_t P = order_ / 2;
  for (std::size_t i = 0; i < static_cast<std::size_t>(P); ++i) {
    const biquad::Section& p = pairs_[i];
    c.b0[i] = p.B0;
    c.b1[i] = p.B1;
    c.b2[i] = p.B2;
    c.a1[i] = p.A1;
    c.a2[i] = p.A2;
  }
  if (order_ % 2 == 1) {
    const biquad::Section& p = pairs_[static_cast<std::size_t>(P)];
    c.fb0 = p.B0;
    c.fb1 = p.B1;
    c.fa1 = p.A1;
  }
}

void ButterworthCut::DesignFromCascade(const biquad::Cascade& c) {
  const std::ptrdiff_t P = order_ / 2;
  for (std::size_t i = 0; i < static_cast<std::size_t>(P); ++i) {
    biquad::Section& p = pairs_[i];
    p.B0 = c.b0[i];
    p.B1 = c.b1[i];
    p.B2 = c.b2[i];
    p.A1 = c.a1[i];
    p.A2 = c.a2[i];
  }
  if (order_ % 2 == 1) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(P)];
    p.B0 = c.fb0;
    p.B1 = c.fb1;
    p.A1 = c.fa1;
  }
}

void ButterworthCut::FromCascade(const biquad::Cascade& c) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(c.sections); ++i) {
    pairs_[i].d0 = c.d0[i];
    pairs_[i].d1 = c.d1[i];
  }
  if (c.odd) pairs_[static_cast<std::size_t>(c.sections)].d0 = c.fd0;
}

// The second-order sections run through the registry's cascade kernel. When
// the guard fires on sample g, the later samples were run on state that the
// reset wipes: they are restarted from the input with cleared state. Each
// input sample is read before its output is written, so `out` may be `in`.
void ButterworthCut::ProcessBlock(const float* in, float* out, std::size_t n) {
  const std::ptrdiff_t P = order_ / 2;
  const std::ptrdiff_t N = static_cast<std::ptrdiff_t>(n);
  if (P == 0) {
    processShort(in, out, N);
    return;
  }
  const biquad::CascadeFunc kernel = biquad::registry::Active().Cascade;
  std::ptrdiff_t start = 0, plainUntil = 0;
  biquad::Cascade c;
  while (start < N) {
    if (start < plainUntil) {
      const std::ptrdiff_t end = plainUntil > N ? N : plainUntil;
      for (; start < end; ++start) out[start] = ProcessSample(in[start]);
      continue;
    }
    ToCascade(c);
    const std::ptrdiff_t done = kernel(c, in + start, out + start, N - start);
    if (done < N - start) {
      Reset();
      start += done + 1;
      plainUntil = start + kPlainAfterGuard;
      continue;
    }
    FromCascade(c);
    return;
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
