// Offline rendering through a VST3 effect: loads a bundle like a host does,
// sets parameters from their value texts, ramps any of them as
// sample-accurate automation, and streams audio files (or a built-in demo of
// a bass line and a kick) through it block by block.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkg/base/error.h"

namespace vst3host {
class Instance;
}

namespace render {

using norvan::Result;

struct Setting {
  std::string name;  // parameter title, case-insensitive
  std::string text;  // value text ("Divide", "55 Hz", "50 %", "50")
};

// A linear ramp of the normalized value from one value text to another over
// the whole input.
struct Ramp {
  std::string name;
  std::string from;
  std::string to;
};

struct Options {
  std::string plugin;  // bundle or library path; empty: the Thrumbo bundle
  std::vector<Setting> sets;
  std::vector<Ramp> ramps;  // at most one per parameter
  int32_t rampStep = 32;    // frames between automation points
  std::vector<std::string> inputs;  // audio files; none: the demo signal
  // The output file, or with several inputs (or an existing directory) the
  // directory that takes each under its own name.
  std::string output;
  std::optional<int32_t> sampleRate;  // of the demo signal (default 48000)
  std::optional<double> seconds;      // of the demo signal (default 4)
  int32_t blockSize = 512;
  std::optional<double> tail;  // seconds of silence after the input
  std::string format;          // "wav", "flac", "aiff", "ogg"; empty: by extension
  std::string bitDepth;        // "16", "24", "32f"; empty: the format's default
  std::optional<std::pair<int32_t, int32_t>> channels;  // 1-based picks
  bool quiet = false;
  // Set from a signal handler: the render stops after the current block and
  // leaves no output behind.
  const volatile std::sig_atomic_t* interrupted = nullptr;
  bool listParams = false;
  bool version = false;
  bool help = false;
};

// Channels of audio, channel-major.
using Audio = std::vector<std::vector<float>>;

struct Levels {
  double peak = 0;  // largest |sample|
  double rms = 0;   // over all channels and frames
};

// Peak and RMS gathered block by block.
class LevelMeter {
 public:
  void Add(const float* samples, size_t n);
  Levels Get() const;

 private:
  double peak_ = 0;
  double sum_ = 0;
  uint64_t count_ = 0;
};

struct Report {
  std::string plugin;  // the module that was loaded
  std::string path;    // the file written
  double sampleRate = 0;
  int64_t frames = 0;  // input frames rendered
  int64_t tailFrames = 0;
  Levels input, output;
  std::vector<std::string> notes;     // what was set, and how (stdout)
  std::vector<std::string> warnings;  // what the user should know (stderr)
};

// Command-line syntax: an error here is a usage error.
Result<Options> ParseArgs(const std::vector<std::string>& args);
std::string Usage();
std::string Version();

// Text of a level in dBFS, "-inf dBFS" for silence.
std::string DB(double linear);

// The demo: a synthesized bass line with a kick on every beat at 120 BPM,
// one channel, produced block by block.
class DemoGenerator {
 public:
  explicit DemoGenerator(double sampleRate) : rate_(sampleRate) {}
  void Next(float* out, size_t n);

 private:
  double rate_;
  uint64_t frame_ = 0;
  double kickPhase_ = 0;
  double bassPhase_ = 0;
};
// The same demo whole, on two channels.
Audio DemoSignal(double sampleRate, double seconds);

Levels Measure(const Audio& audio);

// The directory of the running program (from /proc/self/exe), empty when
// unknown; what the tools pass to FindThrumbo.
std::string ExecutableDir();

// The Thrumbo bundle next to `exeDir` in the build tree, the one this tool
// was built with, or ~/.vst3/Thrumbo.vst3; empty if none exists.
std::string FindThrumbo(const std::string& exeDir);

// Whole-file helpers for tests and small jobs. WriteWav writes 32-bit float
// WAV the way the tool does.
Result<Audio> ReadWav(const std::string& path, double* sampleRate);
Result<> WriteWav(const std::string& path, const Audio& audio, double sampleRate);

// One "NAME=TEXT" argument of --set, read as ParseArgs reads it, for other
// tools that take the same settings.
Result<Setting> ParseSetting(const std::string& arg);

// What a setting gives on an initialized instance: the parameter and the
// normalized value its text stands for (read as a render reads it), with
// notes saying what was set and how, and any warning (a clamped value).
struct ResolvedSetting {
  uint32_t id = 0;
  double normalized = 0;
  std::vector<std::string> notes;
};
Result<ResolvedSetting> ResolveSetting(const vst3host::Instance& inst, const Setting& setting);

// The parameters as --list-params prints them.
Result<std::string> ListParameters(const std::string& plugin);

// One render: `input` (empty: the demo) to `output`. `progress`, when set,
// is called after every block with the frames done, the frames in total and
// the sample rate.
using Progress = std::function<void(int64_t done, int64_t total, double rate)>;
Result<Report> RenderOne(const Options& options, const std::string& input, const std::string& output,
                         const Progress& progress);

// The output path for each input under `options` (several inputs, or an
// existing directory, take the directory), refusing collisions.
Result<std::vector<std::pair<std::string, std::string>>> PlanJobs(const Options& options);

}  // namespace render
