// The engine's block renderer for one vector kernel of the filter library:
// the detector cascade runs as the library's wavefront, and each sample that
// leaves it goes straight on through the detector's tail, the divider, the
// synthesis and the smoothing filter, in the same loop. The recurrences of
// the two filters and of the divider then overlap instead of running one pass
// after another. The detector's input and the mix have no recurrence: they
// run as vector passes before and after, which keeps this loop short enough
// for the processor to have several frames in flight. Included by
// fused_<kernel>.cpp after the library's wavefront, under the same target
// options.

namespace thrumbo::FENWAVE_ARCH {

namespace fw = fenwave::biquad::FENWAVE_ARCH;

// One loop per synthesis method: a switch on the method inside the loop
// left a jump to out-of-line code on every frame. kSwitch: the run has
// retunes, which the loop without them never looks for.
//
// Sanitizer builds compile one loop for all methods (kAnyMode), switching
// on the method in each frame with the same operations: instrumented, the
// copies per method and group count took most of an hour to compile.
inline constexpr int kAnyMode = -2;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kOneLoop = true;
#else
inline constexpr bool kOneLoop = false;
#endif

template <int mode, bool kSwitch>
std::ptrdiff_t RenderFusedFor(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n) {
  constexpr float kAntiDenormal = 1e-24f;
  const int method = mode == kAnyMode ? b.mode : mode;
  const bool keySafe = b.keySafe;
  const float threshold = b.threshold, release = b.release;
  const double* sines = b.sines;
  const float* phases = b.phases;
  const float delta = b.delta;
  float envelope = b.envelope, divider = b.divider, polarity = b.polarity, phase = b.phase;
  const std::int32_t* resets = b.resets;
  const std::ptrdiff_t resetBase = b.resetBase;
  // The next reset as a frame of this run: one compare per frame, no load.
  std::ptrdiff_t nextReset = static_cast<std::ptrdiff_t>(*resets) - resetBase;
  // The smoothing filter: first order, or a bypass when its design was
  // rejected. The bypass runs as the section v = 1 * y + 0, whose output is y
  // itself (or a zero, which the flush makes +0 either way), so the loop has
  // no branch on it; its own state is put back as a bypass leaves it.
  const bool sOdd = b.smoothing.odd;
  const double sGain = b.smoothing.gain;
  double sb0 = sOdd ? b.smoothing.fb0 : 1.0, sb1 = sOdd ? b.smoothing.fb1 : 0.0, sa1 = sOdd ? b.smoothing.fa1 : 0.0;
  double sd0 = sOdd ? b.smoothing.fd0 : 0.0;
  bool sTripped = false;
  fenwave::biquad::Cascade& c = b.detector;
  fw::Tail tail(c);
  // The retunes as the frames leaving the detector meet them: the detector's
  // first-order tail and the smoothing filter take the new coefficients at
  // the frame itself (the wavefront's sections take theirs on their own).
  const fenwave::biquad::Switch* retuneNext = b.switches.list;
  const fenwave::biquad::Switch* const retuneEnd = b.switches.list + b.switches.count;
  std::ptrdiff_t retuneFrame = b.switches.count > 0 ? retuneNext->frame : -1;
  const thrumboRetune* retune = b.retunes;
  auto retuneNow = [&]() __attribute__((always_inline)) {
    tail.b0 = retune->detector.fb0;
    tail.b1 = retune->detector.fb1;
    tail.a1 = retune->detector.fa1;
    sb0 = retune->sb0;
    sb1 = retune->sb1;
    sa1 = retune->sa1;
    ++retune;
    retuneFrame = ++retuneNext != retuneEnd ? retuneNext->frame : -1;
  };
  // Without a wavefront each frame looks; with one, the wavefront says when
  // a switch reaches the frame leaving it.
  auto retuneAt = [&](std::ptrdiff_t m) __attribute__((always_inline)) {
    if constexpr (kSwitch) {
      if (m == retuneFrame) [[unlikely]]
        retuneNow();
    }
  };

  // Everything after the detector, for frame m with detector value x.
  auto stage = [&](std::ptrdiff_t m, float x) __attribute__((always_inline)) {
    if (m == nextReset) [[unlikely]] {
      divider = 1;
      polarity = 1;
      ++resets;
      nextReset = static_cast<std::ptrdiff_t>(*resets) - resetBase;
    }
    if (x * divider < 0) {
      divider = -divider;
      if (divider < 0) polarity = -polarity;
    }
    float out = 0;
    switch (method) {  // the instantiation's, or the block's under kAnyMode
      case 0:
        out = x > threshold ? 1.0f : x < -threshold ? -1.0f : 0.0f;
        break;
      case 1:
        out = (x > threshold || x < -threshold) ? polarity : 0.0f;
        break;
      case 2:
        out = x * (polarity + polarity);
        break;
      case 3:
        envelope = x > threshold ? 1.0f : envelope * release;
        if (!keySafe) break;
        if (sines != nullptr) {
          out = KeySample(sines[m], phases[m], envelope);
        } else {
          // The phase's recurrence bounds the oscillator: the reciprocal
          // keeps the division off it.
          const float now = phase;
          phase = NextPhaseByReciprocal(now, delta);
          out = KeySample(QuickSine(static_cast<double>(now)), now, envelope);
        }
        break;
      default:
        break;
    }
    const float w = out + kAntiDenormal;
    double y = static_cast<double>(w) * sGain;
    {
      const double v = sb0 * y + sd0;
      sd0 = sb1 * y - sa1 * v;
      y = v;
    }
    float yf;
    if (!(__builtin_fabs(y) <= fenwave::biquad::kOutputLimit)) {
      sd0 = 0;
      sTripped = true;
      yf = 0;
    } else {
      yf = __builtin_fabs(y) < fenwave::biquad::kFlushBelow ? 0.0f : static_cast<float>(y);
    }
    line[m] = yf;
  };

  std::ptrdiff_t done = n;
  bool tripped = false;
  if (!b.detectorActive) {
    for (std::ptrdiff_t m = 0; m < n; ++m) {
      retuneAt(m);
      stage(m, 0.0f);
    }
  } else {
    if (c.sections == 0) {
      // Order 0 or 1: no wavefront, the tail alone.
      for (std::ptrdiff_t m = 0; m < n; ++m) {
        retuneAt(m);
        float x;
        const bool ok = tail.Finish(feed[m], x);
        stage(m, x);
        if (!ok) {
          tripped = true;
          done = m + 1;
          break;
        }
      }
    } else {
      if (!b.padded) fw::Pad(c);
      const std::ptrdiff_t stop = fw::DispatchPaddedFused<kSwitch>(
          c, n, [&](std::ptrdiff_t t) __attribute__((always_inline)) { return feed[t]; },
          [&](std::ptrdiff_t m, double y) __attribute__((always_inline)) {
            float x;
            const bool ok = tail.Finish(y, x);
            stage(m, x);
            return ok;
          },
          b.switches, retuneNow);
      if (stop < n) {
        tripped = true;
        done = stop + 1;
      }
    }
    if (!tripped) c.fd0 = tail.d0;
  }
  if constexpr (kSwitch) {
    c.fb0 = tail.b0;
    c.fb1 = tail.b1;
    c.fa1 = tail.a1;
    if (sOdd) {
      b.smoothing.fb0 = sb0;
      b.smoothing.fb1 = sb1;
      b.smoothing.fa1 = sa1;
    }
  }
  b.envelope = envelope;
  b.phase = phase;
  b.divider = divider;
  b.polarity = polarity;
  b.resets = resets;
  if (sOdd) b.smoothing.fd0 = sd0;
  else if (sTripped) b.smoothing.fd0 = 0;
  b.smoothingTripped = sTripped;
  b.detectorTripped = tripped;
  return done;
}

template <bool kSwitch>
std::ptrdiff_t RenderFusedSwitching(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n) {
  if constexpr (kOneLoop) {
    return RenderFusedFor<kAnyMode, kSwitch>(b, feed, line, n);
  } else {
    switch (b.mode) {
      case 0: return RenderFusedFor<0, kSwitch>(b, feed, line, n);
      case 1: return RenderFusedFor<1, kSwitch>(b, feed, line, n);
      case 2: return RenderFusedFor<2, kSwitch>(b, feed, line, n);
      case 3: return RenderFusedFor<3, kSwitch>(b, feed, line, n);
      default: return RenderFusedFor<-1, kSwitch>(b, feed, line, n);
    }
  }
}

std::ptrdiff_t RenderFused(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n) {
  return b.switches.count > 0 ? RenderFusedSwitching<true>(b, feed, line, n)
                              : RenderFusedSwitching<false>(b, feed, line, n);
}

namespace {

using F = float __attribute__((vector_size(4 * fw::W)));
using FRef = float __attribute__((vector_size(4 * fw::W), aligned(4), may_alias));
using DRef = double __attribute__((vector_size(8 * fw::W), aligned(8), may_alias));

}  // namespace

void Feed(const float* inL, const float* inR, double gain, double* feed, std::ptrdiff_t n) {
  constexpr double kAntiDenormal = static_cast<double>(1e-24f);
  std::ptrdiff_t i = 0;
  for (; i + fw::W <= n; i += fw::W) {
    const fw::V l = __builtin_convertvector(*reinterpret_cast<const FRef*>(inL + i), fw::V);
    const fw::V r = __builtin_convertvector(*reinterpret_cast<const FRef*>(inR + i), fw::V);
    const F s = __builtin_convertvector(l + r + kAntiDenormal, F);
    *reinterpret_cast<DRef*>(feed + i) = __builtin_convertvector(s, fw::V) * gain;
  }
  for (; i < n; ++i) {
    const double s = static_cast<double>(inL[i]) + static_cast<double>(inR[i]) + kAntiDenormal;
    feed[i] = static_cast<double>(static_cast<float>(s)) * gain;
  }
}

void Mix(const float* inL, const float* inR, const float* line, double wet, double dry, float* outL, float* outR,
         std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  for (; i + fw::W <= n; i += fw::W) {
    const fw::V e = wet * __builtin_convertvector(*reinterpret_cast<const FRef*>(line + i), fw::V);
    const fw::V l = __builtin_convertvector(*reinterpret_cast<const FRef*>(inL + i), fw::V);
    const fw::V r = __builtin_convertvector(*reinterpret_cast<const FRef*>(inR + i), fw::V);
    *reinterpret_cast<FRef*>(outL + i) = __builtin_convertvector(dry * l + e, F);
    *reinterpret_cast<FRef*>(outR + i) = __builtin_convertvector(dry * r + e, F);
  }
  for (; i < n; ++i) {
    const double e = wet * static_cast<double>(line[i]);
    outL[i] = static_cast<float>(dry * static_cast<double>(inL[i]) + e);
    outR[i] = static_cast<float>(dry * static_cast<double>(inR[i]) + e);
  }
}

}  // namespace thrumbo::FENWAVE_ARCH
