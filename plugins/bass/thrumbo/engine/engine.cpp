#include "plugins/bass/thrumbo/engine/engine.h"

#include <climits>
#include <cmath>

namespace thrumbo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kAntiDenormal = 1e-24f;
// An untouched Tune of exactly 10 Hz runs the filters at this cutoff.
constexpr float kFreshTune = 0.6f;
constexpr float kDefaultTune = 10.0f;

// Nearest integer, halves to even, independent of the floating-point
// environment a host may have left behind. NaN and infinities pass through.
double RoundHalfEven(double x) {
  double r = std::floor(x);
  const double diff = x - r;  // exact
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  return r;
}

// Conversion to int without undefined behaviour for NaN or huge values.
int ToInt(double r, int ifNaN) {
  if (std::isnan(r)) return ifNaN;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace

thrumboEngine::thrumboEngine(double rate) : rate_(rate) {}

void thrumboEngine::Configure(const Values& v, std::uint32_t f) {
  if (f & resetDivider) {
    divider_ = 1;
    polarity_ = 1;
  }
  if (f & resetOscillator) {
    phase_ = 0;
    envelope_ = 0;
  }
  if (configured_ && lastFlags_ == (f & persistentFlags)) {
    bool same = true;
    for (std::size_t i = 0; i < valueCount; ++i) same = same && last_[i] == v[i];
    if (same) return;
  }
  last_ = v;
  lastFlags_ = f & persistentFlags;
  configured_ = true;

  float t = v[2];
  const bool freshTune = !(f & tuneEdited) && t == kDefaultTune;
  if (freshTune) t = kFreshTune;
  const int n = ToInt(RoundHalfEven(static_cast<double>(v[6])), 0);

  const bool tuneChanged = !(t == tune_);
  if (tuneChanged || n != order_) {
    inputFilter_.Configure(n, false, static_cast<double>(t), rate_);
    if (tuneChanged) outputFilter_.Configure(1, false, static_cast<double>(t), rate_);
    tune_ = t;
    order_ = n;
  }
  detectorActive_ = n > 0 || (f & detectorPrimed) != 0;
  // NaN selects no method: silence.
  mode_ = ToInt(RoundHalfEven(static_cast<double>(v[0])), -1);
  wet_ = static_cast<float>(static_cast<double>(v[1]) * 0.01);
  dry_ = static_cast<float>(static_cast<double>(v[3]) * 0.01);
  threshold_ = static_cast<float>(std::exp(static_cast<double>(v[4]) * 0.11512925464970228));
  release_ = static_cast<float>(1.0 - std::pow(10.0, -2.0 - 3.0 * static_cast<double>(v[5])));
  // The fresh instance keeps its historic oscillator (about 80 Hz at
  // 44.1 kHz); otherwise the oscillator runs at the frequency Tune shows.
  const double td = static_cast<double>(t);
  if (freshTune)
    delta_ = static_cast<float>(0.456159 * std::pow(10.0, 1.5 * td - 2.5));
  else
    delta_ = static_cast<float>(kTwoPi * td / rate_);
  keySafe_ = static_cast<double>(delta_) / kTwoPi < 9.223372036854776e18;
}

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
      const double a =
          static_cast<double>(static_cast<float>((static_cast<double>(phase_) + static_cast<double>(delta_)) / kTwoPi));
      const double turns = RoundHalfEven(a - 0.5);
      phase_ = static_cast<float>((a - turns) * kTwoPi);
      return out;
    }
    default:
      return 0;
  }
}

thrumboEngine::Frame thrumboEngine::Render(float l, float r) {
  float x = 0;
  if (detectorActive_) {
    const double s = static_cast<double>(l) + static_cast<double>(r) + static_cast<double>(kAntiDenormal);
    x = inputFilter_.ProcessSample(static_cast<float>(s));
  }
  // A zero product leaves the divider alone.
  if (x * divider_ < 0) {
    divider_ = -divider_;
    if (divider_ < 0) polarity_ = -polarity_;
  }
  const float w = synthesize(x);
  const float y = outputFilter_.ProcessSample(w + kAntiDenormal);
  const double e = static_cast<double>(wet_) * static_cast<double>(y);
  const double dry = static_cast<double>(dry_);
  return {static_cast<float>(dry * static_cast<double>(l) + e), static_cast<float>(dry * static_cast<double>(r) + e)};
}

void thrumboEngine::RenderBlock(const float* inL, const float* inR, float* outL, float* outR, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Frame o = Render(inL[i], inR[i]);
    outL[i] = o.left;
    outR[i] = o.right;
  }
}

}  // namespace thrumbo
