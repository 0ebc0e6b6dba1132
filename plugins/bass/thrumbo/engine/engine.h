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

  // A whole block rendered as a line, then mixed stretch by stretch, with
  // settings moving inside it. OpenLine applies the block's first snapshot as
  // Configure does and starts the line of frames [0, frames) (at most
  // kLineCapacity), the divider returning to +1 before each frame listed in
  // `resets` (ascending, ended by kNoReset). ConfigureAt applies a snapshot at a
  // frame inside the line (ascending, listed in `resets`), as Configure called
  // before that frame would; CloseLine renders the rest. The line is rendered
  // lazily: a new Tune alone (with or without Level and Dry Mix) goes into the
  // running wavefront at its frame (the first snapshot's at frame 0), any other
  // change renders the line up to its frame and configures there. MixLine then
  // mixes frames [start, end) with the gains given (those of Wet() and Dry() in
  // force for them; SetMix changes Level and Dry Mix alone). Together they give
  // the bits of Render frame by frame with Configure called at each point. The
  // inputs are read while rendering and again by MixLine for its own frames
  // only, so the outputs may be the inputs once the line is closed.
  static constexpr std::size_t kLineCapacity = 8192;
  static constexpr std::int32_t kNoReset = INT32_MAX;
  void OpenLine(const Values& v, std::uint32_t flags, const float* inL, const float* inR, std::size_t frames,
                const std::int32_t* resets);
  void ConfigureAt(std::size_t frame, const Values& v, std::uint32_t flags);
  void CloseLine();
  void MixLine(const float* inL, const float* inR, float* outL, float* outR, std::size_t start, std::size_t end,
               float wet, float dry) const;
  // Level and Dry Mix (plain, percent) as Configure takes them; the rest of
  // the configuration stays.
  void SetMix(float level, float dryMix) {
    last_[1] = level;
    last_[3] = dryMix;
    wet_ = static_cast<float>(static_cast<double>(level) * 0.01);
    dry_ = static_cast<float>(static_cast<double>(dryMix) * 0.01);
  }

  // The per-mode step of Render (updates the key oscillator in Key Osc.).
  float synthesize(float x);

  double Rate() const { return rate_; }

  // Observers of the current settings and running state.
  float Tune() const { return tune_; }
  int Order() const { return order_; }
  int Mode() const { return mode_; }
  bool DetectorActive() const { return detectorActive_; }
  bool KeySafe() const;
  float Wet() const { return wet_; }
  float Dry() const { return dry_; }
  float Threshold() const { return threshold_; }
  float Release() const { return release_; }
  float Delta() const;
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
  // The divider's and the oscillator's resets that `flags` asks for, as
  // Configure takes them first.
  void takeOneShots(std::uint32_t flags);
  float oscillatorStep(float tune, bool fresh) const;
  static bool SafeStep(float delta);
  // Loads the filters' design and state into block_'s lanes where they do
  // not hold them already.
  void prepareLanes();
  // The open line: the stretch still to render starts at lineFrom_ with
  // the design in force there.
  void beginStretch(std::size_t from);
  // Whether a snapshot at `frame` moves only the cutoff (and the mix), so
  // that the running line can take it as a retune; if so, applies it.
  bool retuneInLine(std::size_t frame, const Values& v, std::uint32_t flags);
  // The same for a frame the line has not rendered yet, with the divider's
  // reset there left to the caller.
  bool takeRetune(std::size_t frame, const Values& v, std::uint32_t flags);
  // A snapshot that is no retune: the line rendered up to `frame`,
  // configured there, and a new stretch begun (out of line, so that a
  // retune's way stays short).
  [[gnu::noinline]] void configureInLine(std::size_t frame, const Values& v, std::uint32_t flags);
  // Whether a design at cutoff t (after the fresh substitution) keeps both
  // filters' order and gain, and so their state, at the order in force.
  bool keepsShape(float t) const;
  // Whether both filters hold the shape a valid design at the order in
  // force has, which retunes keep (taken at a stretch's start).
  bool shapeRetunable() const;
  // Both filters designed at this cutoff, at the order in force.
  void designFilters(float tune, double warped);
  // The stretch's retune designs, ahead of its render, on the kernel's
  // vectors; the filters end on the last.
  void designRetunes(const thrumboRenderer& kernel);
  // After the lanes were lost inside a stretch with retunes: the filters
  // take the design in force at `frame`.
  void designFiltersAt(std::size_t frame);

  double rate_;
  fenwave::pass::ButterworthCut inputFilter_;
  fenwave::pass::ButterworthCut outputFilter_;
  float tune_ = 0;
  double warpedTune_ = 0;  // ButterworthCut::Prewarp(tune_, rate_)
  int order_ = 0;
  int mode_ = 0;
  bool detectorActive_ = false;
  // The key oscillator's step and whether it may run, kept current in Key
  // Osc.; in the other methods a new Tune only marks them stale, with the
  // cutoff (after the fresh substitution) they follow.
  bool keySafe_ = false;
  bool deltaStale_ = false;
  bool deltaFresh_ = false;
  float deltaTune_ = 0;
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
  // line, and the key oscillator's envelopes, phases and sines for one run,
  // kept here so the audio thread needs no stack buffers of its own.
  thrumboBlock block_;
  std::array<double, kChunk> feed_{};
  std::array<float, kChunk> line_{};
  std::array<float, kChunk> envelopes_{};
  // Room for the block renderer's last vector (up to 8 lanes) past the end.
  std::array<float, kChunk + 8> phases_{};
  std::array<double, kChunk + 8> sines_{};
  // The run's divider resets, a byte a frame, clear between runs.
  std::array<std::uint8_t, kChunk> resetMask_{};
  // The reset frames of the block being rendered (a bare end mark outside
  // RenderLine).
  const std::int32_t* resets_ = nullptr;
  // The whole block of line, mixed stretch by stretch with the kernel that
  // rendered it (null: the per-sample path).
  std::array<float, kLineCapacity> wholeLine_{};
  const thrumboRenderer* lineKernel_ = nullptr;
  const float* lineInL_ = nullptr;
  const float* lineInR_ = nullptr;
  std::size_t lineEnd_ = 0;
  std::size_t lineFrom_ = 0;
  // The stretch's retunes: frames, cutoffs (after the fresh substitution),
  // and, once designed, their tangents and the designs in the lanes'
  // layout; the cutoff in force at lineFrom_; the next retune the
  // per-sample path takes.
  static constexpr std::size_t kRetuneCapacity = 64;
  static_assert(kRetuneCapacity % 8 == 0, "the design reads and writes whole vectors of retunes");
  std::size_t retuneCount_ = 0;
  std::array<std::size_t, kRetuneCapacity> retuneFrames_{};
  std::array<float, kRetuneCapacity> retuneTunes_{};
  std::array<double, kRetuneCapacity> retuneWarped_{};
  std::array<thrumboRetune, kRetuneCapacity> retuneDesigns_{};
  std::array<fenwave::biquad::Switch, kRetuneCapacity> runSwitches_{};
  fenwave::biquad::Cascade smoothingDesign_{};
  float stretchTune_ = 0;
  bool stretchRetunable_ = false;
  double stretchWarped_ = 0;
  std::size_t plainRetune_ = kRetuneCapacity;
  // The divider resets ConfigureAt has looked at.
  const std::int32_t* retuneResets_ = nullptr;
};

}  // namespace thrumbo
