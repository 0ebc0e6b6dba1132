// The Thrumbo signal engine: sums a stereo input into a detector signal,
// low-passes it, derives a new low line from it by one of four methods,
// smooths that line and mixes it into the dry input.
//
// Built on any thread (it allocates nothing after construction), then owned by
// the audio thread: one thread configures and renders, with no lock and no
// atomic inside. Only Rate() may be read from another thread while the audio
// thread runs, since it never changes.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "dsp/filter/design/pass/butterworth.h"
#include "plugins/bass/thrumbo/engine/block.h"

namespace thrumbo {

class thrumboEngine {
 public:
  // Synthesis methods (plain value of the Type parameter).
  static constexpr int distort = 0;
  static constexpr int divide = 1;
  static constexpr int invert = 2;
  static constexpr int keyOsc = 3;

  // Bits of the processor's flags word that the engine reads.
  static constexpr std::uint32_t tuneEdited = 1;
  static constexpr std::uint32_t detectorPrimed = 2;
  static constexpr std::uint32_t resetDivider = 4;
  static constexpr std::uint32_t resetOscillator = 8;
  static constexpr std::uint32_t persistentFlags = 3;

  // Plain parameter values in index order: Type, Level (%), Tune (Hz),
  // Dry Mix (%), Thresh (dB), Release (0..1), Order.
  static constexpr std::size_t valueCount = 7;
  using Values = std::array<float, valueCount>;

  struct Frame {
    float left;
    float right;
  };

  // A new engine: divider and polarity +1, everything else zero; both filters
  // output 0 until the first Configure.
  explicit thrumboEngine(double rate);

  // Applies a parameter snapshot and the flags word as read before the
  // one-shot bits were cleared. Cheap when nothing changed since the last call.
  void Configure(const Values& v, std::uint32_t flags);

  // One sample frame.
  Frame Render(float l, float r);

  // Renders n frames; the same bits as n calls of Render. Both inputs of a
  // frame are read before its outputs are written, so outL may be inL and
  // outR may be inR.
  void RenderBlock(const float* inL, const float* inR, float* outL, float* outR, std::size_t n);

  // A whole block rendered as a line, then mixed stretch by stretch.
  // RenderLine renders frames [first, end) of the block's synthesized line
  // (the smoothing filter's output, before the mix; end at most
  // kLineCapacity), the divider returning to +1 before each frame listed in
  // `resets` (ascending, ended by kNoReset; frames up to `first` are
  // skipped, since the caller's Configure there made its own reset). MixLine
  // mixes frames [start, end) of the line with the wet and dry in force,
  // which SetMix changes between stretches. Where any other setting moves,
  // the caller configures and renders the line on from that frame. Together
  // they give the bits of Render frame by frame with Configure called at
  // each listed frame. The inputs are read by RenderLine and again by
  // MixLine for the stretch's own frames only, so the outputs may be the
  // inputs.
  static constexpr std::size_t kLineCapacity = 8192;
  static constexpr std::int32_t kNoReset = INT32_MAX;
  void RenderLine(const float* inL, const float* inR, std::size_t first, std::size_t end,
                  const std::int32_t* resets);
  void MixLine(const float* inL, const float* inR, float* outL, float* outR, std::size_t start,
               std::size_t end) const;
  // Level and Dry Mix (plain, percent) as Configure takes them; the rest of
  // the configuration stays.
  void SetMix(float level, float dryMix);

  // The per-mode step of Render (updates the key oscillator in Key Osc.).
  float synthesize(float x);

  double Rate() const { return rate_; }

  // Observers of the current settings and running state.
  float Tune() const { return tune_; }
  int Order() const { return order_; }
  int Mode() const { return mode_; }
  bool DetectorActive() const { return detectorActive_; }
  bool KeySafe() const { return keySafe_; }
  float Wet() const { return wet_; }
  float Dry() const { return dry_; }
  float Threshold() const { return threshold_; }
  float Release() const { return release_; }
  float Delta() const { return delta_; }
  float Phase() const { return phase_; }
  float Envelope() const { return envelope_; }
  float Divider() const { return divider_; }
  float Polarity() const { return polarity_; }
  bool Configured() const { return configured_; }
  const fenwave::pass::ButterworthCut& InputFilter() const { return inputFilter_; }
  const fenwave::pass::ButterworthCut& OutputFilter() const { return outputFilter_; }

 private:
  static constexpr std::size_t kChunk = 1024;

  // One run of the block renderer over at most kChunk frames, from the
  // inputs to the line; returns the frames done (fewer when the detector's
  // guard fired). `first` is the frame's index that `resets_` counts in.
  std::size_t lineRun(const thrumboRenderer& kernel, const float* inL, const float* inR, float* line,
                      std::size_t first, std::size_t n);
  // Render's line before the mix, frame by frame, with the resets.
  float lineSample(float l, float r);
  void linePlain(const float* inL, const float* inR, float* line, std::size_t first, std::size_t n);
  void renderPlain(const float* inL, const float* inR, float* outL, float* outR, std::size_t n);
  // Renders frames [first, end) of line into `line`, any length.
  void renderLine(const thrumboRenderer* kernel, const float* inL, const float* inR, float* line, std::size_t first,
                  std::size_t end);

  double rate_;
  fenwave::pass::ButterworthCut inputFilter_;
  fenwave::pass::ButterworthCut outputFilter_;
  float tune_ = 0;
  double warpedTune_ = 0;  // ButterworthCut::Prewarp(tune_, rate_)
  int order_ = 0;
  int mode_ = 0;
  bool detectorActive_ = false;
  bool keySafe_ = false;
  float wet_ = 0;
  float dry_ = 0;
  float threshold_ = 0;
  float release_ = 0;
  float delta_ = 0;
  float phase_ = 0;
  float envelope_ = 0;
  float divider_ = 1;
  float polarity_ = 1;
  Values last_{};
  std::uint32_t lastFlags_ = 0;
  bool configured_ = false;
  // block_'s two cascades hold both filters' designs and state, as the last
  // run left them: the next run needs no copy in. Cleared whenever a filter
  // changes outside a run.
  bool lanesCurrent_ = false;
  // With lanesCurrent_: the filters were redesigned at the same order and
  // gain since, so the lanes' state is current but not their coefficients.
  bool designStale_ = false;

  // The block renderer's working copy, the detector's input, the smoothed
  // line, and the key oscillator's sines and phases for one run, kept here so the audio thread needs no stack buffers
  // of its own.
  thrumboBlock block_;
  std::array<double, kChunk> sines_{};
  std::array<double, kChunk> feed_{};
  std::array<float, kChunk> line_{};
  std::array<float, kChunk + 1> phases_{};
  // The reset frames of the block being rendered (a bare end mark outside
  // RenderLine).
  const std::int32_t* resets_ = nullptr;
  // RenderLine's whole block of line, mixed stretch by stretch with the
  // kernel that rendered it (null: the per-sample path).
  std::array<float, kLineCapacity> wholeLine_{};
  const thrumboRenderer* lineKernel_ = nullptr;
};

}  // namespace thrumbo
