#include "dsp/filter/design/pass/butterworth.h"

#include <cmath>
#include <cstring>

namespace fenwave::pass {

namespace {
constexpr double kPi = 3.141592653589793;
// Beyond this the cascade is taken to be unstable or overflowing.
constexpr double kOutputLimit = 10000;
constexpr double kFlushBelow = 1e-30;
// After a guard reset the block path runs this many samples one at a time,
// so that a signal tripping the guard on every sample costs no more than the
// per-sample path.
constexpr std::ptrdiff_t kPlainAfterGuard = 32;
// Working copy of the second-order sections for the wavefront, one vector
// lane per section. Only the four-lane groups in use are filled; their
// lanes beyond `sections` are zero.
struct Lanes {
  std::ptrdiff_t sections;
  double gain;  // applied to each input sample
  alignas(32) double b0[MaxSections];
  alignas(32) double b1[MaxSections];
  alignas(32) double b2[MaxSections];
  alignas(32) double a1[MaxSections];
  alignas(32) double a2[MaxSections];
  alignas(32) double d0[MaxSections];
  alignas(32) double d1[MaxSections];
};

// What happens to a sample after section 0: the first-order section (when
// the order is odd), the output guard and the flush.
struct Tail {
  bool odd;
  double b0, b1, a1, d0;
  float* out;

  // Writes sample m; returns whether the guard fired.
  [[gnu::always_inline]] bool Finish(double x, std::ptrdiff_t m) {
    if (odd) {
      const double y = b0 * x + d0;
      d0 = b1 * x - a1 * y;
      x = y;
    }
    if (!(std::fabs(x) <= kOutputLimit)) {
      out[m] = 0;
      return true;
    }
    out[m] = std::fabs(x) < kFlushBelow ? 0.0f : static_cast<float>(x);
    return false;
  }
};

}  // namespace

void ButterworthCut::Reset() {
  for (biquad::Section& s : pairs_) s.Reset();
}

double ButterworthCut::Prewarp(double cutoff, double sampleRate) { return std::tan(cutoff * kPi / sampleRate); }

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
  const double k2 = k * k;
  const int n = order_;
  const double sign = highpass ? -1.0 : 1.0;
  // The pole angles depend on the order alone: a cutoff sweep under
  // automation then costs one tangent per design, not one sine per section.
  if (sinesOrder_ != n) {
    for (int i = 0; i < n / 2; ++i)
      sines_[static_cast<std::size_t>(i)] = std::sin(static_cast<double>(2 * i + 1) * kPi / static_cast<double>(2 * n));
    sinesOrder_ = n;
  }
  for (int i = 0; i < n / 2; ++i) {
    biquad::Section& p = pairs_[static_cast<std::size_t>(i)];
    const double s = 2 * k * sines_[static_cast<std::size_t>(i)];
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

namespace {

using v4d = double __attribute__((vector_size(32)));
using v4m = long long __attribute__((vector_size(32)));
// The same vector at any 8-byte boundary, for loads and stores.
using v4dPtr = double __attribute__((vector_size(32), aligned(8), may_alias));

#define FENWAVE_LOAD(p) (*reinterpret_cast<const v4dPtr*>(p))
#define FENWAVE_STORE(p, v) (*reinterpret_cast<v4dPtr*>(p) = (v))

// Runs the wavefront for samples start .. n - 1 of `in` (see ProcessBlock) and
// finishes each sample as it leaves section 0. Returns the sample on which
// the guard fired, or -1. G is the number of four-lane groups, ceil(P / 4).
// The signal moves from lane to lane in registers: what lane i + 1 put out
// in one step is lane i's input in the next.
template <int G>
[[gnu::always_inline]] inline std::ptrdiff_t WavefrontBody(Lanes& s, Tail& tail, const float* in, std::ptrdiff_t start,
                                                          std::ptrdiff_t n) {
  const std::ptrdiff_t P = s.sections;
  const long long last = static_cast<long long>((P - 1) % 4);  // input lane of group G - 1
  const v4m feed = {last == 0 ? -1 : 0, last == 1 ? -1 : 0, last == 2 ? -1 : 0, last == 3 ? -1 : 0};
  v4d x[G], d0[G], d1[G];
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    x[g] = v4d{0, 0, 0, 0};
    d0[g] = FENWAVE_LOAD(s.d0 + 4 * g);
    d1[g] = FENWAVE_LOAD(s.d1 + 4 * g);
  }
  const std::ptrdiff_t steps = n - start + P - 1;
  for (std::ptrdiff_t t = 0; t < steps; ++t) {
    // Lane i works on sample base + i; the newest sample enters lane P - 1.
    const std::ptrdiff_t base = start + t - (P - 1);
    const double u = start + t < n ? static_cast<double>(in[start + t]) * s.gain : 0.0;
    x[G - 1] = feed ? v4d{u, u, u, u} : x[G - 1];
    v4d y[G];
    if (base >= start && base + P <= n) {
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        y[g] = FENWAVE_LOAD(s.b0 + 4 * g) * x[g] + d0[g];
        d0[g] = FENWAVE_LOAD(s.b1 + 4 * g) * x[g] - FENWAVE_LOAD(s.a1 + 4 * g) * y[g] + d1[g];
        d1[g] = FENWAVE_LOAD(s.b2 + 4 * g) * x[g] - FENWAVE_LOAD(s.a2 + 4 * g) * y[g];
      }
    } else {
      // Filling or draining: lanes without a sample of this run keep their
      // state. Their outputs only ever reach other idle lanes.
      const long long lo = base < start ? start - base : 0;
      const long long hi = n - 1 - base;
      const v4m lov = {lo, lo, lo, lo}, hiv = {hi, hi, hi, hi};
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        const v4m idx = {4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3};
        const v4m on = (idx >= lov) & (idx <= hiv);
        y[g] = FENWAVE_LOAD(s.b0 + 4 * g) * x[g] + d0[g];
        const v4d nd0 = FENWAVE_LOAD(s.b1 + 4 * g) * x[g] - FENWAVE_LOAD(s.a1 + 4 * g) * y[g] + d1[g];
        const v4d nd1 = FENWAVE_LOAD(s.b2 + 4 * g) * x[g] - FENWAVE_LOAD(s.a2 + 4 * g) * y[g];
        d0[g] = on ? nd0 : d0[g];
        d1[g] = on ? nd1 : d1[g];
      }
    }
    if (base >= start && tail.Finish(y[0][0], base)) return base;
#pragma GCC unroll 8
    for (int g = 0; g + 1 < G; ++g) x[g] = __builtin_shufflevector(y[g], y[g + 1], 1, 2, 3, 4);
    x[G - 1] = __builtin_shufflevector(y[G - 1], y[G - 1], 1, 2, 3, 3);
  }
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    FENWAVE_STORE(s.d0 + 4 * g, d0[g]);
    FENWAVE_STORE(s.d1 + 4 * g, d1[g]);
  }
  return -1;
}

[[gnu::always_inline]] inline std::ptrdiff_t Wavefront(Lanes& s, Tail& tail, const float* in, std::ptrdiff_t start,
                                                      std::ptrdiff_t n) {
  switch ((s.sections + 3) / 4) {
    case 1: return WavefrontBody<1>(s, tail, in, start, n);
    case 2: return WavefrontBody<2>(s, tail, in, start, n);
    case 3: return WavefrontBody<3>(s, tail, in, start, n);
    case 4: return WavefrontBody<4>(s, tail, in, start, n);
    case 5: return WavefrontBody<5>(s, tail, in, start, n);
    case 6: return WavefrontBody<6>(s, tail, in, start, n);
    case 7: return WavefrontBody<7>(s, tail, in, start, n);
    default: return WavefrontBody<8>(s, tail, in, start, n);
  }
}

std::ptrdiff_t WavefrontDefault(Lanes& s, Tail& tail, const float* in, std::ptrdiff_t start, std::ptrdiff_t n) {
  return Wavefront(s, tail, in, start, n);
}

// The same code with 256-bit vectors. No fused multiply-add: the bits must
// match the per-sample path.
__attribute__((target("avx2"))) std::ptrdiff_t WavefrontAVX2(Lanes& s, Tail& tail, const float* in,
                                                             std::ptrdiff_t start, std::ptrdiff_t n) {
  return Wavefront(s, tail, in, start, n);
}

using WavefrontFunc = std::ptrdiff_t (*)(Lanes&, Tail&, const float*, std::ptrdiff_t, std::ptrdiff_t);

WavefrontFunc PickWavefront() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &WavefrontAVX2 : &WavefrontDefault;
}

// The baseline code until the library's start-up has looked at the
// processor; chosen then, so the audio thread never meets an initialisation
// guard.
WavefrontFunc wavefront = &WavefrontDefault;
[[maybe_unused]] const bool wavefrontChosen = (wavefront = PickWavefront(), true);

}  // namespace

bool UseWidestVectorsForTest(bool widest) {
  wavefront = widest ? PickWavefront() : &WavefrontDefault;
  return wavefront == &WavefrontAVX2;
}

// The second-order sections run as a wavefront: at step t section i works on
// sample start + t - (P - 1 - i), so the sections of one step are independent
// and run side by side in vector lanes instead of waiting on each other along
// the cascade. Every section still sees its samples in order with the same
// arithmetic, so the result is that of the per-sample path. When the guard
// fires on sample g, the later samples were run on state that the reset
// wipes: they are restarted from the input with cleared state. Each input
// sample is read before its output is written, so `out` may be `in`.
void ButterworthCut::ProcessBlock(const float* in, float* out, std::size_t n) {
  const std::ptrdiff_t P = order_ / 2;
  const std::ptrdiff_t N = static_cast<std::ptrdiff_t>(n);
  if (P == 0) {
    processShort(in, out, N);
    return;
  }
  // Filling and draining the wavefront take P - 1 steps of all lanes; for a
  // few samples the plain cascade is cheaper.
  const std::ptrdiff_t groups = (P + 3) / 4;
  if (N * P <= (N + P - 1) * groups) {
    for (std::ptrdiff_t i = 0; i < N; ++i) out[i] = ProcessSample(in[i]);
    return;
  }
  std::ptrdiff_t start = 0, plainUntil = 0;
  while (start < N) {
    if (start < plainUntil) {
      const std::ptrdiff_t end = plainUntil > N ? N : plainUntil;
      for (; start < end; ++start) out[start] = ProcessSample(in[start]);
      continue;
    }
    // Only the lanes of the groups in use are read: on short chunks under
    // automation, filling all 32 would cost more than the filtering.
    Lanes lanes;
    lanes.sections = P;
    lanes.gain = gain_;
    for (std::size_t i = 0; i < static_cast<std::size_t>(P); ++i) {
      const biquad::Section& p = pairs_[i];
      lanes.b0[i] = p.B0;
      lanes.b1[i] = p.B1;
      lanes.b2[i] = p.B2;
      lanes.a1[i] = p.A1;
      lanes.a2[i] = p.A2;
      lanes.d0[i] = p.d0;
      lanes.d1[i] = p.d1;
    }
    for (std::size_t i = static_cast<std::size_t>(P); i < static_cast<std::size_t>(4 * groups); ++i) {
      lanes.b0[i] = lanes.b1[i] = lanes.b2[i] = lanes.a1[i] = lanes.a2[i] = 0;
      lanes.d0[i] = lanes.d1[i] = 0;
    }
    Tail tail{order_ % 2 == 1, 0, 0, 0, 0, out};
    if (tail.odd) {
      const biquad::Section& p = pairs_[static_cast<std::size_t>(P)];
      tail.b0 = p.B0;
      tail.b1 = p.B1;
      tail.a1 = p.A1;
      tail.d0 = p.d0;
    }
    const std::ptrdiff_t guardAt = wavefront(lanes, tail, in, start, N);
    if (guardAt >= 0) {
      Reset();
      start = guardAt + 1;
      plainUntil = start + kPlainAfterGuard;
      continue;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(P); ++i) {
      pairs_[i].d0 = lanes.d0[i];
      pairs_[i].d1 = lanes.d1[i];
    }
    if (tail.odd) pairs_[static_cast<std::size_t>(P)].d0 = tail.d0;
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
