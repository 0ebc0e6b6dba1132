#include "plugins/bass/thrumbo/engine/engine.h"

#include "pkg/base/fpenv.h"

#include <bit>
#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/filter/biquad/internal/arch/registry/registry.h"
#include "plugins/bass/thrumbo/engine/phase.h"

namespace thrumbo {

namespace {

constexpr float kAntiDenormal = 1e-24f;
// An untouched Tune of exactly 10 Hz runs the filters at this cutoff.
constexpr float kFreshTune = 0.6f;
constexpr float kDefaultTune = 10.0f;
// The reset list of a block without resets.
constexpr std::int32_t kNoResetEver = thrumboEngine::kNoReset;
// After the detector's guard fired, the block path runs this many frames one
// at a time, so that a signal tripping the guard on every sample costs no
// more than the per-sample path.
constexpr std::size_t kPlainAfterGuard = 32;

using norvan::RoundHalfEven;

// ln 10 / 20, correctly rounded (one unit in the last place below the double
// quotient): dB to the exponent of e.
constexpr double kLn10Over20 = 0.11512925464970228;
// 2^63: the key oscillator runs only while its step, in turns, stays below
// it (the int64 range that the phase wrap's rounding works in).
constexpr double kTwoTo63 = 9.223372036854776e18;

// Conversion to int without undefined behaviour for NaN or huge values.
int ToInt(double r, int ifNaN) {
  if (std::isnan(r)) return ifNaN;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

// The divider follows the sign of the detector; a zero product leaves it.
inline void TrackDivider(float x, float& divider, float& polarity) {
  if (x * divider < 0) {
    divider = -divider;
    if (divider < 0) polarity = -polarity;
  }
}

}  // namespace

thrumboEngine::thrumboEngine(double rate) : rate_(rate), resets_(&kNoResetEver) {}

void thrumboEngine::takeOneShots(std::uint32_t f) {
  if (f & resetDivider) {
    divider_ = 1;
    polarity_ = 1;
  }
  if (f & resetOscillator) {
    phase_ = 0;
    envelope_ = 0;
  }
}

void thrumboEngine::Configure(const Values& v, std::uint32_t f) {
  takeOneShots(f);
  if (configured_ && lastFlags_ == (f & persistentFlags)) {
    bool same = true;
    for (std::size_t i = 0; i < valueCount; ++i) same = same && last_[i] == v[i];
    if (same) return;
  }
  // Every derived value below was computed from last_ and lastFlags_. Under
  // automation usually one value moves per chunk, so the costlier ones are
  // recomputed only when their own input changed; inputs are compared
  // by bit pattern, which also tells +0 from -0 and keeps a NaN's payload.
  const auto unchanged = [&](std::size_t i) {
    return configured_ && std::bit_cast<std::uint32_t>(last_[i]) == std::bit_cast<std::uint32_t>(v[i]);
  };
  const bool thresholdKept = unchanged(4);
  const bool releaseKept = unchanged(5);
  const bool deltaKept = unchanged(2) && (lastFlags_ & tuneEdited) == (f & tuneEdited);
  const bool modeKept = unchanged(0);
  const bool orderKept = unchanged(6);
  last_ = v;
  lastFlags_ = f & persistentFlags;
  configured_ = true;

  float t = v[2];
  const bool freshTune = !(f & tuneEdited) && t == kDefaultTune;
  if (freshTune) t = kFreshTune;
  // order_ holds the rounded Order of the previous snapshot: the design
  // below stores it whenever the two differ.
  const int n = orderKept ? order_ : ToInt(RoundHalfEven(static_cast<double>(v[6])), 0);

  const bool tuneChanged = !(t == tune_);
  if (tuneChanged || n != order_) {
    // One tangent for both designs, none for a change of order alone.
    if (tuneChanged) warpedTune_ = fenwave::pass::ButterworthCut::Prewarp(static_cast<double>(t), rate_);
    const int inOrder = inputFilter_.Order(), outOrder = outputFilter_.Order();
    const double inGain = inputFilter_.Gain(), outGain = outputFilter_.Gain();
    inputFilter_.Configure(n, false, static_cast<double>(t), rate_, warpedTune_);
    if (tuneChanged) outputFilter_.Configure(1, false, static_cast<double>(t), rate_, warpedTune_);
    // A new cutoff alone keeps both filters' shapes and state: the lanes
    // then need the new coefficients only.
    if (inputFilter_.Order() == inOrder && outputFilter_.Order() == outOrder && inputFilter_.Gain() == inGain &&
        outputFilter_.Gain() == outGain) {
      designStale_ = true;
    } else {
      lanesCurrent_ = false;
    }
    tune_ = t;
    order_ = n;
  }
  detectorActive_ = n > 0 || (f & detectorPrimed) != 0;
  // NaN selects no method: silence.
  if (!modeKept) mode_ = ToInt(RoundHalfEven(static_cast<double>(v[0])), -1);
  SetMix(v[1], v[3]);
  if (!thresholdKept) threshold_ = static_cast<float>(std::exp(static_cast<double>(v[4]) * kLn10Over20));
  if (!releaseKept) release_ = static_cast<float>(1.0 - std::pow(10.0, -2.0 - 3.0 * static_cast<double>(v[5])));
  // Only the key oscillator runs on its step: under automation of Tune in
  // the other methods the step waits until it is asked for.
  if (!deltaKept) {
    deltaTune_ = t;
    deltaFresh_ = freshTune;
    deltaStale_ = true;
  }
  if (deltaStale_ && mode_ == keyOsc) {
    delta_ = oscillatorStep(deltaTune_, deltaFresh_);
    keySafe_ = SafeStep(delta_);
    deltaStale_ = false;
  }
}

float thrumboEngine::oscillatorStep(float t, bool fresh) const {
  // The fresh instance keeps its historic oscillator (about 80 Hz at
  // 44.1 kHz); otherwise the oscillator runs at the frequency Tune shows.
  const double td = static_cast<double>(t);
  if (fresh) return static_cast<float>(0.456159 * std::pow(10.0, 1.5 * td - 2.5));
  return static_cast<float>(kTwoPi * td / rate_);
}

bool thrumboEngine::SafeStep(float delta) {
  // A negative infinity passes the size compare but is no step to run.
  const double d = static_cast<double>(delta);
  return std::isfinite(d) && d / kTwoPi < kTwoTo63;
}

float thrumboEngine::Delta() const { return deltaStale_ ? oscillatorStep(deltaTune_, deltaFresh_) : delta_; }

bool thrumboEngine::KeySafe() const { return deltaStale_ ? SafeStep(Delta()) : keySafe_; }

float thrumboEngine::synthesize(float x) {
  switch (mode_) {
    case distort:
      if (x > threshold_) return 1;
      if (x < -threshold_) return -1;
      return 0;
    case divide:
      if (x > threshold_ || x < -threshold_) return polarity_;
      return 0;
    case invert:
      return x * (polarity_ + polarity_);
    case keyOsc: {
      if (x > threshold_)
        envelope_ = 1;
      else
        envelope_ = envelope_ * release_;
      if (!keySafe_) {
        phase_ = 0;
        return 0;
      }
      const float out = static_cast<float>(std::sin(static_cast<double>(phase_)) * static_cast<double>(envelope_));
      phase_ = NextPhase(phase_, delta_);
      return out;
    }
    default:
      return 0;
  }
}

float thrumboEngine::lineSample(float l, float r) {
  // The filters' state of record moves: the block renderer's lanes are stale.
  lanesCurrent_ = false;
  float x = 0;
  if (detectorActive_) {
    const double s = static_cast<double>(l) + static_cast<double>(r) + static_cast<double>(kAntiDenormal);
    x = inputFilter_.ProcessSample(static_cast<float>(s));
  }
  TrackDivider(x, divider_, polarity_);
  const float w = synthesize(x);
  return outputFilter_.ProcessSample(w + kAntiDenormal);
}

thrumboEngine::Frame thrumboEngine::Render(float l, float r) {
  const float y = lineSample(l, r);
  const double e = static_cast<double>(wet_) * static_cast<double>(y);
  const double dry = static_cast<double>(dry_);
  return {static_cast<float>(dry * static_cast<double>(l) + e), static_cast<float>(dry * static_cast<double>(r) + e)};
}

namespace {

// The renderer built on the filter library's active cascade kernel, so that
// the engine runs exactly the vector code the library chose for this
// processor; none for the generic kernel, which is the per-sample path.
const thrumboRenderer* Renderer() {
  namespace reg = fenwave::biquad::registry;
  switch (reg::Active().SIMDLevel) {
    case reg::kLevelAVX512: return &avx512f::renderer;
    case reg::kLevelAVX2: return &avx2::renderer;
    case reg::kLevelAVX:
    case reg::kLevelSSE2: return &sse2::renderer;
    default: return nullptr;
  }
}

}  // namespace

void thrumboEngine::RenderBlock(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  resets_ = &kNoResetEver;
  const thrumboRenderer* kernel = Renderer();
  if (kernel == nullptr) {
    renderPlain(inL, inR, outL, outR, n);
    return;
  }
  while (n > 0) {
    const std::size_t m = n < kChunk ? n : kChunk;
    std::size_t done = lineRun(*kernel, inL, inR, line_.data(), 0, m);
    kernel->mix(inL, inR, line_.data(), static_cast<double>(wet_), static_cast<double>(dry_), outL, outR,
                static_cast<std::ptrdiff_t>(done));
    if (done < m) {
      // The detector's guard fired on frame done - 1 (the run left it
      // cleared): one frame at a time for a while.
      const std::size_t plain = std::min(kPlainAfterGuard, n - done);
      renderPlain(inL + done, inR + done, outL + done, outR + done, plain);
      done += plain;
    }
    inL += done;
    inR += done;
    outL += done;
    outR += done;
    n -= done;
  }
}

void thrumboEngine::OpenLine(const Values& v, std::uint32_t f, const float* inL, const float* inR, std::size_t frames,
                             const std::int32_t* resets) {
  lineKernel_ = Renderer();
  lineInL_ = inL;
  lineInR_ = inR;
  lineEnd_ = std::min(frames, kLineCapacity);
  resets_ = resets;
  retuneResets_ = resets;
  // A new cutoff alone is the line's first retune: designed with the
  // stretch's others, not on its own at the block's start, where the
  // design's whole latency stood before the first frame.
  if (lineKernel_ != nullptr && lineEnd_ > 0 && (f & resetOscillator) == 0) {
    beginStretch(0);
    takeOneShots(f);
    if (takeRetune(0, v, f)) return;
  }
  Configure(v, f);
  beginStretch(0);
}

void thrumboEngine::beginStretch(std::size_t from) {
  // Frames up to `from` are skipped: the Configure there made its own reset.
  while (*resets_ <= static_cast<std::int64_t>(from)) ++resets_;
  lineFrom_ = from;
  retuneCount_ = 0;
  plainRetune_ = kRetuneCapacity;
  stretchTune_ = tune_;
  stretchWarped_ = warpedTune_;
  // The filters' shape stays through the stretch: retunes keep it.
  stretchRetunable_ = shapeRetunable();
  // The lanes take this design now: the filters move on with each retune.
  if (lineKernel_ != nullptr) prepareLanes();
}

bool thrumboEngine::shapeRetunable() const {
  return inputFilter_.Gain() == 1 && inputFilter_.Order() == std::clamp(order_, 0, fenwave::pass::MaxOrder) &&
         outputFilter_.Gain() == 1 && outputFilter_.Order() == 1;
}

[[gnu::always_inline]] inline bool thrumboEngine::keepsShape(float t) const {
  const double td = static_cast<double>(t);
  return stretchRetunable_ && td > 0 && td < 0.5 * rate_;
}

[[gnu::always_inline]] inline bool thrumboEngine::retuneInLine(std::size_t frame, const Values& v, std::uint32_t f) {
  if (lineKernel_ == nullptr || frame <= lineFrom_ || frame >= lineEnd_) return false;
  // One switch per frame.
  if (retuneCount_ > 0 && frame <= retuneFrames_[retuneCount_ - 1]) return false;
  // The divider's reset at this frame must be the line's to make.
  if (f & resetDivider) {
    while (*retuneResets_ < static_cast<std::int64_t>(frame)) ++retuneResets_;
    if (*retuneResets_ != static_cast<std::int64_t>(frame)) return false;
  }
  return takeRetune(frame, v, f);
}

[[gnu::always_inline]] inline bool thrumboEngine::takeRetune(std::size_t frame, const Values& v, std::uint32_t f) {
  if (!configured_ || retuneCount_ == kRetuneCapacity) return false;
  // A one-shot oscillator reset acts at once, and the key oscillator's step
  // follows the cutoff: both need the line rendered up to here.
  if ((f & resetOscillator) != 0 || mode_ == keyOsc) return false;
  if (((f ^ lastFlags_) & persistentFlags & ~tuneEdited) != 0) return false;
  // Type, Thresh, Release and Order as they were: one compare each (a loop
  // over their indices read each index back from the stack first).
  const auto kept = [&](std::size_t i) {
    return std::bit_cast<std::uint32_t>(last_[i]) == std::bit_cast<std::uint32_t>(v[i]);
  };
  if (!(kept(0) && kept(4) && kept(5) && kept(6))) return false;
  // The new cutoff must keep both designs' order and gain (and so the
  // state), as a valid design at the same order does.
  float t = v[2];
  const bool freshTune = !(f & tuneEdited) && t == kDefaultTune;
  if (freshTune) t = kFreshTune;
  if (!keepsShape(t)) return false;
  // What Configure would do with this snapshot, Type, Thresh, Release and
  // Order being as they were: the mix and the cutoff move, and the key
  // oscillator's step goes stale with the cutoff it follows. The design
  // waits for the stretch's render, with the others of the stretch.
  if (std::bit_cast<std::uint32_t>(last_[2]) != std::bit_cast<std::uint32_t>(v[2]) ||
      ((f ^ lastFlags_) & tuneEdited) != 0) {
    deltaTune_ = t;
    deltaFresh_ = freshTune;
    deltaStale_ = true;
  }
  // The rest of the snapshot is as it was, bit for bit.
  last_[2] = v[2];
  lastFlags_ = f & persistentFlags;
  SetMix(v[1], v[3]);
  if (!(t == tune_)) {
    tune_ = t;
    retuneFrames_[retuneCount_] = frame;
    retuneTunes_[retuneCount_] = t;
    ++retuneCount_;
  }
  return true;
}

void thrumboEngine::ConfigureAt(std::size_t frame, const Values& v, std::uint32_t f) {
  // The divider's reset of a retune is in the line at its frame.
  if (retuneInLine(frame, v, f)) return;
  configureInLine(frame, v, f);
}

void thrumboEngine::configureInLine(std::size_t frame, const Values& v, std::uint32_t f) {
  renderLine(lineKernel_, lineInL_, lineInR_, wholeLine_.data(), lineFrom_, std::min(frame, lineEnd_));
  Configure(v, f);
  beginStretch(std::min(frame, lineEnd_));
}

void thrumboEngine::CloseLine() {
  renderLine(lineKernel_, lineInL_, lineInR_, wholeLine_.data(), lineFrom_, lineEnd_);
  lineFrom_ = lineEnd_;
  retuneCount_ = 0;
  resets_ = &kNoResetEver;
}

void thrumboEngine::designFilters(float tune, double warped) {
  inputFilter_.Configure(order_, false, static_cast<double>(tune), rate_, warped);
  outputFilter_.Configure(1, false, static_cast<double>(tune), rate_, warped);
}

void thrumboEngine::designRetunes(const thrumboRenderer& kernel) {
  const auto sections = static_cast<std::size_t>(inputFilter_.Order() / 2);
  const std::size_t padded = (sections + 7) / 8 * 8;
  kernel.design(inputFilter_, outputFilter_, retuneTunes_.data(), rate_, retuneWarped_.data(), retuneCount_, padded,
                retuneDesigns_.data(), smoothingDesign_);
  // The filters take the last one, as after its Configure (the same bits,
  // copied rather than designed again); the lanes hold the stretch's first
  // design and follow the switches.
  warpedTune_ = retuneWarped_[retuneCount_ - 1];
  inputFilter_.DesignFromCascade(retuneDesigns_[retuneCount_ - 1].detector);
  outputFilter_.DesignFromCascade(smoothingDesign_);
}

void thrumboEngine::designFiltersAt(std::size_t frame) {
  std::size_t k = 0;
  while (k < retuneCount_ && retuneFrames_[k] <= frame) ++k;
  if (k == 0)
    designFilters(stretchTune_, stretchWarped_);
  else
    designFilters(retuneTunes_[k - 1], retuneWarped_[k - 1]);
  plainRetune_ = k;
}

void thrumboEngine::renderLine(const thrumboRenderer* kernel, const float* inL, const float* inR, float* line,
                               std::size_t first, std::size_t end) {
  if (kernel == nullptr) {
    if (first < end) linePlain(inL + first, inR + first, line + first, first, end - first);
    return;
  }
  if (retuneCount_ > 0) designRetunes(*kernel);
  bool redesigned = false;
  std::size_t pos = first, next = 0;  // next: the first retune at or after pos
  while (pos < end) {
    const std::size_t m = std::min(end - pos, kChunk);
    while (next < retuneCount_ && retuneFrames_[next] < pos) ++next;
    std::size_t count = 0;
    for (; next + count < retuneCount_ && retuneFrames_[next + count] < pos + m; ++count)
      runSwitches_[count] = {static_cast<std::ptrdiff_t>(retuneFrames_[next + count] - pos),
                             &retuneDesigns_[next + count].detector};
    block_.switches = {runSwitches_.data(), static_cast<std::ptrdiff_t>(count)};
    block_.retunes = retuneDesigns_.data() + next;
    std::size_t done = lineRun(*kernel, inL + pos, inR + pos, line + pos, pos, m);
    block_.switches = {};
    block_.retunes = nullptr;
    if (!lanesCurrent_ && retuneCount_ > 0) {
      // A guard fired: the lanes are rebuilt from the filters, which take
      // the design in force where the line goes on.
      designFiltersAt(pos + done);
      redesigned = true;
    }
    if (done < m) {
      // As in RenderBlock: after the guard, frame by frame for a while.
      const std::size_t plain = std::min(kPlainAfterGuard, end - pos - done);
      linePlain(inL + pos + done, inR + pos + done, line + pos + done, pos + done, plain);
      done += plain;
    }
    pos += done;
  }
  if (redesigned) {
    // The filters end on the latest design, as after the last Configure.
    designFilters(tune_, warpedTune_);
    designStale_ = true;
  }
}

void thrumboEngine::MixLine(const float* inL, const float* inR, float* outL, float* outR, std::size_t start,
                            std::size_t end, float wetGain, float dryGain) const {
  end = std::min(end, kLineCapacity);
  if (start >= end) return;
  const float* line = wholeLine_.data();
  const double wet = static_cast<double>(wetGain), dry = static_cast<double>(dryGain);
  if (const thrumboRenderer* kernel = lineKernel_) {
    kernel->mix(inL + start, inR + start, line + start, wet, dry, outL + start, outR + start,
                static_cast<std::ptrdiff_t>(end - start));
    return;
  }
  for (std::size_t i = start; i < end; ++i) {
    const double e = wet * static_cast<double>(line[i]);
    const double l = static_cast<double>(inL[i]), r = static_cast<double>(inR[i]);
    outL[i] = static_cast<float>(dry * l + e);
    outR[i] = static_cast<float>(dry * r + e);
  }
}

void thrumboEngine::renderPlain(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Frame f = Render(inL[i], inR[i]);
    outL[i] = f.left;
    outR[i] = f.right;
  }
}

void thrumboEngine::linePlain(const float* inL, const float* inR, float* line, std::size_t first, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<std::int64_t>(first + i) == *resets_) {
      divider_ = 1;
      polarity_ = 1;
      ++resets_;
    }
    // Only after a guard inside a stretch with retunes (see renderLine).
    if (plainRetune_ < retuneCount_ && retuneFrames_[plainRetune_] == first + i) {
      designFilters(retuneTunes_[plainRetune_], retuneWarped_[plainRetune_]);
      ++plainRetune_;
    }
    line[i] = lineSample(inL[i], inR[i]);
  }
}

void thrumboEngine::prepareLanes() {
  thrumboBlock& b = block_;
  if (!lanesCurrent_) {
    inputFilter_.ToCascade(b.detector);
    outputFilter_.ToCascade(b.smoothing);
    b.padded = false;
    lanesCurrent_ = true;
  } else if (designStale_) {
    inputFilter_.DesignToCascade(b.detector);
    outputFilter_.DesignToCascade(b.smoothing);
  }
  designStale_ = false;
}

std::size_t thrumboEngine::lineRun(const thrumboRenderer& kernel, const float* inL, const float* inR, float* line,
                                   std::size_t first, std::size_t n) {
  thrumboBlock& b = block_;
  prepareLanes();
  b.detectorActive = detectorActive_;
  b.mode = mode_;
  b.keySafe = keySafe_;
  b.threshold = threshold_;
  b.release = release_;
  b.wet = wet_;
  b.dry = dry_;
  b.envelope = envelope_;
  b.divider = divider_;
  b.polarity = polarity_;
  // Beside a wavefront the run steps the phase and leaves the envelopes, and
  // the samples and the smoothing filter follow it: a pass of sines before
  // the run, or a sine at each frame inside it, measured slower. Without a
  // wavefront the run takes the samples itself.
  const bool oscillating = mode_ == keyOsc && keySafe_ && detectorActive_ && b.detector.sections > 0;
  b.phase = phase_;
  b.delta = delta_;
  b.envelopes = oscillating ? envelopes_.data() : nullptr;
  b.phases = phases_.data();
  b.sines = sines_.data();
  b.resets = resets_;
  b.resetBase = static_cast<std::ptrdiff_t>(first);
  b.resetMask = resetMask_.data();
  double* feed = feed_.data();
  const auto count = static_cast<std::ptrdiff_t>(n);
  if (detectorActive_) kernel.feed(inL, inR, b.detector.gain, feed, count);
  const auto done = static_cast<std::size_t>(kernel.run(b, feed, line, count));
  resets_ = b.resets;
  // A guard that fired (on the run's last frame too) leaves the detector
  // cleared, as the per-sample path does; otherwise the run's state is it.
  if (b.detectorTripped)
    inputFilter_.Reset();
  else
    inputFilter_.FromCascade(b.detector);
  if (b.smoothingTripped) outputFilter_.Reset();
  outputFilter_.FromCascade(b.smoothing);
  // The filters stay the state of record; after a guard the lanes are
  // rebuilt from them.
  lanesCurrent_ = !b.detectorTripped && !b.smoothingTripped;
  // A clean run left the padding lanes clear.
  b.padded = lanesCurrent_;
  envelope_ = b.envelope;
  divider_ = b.divider;
  polarity_ = b.polarity;
  if (mode_ == keyOsc && keySafe_) phase_ = b.phase;
  if (mode_ == keyOsc && !keySafe_ && done > 0) phase_ = 0;
  return done;
}

}  // namespace thrumbo
