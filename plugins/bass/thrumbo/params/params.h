// Thrumbo's seven parameters and their value texts.
//
// Each processor instance builds its own registry with newThrumboParameters();
// the framework later adds the program-change parameter (programID) to it.
// Tune's and Release's texts depend on the instance: Tune shows the untouched
// 10 Hz default as the fresh-instance cutoff "0.6", and Release shows the key
// envelope's half-life in milliseconds at the engine's sample rate. The
// instance supplies both facts through ThrumboTextSource.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/base/error.h"
#include "pkg/framework/param/param.h"

namespace thrumbo {

// Parameter IDs, in registration order.
inline constexpr uint32_t typeID = 0;
inline constexpr uint32_t levelID = 1;
inline constexpr uint32_t tuneID = 2;
inline constexpr uint32_t dryID = 3;
inline constexpr uint32_t thresholdID = 4;
inline constexpr uint32_t releaseID = 5;
inline constexpr uint32_t orderID = 6;
inline constexpr int thrumboControlCount = 7;  // IDs 0 … 6
// The factory-program parameter; registered by the framework, not here.
inline constexpr uint32_t programID = 7;

inline constexpr double tuneMinimum = 10;
inline constexpr double tuneMaximum = 400;
// Sample rate the Release text assumes while there is no engine.
inline constexpr double defaultRate = 44100;

// What the value texts read from the owning processor. Called on the user
// interface thread; must not block.
struct ThrumboTextSource {
  // The tuneEdited flag. Unset: false (a fresh instance).
  std::function<bool()> tuneEdited;
  // The engine's sample rate, or 0 while there is no engine. Unset: no engine.
  std::function<double()> rate;
};

// "0.6" for exactly 10 while Tune was never edited; else 3 significant
// digits without trailing zeros and without unit (10, 12.3, 123, 400).
std::string formatTune(double plain, bool tuneEdited);
// The key envelope's half-life in whole milliseconds at `rate` (a rate that
// is not positive and finite means defaultRate): 0 → "2", 1 → "1570" at 44.1 kHz.
std::string formatRelease(double plain, double rate);
// A positive number of milliseconds, optionally followed by "ms" in any
// letter case, to the plain 0 … 1 control (not clamped: the parameter
// normalizes it). Failure: "Thrumbo: invalid release time %q".
norvan::Result<double> parseRelease(std::string_view text, double rate);

// A new registry holding the seven parameters, IDs 0 … 6 in order. The text
// source is copied into Tune's and Release's format and parse functions.
std::unique_ptr<norvan::param::Registry> newThrumboParameters(ThrumboTextSource source = {});

}  // namespace thrumbo
