// A reference for what Thrumbo must output: its engine driven directly, cut
// and configured the way the processor is, with the flag word kept by hand.
// Tests compare the bundle's output with it bit for bit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "plugins/bass/thrumbo/engine/engine.h"
#include "tests/support/params/thrumbo_parameters.h"

namespace thrumbotest {

using testsupport::kThrumboParameters;

inline double Normalized(uint32_t id, double plain) { return testsupport::ThrumboNormalized(id, plain); }

// Type Distort, Level 30, Tune 10, Dry 10, Thresh -24, Release 0.65, Order 0.
inline std::array<double, 7> Defaults() {
  std::array<double, 7> d{};
  for (const auto& p : kThrumboParameters) d[p.id] = Normalized(p.id, p.plainDefault);
  return d;
}

class Model {
 public:
  explicit Model(double rate) : engine_(static_cast<double>(static_cast<float>(rate))) {}

  void Activate() { flags_ |= thrumbo::thrumboEngine::resetOscillator; }

  // What an automation or controller change does to the flags and the value.
  void Change(uint32_t id, double normalized) {
    // A value that is not finite is dropped whole: no store, no flag.
    if (!std::isfinite(normalized)) return;
    normalized = std::clamp(normalized, 0.0, 1.0);
    values_[id] = normalized;
    uint32_t bits = thrumbo::thrumboEngine::resetDivider;
    if (id == 2) bits |= thrumbo::thrumboEngine::tuneEdited;
    if (id == 6) {
      const float order = static_cast<float>(0 + 64 * static_cast<double>(static_cast<float>(normalized)));
      if (std::nearbyint(static_cast<double>(order)) > 0) bits |= thrumbo::thrumboEngine::detectorPrimed;
    }
    flags_ |= bits;
  }

  // One ProcessAudio call over n frames.
  void Render(const float* l, const float* r, float* outL, float* outR, int n) {
    const uint32_t f = flags_;
    flags_ &= ~(thrumbo::thrumboEngine::resetDivider | thrumbo::thrumboEngine::resetOscillator);
    thrumbo::thrumboEngine::Values v{};
    for (size_t i = 0; i < 7; ++i) {
      const double lo = kThrumboParameters[i].min, hi = kThrumboParameters[i].max;
      v[i] = static_cast<float>(lo + static_cast<double>(static_cast<float>(values_[i])) * (hi - lo));
    }
    engine_.Configure(v, f);
    for (int i = 0; i < n; ++i) {
      const auto o = engine_.Render(l[i], r[i]);
      outL[i] = o.left;
      outR[i] = o.right;
    }
  }

  uint32_t Flags() const { return flags_; }

 private:
  thrumbo::thrumboEngine engine_;
  std::array<double, 7> values_ = Defaults();
  uint32_t flags_ = 0;
};

}  // namespace thrumbotest
