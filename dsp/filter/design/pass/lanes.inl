// A Butterworth design into a cascade's lanes, a vector of FENWAVE_WIDTH
// sections at a time, written once for every vector width. Its includer
// defines FENWAVE_ARCH (the namespace) and FENWAVE_WIDTH (doubles per
// vector) and switches on its instruction set with a target pragma, as for
// the wavefront, with dsp/filter/design/pass/butterworth.h included before
// the pragma.
//
// Each lane runs the per-section design's operations in its order (no fused
// multiply-add), so the coefficients have the bits of Configure's: a retune
// is designed while the audio waits, and at high orders its divisions
// dominate.
#ifndef FENWAVE_ARCH
#error "define FENWAVE_ARCH and FENWAVE_WIDTH before including lanes.inl"
#endif

namespace fenwave::pass::FENWAVE_ARCH {

// The design of `f`'s order (f's design in force) at the pre-warped cutoff
// k into `c`'s coefficient lanes up to `lanes` (a multiple of the width, at
// least the order's sections), zero past the order's sections, and its
// first-order tail; c's state and shape left as they are.
[[gnu::always_inline]] inline void DesignLanes(const ButterworthCut& f, bool highpass, double k, biquad::Cascade& c,
                                               std::size_t lanes) {
  constexpr int W = FENWAVE_WIDTH;
  using V = double __attribute__((vector_size(8 * W)));
  using M = long long __attribute__((vector_size(8 * W)));
  using VRef = double __attribute__((vector_size(8 * W), may_alias));
  using VLoad = double __attribute__((vector_size(8 * W), may_alias, aligned(8)));
  const double k2 = k * k;
  const double sign = highpass ? -1.0 : 1.0;
  const auto P = static_cast<long long>(f.Order() / 2);
  // Lane numbers as doubles: SSE2 compares doubles but not 64-bit integers.
  V lane{};
  for (int l = 0; l < W; ++l) lane[l] = l;
  const double* sines = f.Sines();
  // The scalars each lane takes (a scalar operand stands for a vector of it).
  const double twoK = 2 * k, twoSign = 2 * sign, twoK2m1 = 2 * (k2 - 1), onePlusK2 = 1 + k2;
  for (std::size_t i = 0; i < lanes; i += W) {
    const auto at = [i](double* p) -> VRef& { return *reinterpret_cast<VRef*>(p + i); };
    if (static_cast<long long>(i) >= P) {
      at(c.b0) = at(c.b1) = at(c.b2) = at(c.a1) = at(c.a2) = V{};
      continue;
    }
    // Past the order's sections the sines are stale: their lanes become 0.
    const M keep = lane + static_cast<double>(i) < static_cast<double>(P);
    const V s = twoK * *reinterpret_cast<const VLoad*>(sines + i);
    const V q = 1.0 / ((1.0 + s) + k2);
    const V b0 = highpass ? q : k2 * q;
    const auto kept = [keep](V v) { return reinterpret_cast<V>(reinterpret_cast<M>(v) & keep); };
    at(c.b0) = kept(b0);
    at(c.b1) = kept(twoSign * b0);
    at(c.b2) = kept(b0);
    at(c.a1) = kept(twoK2m1 * q);
    at(c.a2) = kept((onePlusK2 - s) * q);
  }
  if (f.Order() % 2 == 1) {
    const double q = 1 / (1 + k);
    c.fb0 = highpass ? q : k * q;
    c.fb1 = sign * c.fb0;
    c.fa1 = (k - 1) * q;
  }
}

// ButterworthCut::Prewarp(cutoffs[j], rate) into warped[j] for j < count, a
// vector at a time: both arrays hold `count` rounded up to the width.
[[gnu::always_inline]] inline void PrewarpLanes(const float* cutoffs, double rate, double* warped, std::size_t count) {
  constexpr int W = FENWAVE_WIDTH;
  using V = double __attribute__((vector_size(8 * W)));
  using U = unsigned long long __attribute__((vector_size(8 * W)));
  using F = float __attribute__((vector_size(4 * W), may_alias, aligned(4)));
  using VStore = double __attribute__((vector_size(8 * W), may_alias, aligned(8)));
  // Lane numbers, less `count`: the top bit is set in the lanes before it.
  U before{};
  for (int l = 0; l < W; ++l) before[l] = static_cast<unsigned long long>(l) - count;
  for (std::size_t i = 0; i < count; i += W, before += W) {
    const V x = __builtin_convertvector(*reinterpret_cast<const F*>(cutoffs + i), V) * kPi / rate;
    V r;
    U undecided;
    TangentSeries(x, r, undecided);
    *reinterpret_cast<VStore*>(warped + i) = r;
    // Rarely any: one test for the vector, then lane by lane.
    const U pending = undecided & before;
    unsigned long long any = 0;
    for (int l = 0; l < W; ++l) any |= pending[l];
    if (any >> 63 == 0) continue;
    for (std::size_t l = 0; l < W && i + l < count; ++l)
      if (undecided[l] >> 63 != 0) warped[i + l] = std::tan(x[l]);
  }
}

}  // namespace fenwave::pass::FENWAVE_ARCH
