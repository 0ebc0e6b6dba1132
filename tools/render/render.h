// Offline rendering through a VST3 effect: loads a bundle like a host does,
// sets parameters from their value texts, optionally ramps one parameter as
// sample-accurate automation, and runs a WAV file (or a built-in demo of a
// bass line and a kick) through it block by block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkg/base/error.h"

namespace vst3host {
class Instance;
}

namespace render {

using norvan::Result;

struct Setting {
  std::string name;  // parameter title, case-insensitive
  std::string text;  // value text as the plug-in reads it ("Divide", "55 Hz")
};

// A linear ramp of the normalized value from one value text to another over
// the whole file.
struct Ramp {
  std::string name;
  std::string from;
  std::string to;
};

struct Options {
  std::string plugin;  // bundle or library path; empty: the Thrumbo bundle
  std::vector<Setting> sets;
  std::optional<Ramp> ramp;
  int32_t rampStep = 32;  // frames between automation points
  std::string input;      // WAV (any format libsndfile reads); empty: demo signal
  std::string output = "thrumbo-render.wav";
  double sampleRate = 48000;  // of the demo signal
  double seconds = 4;         // of the demo signal
  int32_t blockSize = 512;
};

// Channels of audio, channel-major.
using Audio = std::vector<std::vector<float>>;

struct Levels {
  double peak = 0;  // largest |sample|
  double rms = 0;   // over all channels and frames
};

struct Report {
  std::string plugin;  // the module that was loaded
  double sampleRate = 0;
  int64_t frames = 0;
  Levels input, output;
  std::vector<std::string> notes;  // what was set, and how
};

// "--plugin P", "--set N=T" (repeatable), "--ramp N=A..B", "--ramp-step K",
// "--rate R", "--seconds S", "--block B", "-o FILE", and at most one input
// file. "-h"/"--help" gives an error whose text is the usage.
Result<Options> ParseArgs(const std::vector<std::string>& args);
std::string Usage();

// The demo: two channels of a synthesized bass line with a kick on every
// beat at 120 BPM.
Audio DemoSignal(double sampleRate, double seconds);

Levels Measure(const Audio& audio);

// The Thrumbo bundle next to `exeDir` in the build tree, the one this tool
// was built with, or ~/.vst3/Thrumbo.vst3; empty if none exists.
std::string FindThrumbo(const std::string& exeDir);

Result<Audio> ReadWav(const std::string& path, double* sampleRate);
Result<> WriteWav(const std::string& path, const Audio& audio, double sampleRate);

// One "NAME=TEXT" argument of --set, read as ParseArgs reads it, for other
// tools that take the same settings.
Result<Setting> ParseSetting(const std::string& arg);

// What a setting gives on an initialized instance: the parameter and the
// normalized value its text stands for (read as Process reads it), with a
// note saying what was set and how.
struct ResolvedSetting {
  uint32_t id = 0;
  double normalized = 0;
  std::vector<std::string> notes;
};
Result<ResolvedSetting> ResolveSetting(const vst3host::Instance& inst, const Setting& setting);

// Renders `input` through the plug-in. Fails with the host call that failed.
Result<Audio> Process(const Options& options, const Audio& input, double sampleRate, Report& report);

// ParseArgs' options end to end: read or synthesize, process, write.
Result<Report> Run(const Options& options);

}  // namespace render
