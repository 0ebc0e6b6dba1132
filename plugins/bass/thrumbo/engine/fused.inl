// The engine's block renderer for one vector kernel of the filter library:
// the detector cascade runs as the library's wavefront, and each sample that
// leaves it goes straight on through the detector's tail, the divider, the
// synthesis and the smoothing filter, in the same loop. The recurrences of
// the two filters and of the divider then overlap instead of running one pass
// after another. The detector's input and the mix have no recurrence: they
// run as vector passes before and after, which keeps this loop short enough
// for the processor to have several frames in flight. Key Osc. beside a
// wavefront is the exception: the loop steps the oscillator's phase, whose
// recurrence then overlaps the filters', and the sines, samples and
// smoothing filter follow in passes of their own (a sine's series at each
// frame kept the filters waiting). Included by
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

using DRef = double __attribute__((vector_size(8 * fw::W), aligned(8), may_alias));

// Between W floats and W doubles, one instruction each way: GCC compiles the
// generic conversions of these widths in halves with a merge (on 128-bit
// lanes one float at a time). The 512-bit ones name every lane in their mask:
// the unmasked intrinsics' undefined source trips GCC's uninitialised-use
// warning.
[[gnu::always_inline]] inline fw::V Widen(const float* p) {
#if FENWAVE_WIDTH == 8
  return reinterpret_cast<fw::V>(_mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(p)));
#elif FENWAVE_WIDTH == 4
  return reinterpret_cast<fw::V>(_mm256_cvtps_pd(_mm_loadu_ps(p)));
#else
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return reinterpret_cast<fw::V>(_mm_cvtps_pd(_mm_castsi128_ps(two)));
#endif
}
[[gnu::always_inline]] inline void Narrow(fw::V x, float* p) {
#if FENWAVE_WIDTH == 8
  _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(0xff, reinterpret_cast<__m512d>(x)));
#elif FENWAVE_WIDTH == 4
  _mm_storeu_ps(p, _mm256_cvtpd_ps(reinterpret_cast<__m256d>(x)));
#else
  _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(reinterpret_cast<__m128d>(x)));
#endif
}
// Each lane rounded to single precision, held as a double.
[[gnu::always_inline]] inline fw::V RoundToFloat(fw::V x) {
#if FENWAVE_WIDTH == 8
  const __m256 single = _mm512_maskz_cvtpd_ps(0xff, reinterpret_cast<__m512d>(x));
  return reinterpret_cast<fw::V>(_mm512_maskz_cvtps_pd(0xff, single));
#elif FENWAVE_WIDTH == 4
  return reinterpret_cast<fw::V>(_mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(x))));
#else
  return reinterpret_cast<fw::V>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(x))));
#endif
}

// QuickSine for W phases, lane by lane the same operations, the fold taken
// by selects.
[[gnu::always_inline]] inline fw::V QuickSines(fw::V x) {
  using namespace sine;
  const fw::M first = (x >= -kHalfPi) & (x <= kHalfPi);
  const fw::M second = (x > kHalfPi) & (x <= 3 * kHalfPi);
  const fw::M third = (x > 3 * kHalfPi) & (x <= kTop);
  const fw::V r = first ? x : second ? (kPiHi - x) + kPiLo : (x - kTwoPiHi) - kTwoPiLo;
  const fw::V r2 = r * r;
  fw::V p = fw::Splat(kSeries[0]);
#pragma GCC unroll 10
  for (int k = 1; k < 10; ++k) p = p * r2 + kSeries[k];
  const fw::V s = r + r * (r2 * p);
  return (first | second | third) ? s : fw::Splat(__builtin_nan(""));
}

// The sines of the W phases from `at` on.
[[gnu::always_inline]] inline void SinesAt(const float* phases, double* sines, std::ptrdiff_t at) {
  *reinterpret_cast<DRef*>(sines + at) = QuickSines(Widen(phases + at));
}

// kKeyAfter: Key Osc. with its samples after the run (thrumboBlock's
// envelopes), a loop of its own so that the one taking them inside keeps its
// code.
//
// G: the wavefront's groups of sections, 0 for none (the detector off, or
// Order 0 and 1), -1 for any (the group count chosen inside). Runs with
// switches have one function per group count: inside one function for
// all, the Order 8 loop kept its constants in memory once the loops of two
// to four groups of 512-bit lanes took their switches group by group, and
// on 128-bit lanes a line retuned every 32 frames at Order 64 took 32.3 ns
// per frame instead of 27.0. The rest keep one function for all, which
// measured faster: runs without switches at Order 8 on 512-bit lanes (one
// function per count: Distort 3.16 to 3.25 ns per frame, Invert 3.31 to
// 3.57), and one group of 256-bit lanes with switches (4.65 to 5.07).
template <int mode, bool kSwitch, bool kKeyAfter, int G>
[[gnu::noinline]] std::ptrdiff_t RenderFusedIn(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n) {
  const int method = mode == kAnyMode ? b.mode : mode;
  const bool keyAfter = mode == kAnyMode ? b.envelopes != nullptr : kKeyAfter;
  const bool keySafe = b.keySafe;
  const float release = b.release;
  // The stage's compares of x, on its bits: x is finite (the tail puts out 0
  // for anything its guard stops) and the threshold from +0 to +inf (or a
  // NaN, above every finite magnitude as a pattern), so |x| > threshold is
  // a compare of magnitudes' patterns, and the sign bit (with a non-zero
  // magnitude) tells x < 0 and x > 0. The processor's floating-point units
  // stay with the filters.
  const std::uint32_t thresholdBits = std::bit_cast<std::uint32_t>(b.threshold);
  float* const envelopes = b.envelopes;
  float* const phases = b.phases;
  const float delta = b.delta;
  float envelope = b.envelope, phase = b.phase;
  // The divider and the polarity are +1 or -1, held as their signs: x *
  // divider < 0 is then x < 0 or x > 0 by the divider's, with no
  // multiplication a frame.
  bool dividerUp = b.divider > 0, polarityUp = b.polarity > 0;
  // The divider's resets as a byte a frame, taken without a branch: under
  // dense automation a branch on them mispredicted at every point.
  std::uint8_t* const resetAt = b.resetMask;
  const std::int32_t* resets = b.resets;
  const std::ptrdiff_t resetBase = b.resetBase;
  // Sets (1) or clears (0) the byte of every reset inside this run.
  const auto markResets = [&](std::uint8_t value) __attribute__((always_inline)) {
    for (const std::int32_t* r = resets; *r - resetBase < n; ++r)
      if (*r >= resetBase) resetAt[*r - resetBase] = value;
  };
  markResets(1);
  SmoothingStep smooth(b.smoothing);
  fenwave::biquad::Cascade& c = b.detector;
  fw::Tail tail(c);
  // The retunes as the frames leaving the detector meet them: the detector's
  // first-order tail and the smoothing filter take the new coefficients at
  // the frame itself (the wavefront's sections take theirs on their own).
  const fenwave::biquad::Switch* retuneNext = b.switches.list;
  const fenwave::biquad::Switch* const retuneEnd = b.switches.list + b.switches.count;
  std::ptrdiff_t retuneFrame = b.switches.count > 0 ? retuneNext->frame : -1;
  const thrumboRetune* retune = b.retunes;
  // The wavefront says when a switch reaches the frame leaving it.
  auto retuneDone = [&]() __attribute__((always_inline)) {
    tail.b0 = retune->detector.fb0;
    tail.b1 = retune->detector.fb1;
    tail.a1 = retune->detector.fa1;
    smooth.b0 = retune->sb0;
    smooth.b1 = retune->sb1;
    smooth.a1 = retune->sa1;
    ++retune;
  };
  auto retuneNow = [&]() __attribute__((always_inline)) {
    retuneDone();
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
    const bool reset = resetAt[m] != 0;
    dividerUp |= reset;
    polarityUp |= reset;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    const bool negative = (bits >> 31) != 0;
    if (magnitude != 0 && negative == dividerUp) {
      dividerUp = !dividerUp;
      if (!dividerUp) polarityUp = !polarityUp;
    }
    const bool beyond = magnitude > thresholdBits;  // |x| > threshold
    float out = 0;
    switch (method) {  // the instantiation's, or the block's under kAnyMode
      case 0:
        out = beyond ? (negative ? -1.0f : 1.0f) : 0.0f;
        break;
      case 1:
        out = beyond ? (polarityUp ? 1.0f : -1.0f) : 0.0f;
        break;
      case 2:
        // x * (polarity + polarity): x + x is exact, and so is its negation.
        out = polarityUp ? x + x : -(x + x);
        break;
      case 3:
        envelope = beyond && !negative ? 1.0f : envelope * release;
        if (keyAfter) {
          // The sample and the smoothing filter follow the run; the phase's
          // recurrence runs here beside the filters' (the reciprocal keeps
          // the division off it).
          envelopes[m] = envelope;
          phases[m] = phase;
          phase = NextPhaseByReciprocal(phase, delta);
          return;
        }
        if (!keySafe) break;
        {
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
    line[m] = smooth(out);
  };

  std::ptrdiff_t done = n;
  bool tripped = false;
  // (With a group count the block has a wavefront: the first two ways fold
  // away.)
  if (G <= 0 && !b.detectorActive) {
    for (std::ptrdiff_t m = 0; m < n; ++m) {
      retuneAt(m);
      stage(m, 0.0f);
    }
  } else {
    if (G <= 0 && c.sections == 0) {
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
    } else if constexpr (G != 0) {
      if (!b.padded) fw::Pad(c);
      const auto feedAt = [&](std::ptrdiff_t t) __attribute__((always_inline)) { return feed[t]; };
      const auto sink = [&](std::ptrdiff_t m, double y) __attribute__((always_inline)) {
        float x;
        const bool ok = tail.Finish(y, x);
        stage(m, x);
        return ok;
      };
      std::ptrdiff_t stop;
      if constexpr (G < 0)
        stop = fw::DispatchPaddedFused<kSwitch>(c, n, feedAt, sink, b.switches, retuneDone);
      else
        stop = fw::RunFused<G, kSwitch>(c, n, feedAt, sink, b.switches, retuneDone);
      if (stop < n) {
        tripped = true;
        done = stop + 1;
      }
    }
    if (!tripped) c.fd0 = tail.d0;
  }
  if (keyAfter) {
    // Key Osc. after the run: sines a vector at a time, then each sample.
    double* const sines = b.sines;
    for (std::ptrdiff_t i = 0; i < done; i += fw::W) SinesAt(phases, sines, i);
    for (std::ptrdiff_t i = 0; i < done; ++i) line[i] = smooth(KeySample(sines[i], phases[i], envelopes[i]));
  }
  if constexpr (kSwitch) {
    c.fb0 = tail.b0;
    c.fb1 = tail.b1;
    c.fa1 = tail.a1;
  }
  b.envelope = envelope;
  b.phase = phase;
  b.divider = dividerUp ? 1.0f : -1.0f;
  b.polarity = polarityUp ? 1.0f : -1.0f;
  // The resets of the frames done are taken; the mask is clear again.
  markResets(0);
  while (*resets - resetBase < done) ++resets;
  b.resets = resets;
  smooth.Store(b.smoothing, kSwitch);
  b.smoothingTripped = smooth.tripped;
  b.detectorTripped = tripped;
  return done;
}

template <int mode, bool kSwitch, bool kKeyAfter = false>
std::ptrdiff_t RenderFusedFor(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n) {
  if constexpr (!kSwitch) {
    return RenderFusedIn<mode, false, kKeyAfter, -1>(b, feed, line, n);
  } else {
    if (!b.detectorActive || b.detector.sections == 0) return RenderFusedIn<mode, true, kKeyAfter, 0>(b, feed, line, n);
    return fw::WithGroups(b.detector.sections, [&]<int G>() {
      if constexpr (fw::W == 4 && G == 1) return RenderFusedIn<mode, true, kKeyAfter, -1>(b, feed, line, n);
      else return RenderFusedIn<mode, true, kKeyAfter, G>(b, feed, line, n);
    });
  }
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
      case 3:
        // No retune is taken in Key Osc., so no run with them leaves its
        // samples for after.
        if constexpr (!kSwitch)
          if (b.envelopes != nullptr) return RenderFusedFor<3, false, true>(b, feed, line, n);
        return RenderFusedFor<3, kSwitch>(b, feed, line, n);
      default: return RenderFusedFor<-1, kSwitch>(b, feed, line, n);
    }
  }
}

std::ptrdiff_t RenderFused(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n) {
  return b.switches.count > 0 ? RenderFusedSwitching<true>(b, feed, line, n)
                              : RenderFusedSwitching<false>(b, feed, line, n);
}

void Feed(const float* inL, const float* inR, double gain, double* feed, std::ptrdiff_t n) {
  constexpr double kAntiDenormal = static_cast<double>(1e-24f);
  std::ptrdiff_t i = 0;
  for (; i + fw::W <= n; i += fw::W) {
    *reinterpret_cast<DRef*>(feed + i) = RoundToFloat(Widen(inL + i) + Widen(inR + i) + kAntiDenormal) * gain;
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
    const fw::V e = wet * Widen(line + i);
    // Both inputs read before either output is written: the outputs may be
    // the inputs.
    const fw::V l = Widen(inL + i), r = Widen(inR + i);
    Narrow(dry * l + e, outL + i);
    Narrow(dry * r + e, outR + i);
  }
  for (; i < n; ++i) {
    const double e = wet * static_cast<double>(line[i]);
    outL[i] = static_cast<float>(dry * static_cast<double>(inL[i]) + e);
    outR[i] = static_cast<float>(dry * static_cast<double>(inR[i]) + e);
  }
}

void Design(const fenwave::pass::ButterworthCut& detector, const fenwave::pass::ButterworthCut& smoothing,
            const float* cutoffs, double rate, double* warped, std::size_t count, std::size_t lanes,
            thrumboRetune* out, fenwave::biquad::Cascade& last) {
  fenwave::pass::FENWAVE_ARCH::PrewarpLanes(cutoffs, rate, warped, count);
  // One after another: the designs have no dependence on each other for the
  // processor to wait on.
  for (std::size_t j = 0; j < count; ++j) {
    fenwave::pass::FENWAVE_ARCH::DesignLanes(detector, false, warped[j], out[j].detector, lanes);
    fenwave::pass::FENWAVE_ARCH::DesignLanes(smoothing, false, warped[j], last, 0);
    out[j].sb0 = last.fb0;
    out[j].sb1 = last.fb1;
    out[j].sa1 = last.fa1;
  }
}

}  // namespace thrumbo::FENWAVE_ARCH
