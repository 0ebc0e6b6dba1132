// What the engine's block renderer carries through one run: both filters in
// the block kernels' layout and the synthesis state, copied in from the
// engine before the run and back after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/filter/biquad/cascade.h"

namespace fenwave::pass {
class ButterworthCut;
}

namespace thrumbo {

// A new cutoff inside a run: the detector's coefficients (its tail's in
// fb0, fb1, fa1; padding lanes zero) and the smoothing filter's, in force
// from the frame of the switch that points at `detector`.
struct thrumboRetune {
  fenwave::biquad::Cascade detector;
  double sb0 = 0, sb1 = 0, sa1 = 0;
};

struct thrumboBlock {
  fenwave::biquad::Cascade detector;  // the input filter
  fenwave::biquad::Cascade smoothing;  // the output filter: no second-order section
  // The detector's padding lanes are clear already (the same lanes as the
  // run before): skipping their stores spares the vector loads of the run
  // waiting on them.
  bool padded = false;
  bool detectorActive = false;
  int mode = 0;
  bool keySafe = false;
  float threshold = 0, release = 0, wet = 0, dry = 0;
  float envelope = 0, divider = 1, polarity = 1;
  // Key Osc. beside a wavefront: the run steps the phase and leaves each
  // frame's phase and envelope here; after it, the sines a vector at a time,
  // then the samples and the smoothing filter (phases and sines have room
  // for a vector past the run's end). Null to have the run take the sample and
  // smooth the line itself.
  float* envelopes = nullptr;
  float* phases = nullptr;
  double* sines = nullptr;
  float phase = 0, delta = 0;
  // Frames, counted from `resetBase`, before which the divider returns to
  // +1: ascending, ended by a value no frame reaches, advanced by the run.
  const std::int32_t* resets = nullptr;
  std::ptrdiff_t resetBase = 0;
  // Room for a byte a frame of the run, all zero between runs: the run marks
  // its resets there and clears them again.
  std::uint8_t* resetMask = nullptr;
  // Retunes: frames counted from the run's start, each with the design of
  // retunes[j] for the j-th; none outside a line with retunes. A full run
  // leaves the last one's coefficients in both cascades.
  fenwave::biquad::Switches switches;
  const thrumboRetune* retunes = nullptr;
  // Out: the detector's guard fired on the last frame done; the smoothing
  // filter's guard fired at least once (its other state is to be cleared).
  bool detectorTripped = false;
  bool smoothingTripped = false;
};

// The block renderer on one vector kernel of the filter library, in three
// steps over up to n frames, each with the bits of the per-sample path:
//  * feed: the detector's input, l + r + 1e-24 rounded to float, times the
//    detector filter's gain;
//  * run: from `feed` to `line` (the smoothing filter's output, before the
//    mix); returns the frames done: n, or one past the frame on which the
//    detector's guard fired;
//  * mix: the outputs, dry × input + wet × line. Both inputs of a frame are
//    read before its outputs are written.
// And ahead of a run with retunes, design: for each cutoff cutoffs[j] its
// pre-warped value into warped[j] (both arrays hold `count` rounded up to
// 8), the detector's design into out[j].detector (its lanes up to
// `lanes`, a multiple of 8) and the smoothing filter's into out[j]'s sb0,
// sb1 and sa1 (the last one's also into `last`'s tail), as Configure would
// design them at the filters' orders.
struct thrumboRenderer {
  void (*feed)(const float* inL, const float* inR, double gain, double* feed, std::ptrdiff_t n);
  std::ptrdiff_t (*run)(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n);
  void (*mix)(const float* inL, const float* inR, const float* line, double wet, double dry, float* outL,
              float* outR, std::ptrdiff_t n);
  void (*design)(const fenwave::pass::ButterworthCut& detector, const fenwave::pass::ButterworthCut& smoothing,
                 const float* cutoffs, double rate, double* warped, std::size_t count, std::size_t lanes,
                 thrumboRetune* out, fenwave::biquad::Cascade& last);
};

#define THRUMBO_RENDERER(ns)                                                                                    \
  namespace ns {                                                                                                \
  void Feed(const float* inL, const float* inR, double gain, double* feed, std::ptrdiff_t n);                   \
  std::ptrdiff_t RenderFused(thrumboBlock& b, const double* feed, float* line, std::ptrdiff_t n);               \
  void Mix(const float* inL, const float* inR, const float* line, double wet, double dry, float* outL,          \
           float* outR, std::ptrdiff_t n);                                                                      \
  void Design(const fenwave::pass::ButterworthCut& detector, const fenwave::pass::ButterworthCut& smoothing,    \
              const float* cutoffs, double rate, double* warped, std::size_t count, std::size_t lanes,          \
              thrumboRetune* out, fenwave::biquad::Cascade& last);                                              \
  inline constexpr thrumboRenderer renderer{&Feed, &RenderFused, &Mix, &Design};                                \
  }
THRUMBO_RENDERER(sse2)
THRUMBO_RENDERER(avx2)
THRUMBO_RENDERER(avx512f)
#undef THRUMBO_RENDERER

}  // namespace thrumbo
