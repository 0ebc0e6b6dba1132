/*
 * Turns command-line words into options, plans which input goes to which output, and passes each
 * input through a VST3 effect into a sound file. ParseArgs and PlanJobs come first and touch no
 * audio; RenderOne then joins a Source, the effect and a Sink, resolving value texts to normalized
 * parameter values before processing starts. Audio moves block by block, so a long file needs no
 * more buffer than a short one. Failures travel back as Result values, and an output gets its
 * final name only in Sink::Commit. ReadWav and WriteWav use the same classes for signals held in
 * memory.
 */
#include "tools/render/render.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "pkg/base/textfmt.h"
#include "tools/common/replacing_file.h"
#include "tools/vst3-host/module.h"
#include "tools/vst3-host/report.h"
#include "tools/vst3-host/text.h"

#ifndef TOOL_VERSION
// Lets the tool build without a version from the build system; Version() then prints this word.
#define TOOL_VERSION "unknown"
#endif

namespace render {

using norvan::Error;
using norvan::Fail;
using norvan::Quote;

namespace {

namespace fs = std::filesystem;

// Used where the options leave the demo's rate or length unset, both in ParseArgs's length check
// and in RenderOne. The two places must agree, or a demo that passed the check could come out
// empty.
constexpr int32_t kDefaultRate = 48000;
constexpr double kDefaultSeconds = 4;

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, and a plain char can be negative for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result. Text made of white
// space alone gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The length is compared first because s.size() - suffix.size() would wrap around for a text
// shorter than the suffix.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == lower(suffix);
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += sep;
    out += i;
  }
  return out;
}

// The whole text must be a number: from_chars has to stop exactly at the end, so "80x" fails
// although it starts with 80. from_chars also accepts "inf" and "nan", which the isfinite test
// refuses. White space around the number is allowed.
Result<double> number(std::string_view flag, std::string_view text) {
  double v = 0;
  const std::string t(trim(text));
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || p != t.data() + t.size() || !std::isfinite(v))
    return Fail(fmt::format("{}: invalid number {}", flag, Quote(text)));
  return v;
}

// Splits at the first '=', so the value may contain more of them: "Type=a=b" gives "Type" and
// "a=b". The name must not be blank, but an empty value passes, and it is left to the callers to
// refuse it.
Result<std::pair<std::string, std::string>> nameValue(std::string_view flag, std::string_view arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos || trim(arg.substr(0, eq)).empty())
    return Fail(fmt::format("{}: want NAME=VALUE, got {}", flag, Quote(arg)));
  return std::pair{std::string(trim(arg.substr(0, eq))), std::string(trim(arg.substr(eq + 1)))};
}

// "FROM..TO" with a value on each side; "0..." and "0...5" are ambiguous.
Result<Ramp> parseRamp(std::string_view arg) {
  auto syntax = [&] {
    return Fail(fmt::format("--ramp {}: want NAME=FROM..TO with a value on each side of \"..\", e.g. "
                            "--ramp \"Level=0..100\"",
                            Quote(arg)));
  };
  auto nv = nameValue("--ramp", arg);
  if (!nv) return syntax();
  const std::string_view v = nv->second;
  const size_t dots = v.find("..");
  if (dots == std::string_view::npos) return syntax();
  const std::string_view from = trim(v.substr(0, dots));
  const std::string_view to = trim(v.substr(dots + 2));
  // In "0...5" the first ".." is at index 1 and leaves ".5", though the text could also mean "0."
  // to "5"; the test of the first character refuses it. A second ".." as in "0..1..2" is refused
  // too. A plain "1.5..2.5" splits at index 3.
  if (from.empty() || to.empty() || to.front() == '.' || to.find("..") != std::string_view::npos) return syntax();
  return Ramp{nv->first, std::string(from), std::string(to)};
}

// The number a value text starts with, scaled by 1000 when the text goes on
// with "k" and the unit ("1.5 kHz" with unit "Hz").
std::optional<double> leadingNumber(std::string_view text, std::string_view units) {
  const std::string_view t = trim(text);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
  // What follows the number decides the scale, ignoring case: for "1.5 kHz" with unit "Hz" the
  // rest is "khz", equal to "k" plus "hz", so 1.5 becomes 1500. Any other rest is ignored, and
  // without a unit nothing is scaled.
  const std::string rest = lower(trim(std::string_view(p, static_cast<size_t>(t.data() + t.size() - p))));
  if (!units.empty() && rest == "k" + lower(units)) v *= 1000;
  return v;
}

// Goes by the name alone and never opens the file. An empty result means an unknown extension:
// chooseFormat reports that as an error, and PlanJobs takes it as differing from the requested
// format.
std::string extensionFormat(const std::string& path) {
  const std::string ext = lower(fs::path(path).extension().string());
  if (ext == ".wav" || ext == ".wave") return "wav";
  if (ext == ".flac") return "flac";
  if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") return "aiff";
  if (ext == ".ogg" || ext == ".oga") return "ogg";
  return {};
}

}  // namespace

// ---- Command line

std::string Usage() {
  // The demo's defaults and the accepted ranges are plain text here, so a change to kDefaultRate,
  // kDefaultSeconds or a check in ParseArgs needs the same change in this text.
  return "usage: thrumbo-render [options] [input ...]\n"
         "Renders audio files (without any, a demo bass line with a kick) through Thrumbo or\n"
         "another VST3 effect and prints the levels of what went in and came out.\n"
         "  --plugin PATH        VST3 bundle or module to load (default: Thrumbo)\n"
         "  --set NAME=TEXT      set a parameter from a value text, with or without its unit:\n"
         "                       --set \"Tune=55 Hz\" --set Level=80 --set \"Type=key osc\"\n"
         "  --ramp NAME=A..B     ramp a parameter from A to B over the input (one per parameter)\n"
         "  --ramp-step N        frames between ramp points (default 32)\n"
         "  --list-params        print every parameter with its unit, range, default and values\n"
         "  -o, --output PATH    output file (default thrumbo-render.wav); a directory takes each\n"
         "                       input under its own name (needed with several inputs)\n"
         "  --format F           wav, flac, aiff or ogg (default: from the output's extension)\n"
         "  --bit-depth D        16, 24 or 32f (default 32f for WAV, 24 for FLAC and AIFF)\n"
         "  --channels A,B       the two channels of a multichannel input to render (1-based)\n"
         "  --tail S             seconds of silence rendered after the input (default: the\n"
         "                       tail the plug-in reports)\n"
         "  --rate HZ            sample rate of the demo, a whole number (default 48000)\n"
         "  --seconds S          length of the demo (default 4)\n"
         "  --block N            frames per process call (default 512)\n"
         "  --quiet              no progress and no report; warnings and errors still show\n"
         "  --version            print the version\n"
         "  -h, --help           print this help\n";
}

std::string Version() {
  return fmt::format("thrumbo-render {} ({})\n", TOOL_VERSION, sf_version_string());
}

// Walks the words once. A repeated single-valued option overrides the earlier one, while --set,
// --ramp and inputs accumulate in order. Checks that involve two options wait until after the
// loop, because the words may come in any order. --help does not stop the walk, so a bad word
// beside it is still an error.
Result<Options> ParseArgs(const std::vector<std::string>& args) {
  Options o;
  bool rampStepGiven = false;
  std::set<std::string> ramped;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word and moves i past it, even when it starts with '-', so "--tail -1"
    // reaches the range check instead of being read as an option. The reference a stays bound to
    // the flag, which keeps the messages right after i has moved.
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return Fail(fmt::format("{}: missing value", a));
      return args[++i];
    };
    // An empty path would silently mean the default one.
    auto path = [&]() -> Result<std::string> {
      auto v = value();
      if (v && v->empty()) return Fail(fmt::format("{}: want a path, got an empty one", a));
      return v;
    };
    auto wholeNumber = [&](int64_t lo, int64_t hi) -> Result<int64_t> {
      auto v = value();
      if (!v) return Fail(v.error());
      auto n = number(a, *v);
      // The range is tested on the double before the cast, since converting a double that does not
      // fit the integer type is undefined. Comparing with floor refuses 1.5, while "1e3" is
      // accepted as 1000.
      if (!n || *n < static_cast<double>(lo) || *n > static_cast<double>(hi) || *n != std::floor(*n))
        return Fail(fmt::format("{}: want a whole number from {} to {}, got {}", a, lo, hi, Quote(*v)));
      return static_cast<int64_t>(*n);
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--list-params") {
      o.listParams = true;
    } else if (a == "--plugin") {
      auto v = path();
      if (!v) return Fail(v.error());
      o.plugin = *v;
    } else if (a == "--set") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto nv = nameValue(a, *v);
      if (!nv) return Fail(nv.error());
      o.sets.push_back({nv->first, nv->second});
    } else if (a == "--ramp") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto r = parseRamp(*v);
      if (!r) return Fail(r.error());
      // Catches the same name in a different case. A title and a short title of one parameter
      // still look different here; RenderOne catches that pair by the parameter's id once the
      // plug-in is loaded.
      if (!ramped.insert(lower(r->name)).second) return Fail(fmt::format("--ramp: {} is ramped twice", r->name));
      o.ramps.push_back(*r);
    } else if (a == "--ramp-step" || a == "--block") {
      auto n = wholeNumber(1, 1 << 20);
      if (!n) return Fail(n.error());
      (a == "--block" ? o.blockSize : o.rampStep) = static_cast<int32_t>(*n);
      if (a == "--ramp-step") rampStepGiven = true;
    } else if (a == "--rate") {
      auto n = wholeNumber(8000, 384000);
      if (!n) return Fail(n.error());
      o.sampleRate = static_cast<int32_t>(*n);
    } else if (a == "--seconds" || a == "--tail") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto n = number(a, *v);
      if (!n) return Fail(n.error());
      if (a == "--seconds" && (*n <= 0 || *n > 86400)) return Fail("--seconds: want more than 0, at most 86400");
      if (a == "--tail" && (*n < 0 || *n > 3600)) return Fail("--tail: want 0 to 3600 seconds");
      (a == "--seconds" ? o.seconds : o.tail) = *n;
    } else if (a == "--format") {
      auto v = value();
      if (!v) return Fail(v.error());
      o.format = lower(*v);
      if (o.format != "wav" && o.format != "flac" && o.format != "aiff" && o.format != "ogg")
        return Fail(fmt::format("--format: want wav, flac, aiff or ogg, got {}", Quote(*v)));
    } else if (a == "--bit-depth") {
      auto v = value();
      if (!v) return Fail(v.error());
      o.bitDepth = lower(*v);
      if (o.bitDepth != "16" && o.bitDepth != "24" && o.bitDepth != "32f")
        return Fail(fmt::format("--bit-depth: want 16, 24 or 32f, got {}", Quote(*v)));
    } else if (a == "--channels") {
      auto v = value();
      if (!v) return Fail(v.error());
      const size_t comma = v->find(',');
      // One side of the pair, counted from 1. The upper limit is unknown until the input is open,
      // so RenderOne checks it and does the change to 0-based indexes. Without a comma neither
      // side is parsed, and both stay empty for the test below.
      auto pick = [&](std::string_view s) -> std::optional<int32_t> {
        s = trim(s);
        int32_t c = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), c);
        if (s.empty() || ec != std::errc{} || p != s.data() + s.size() || c < 1) return std::nullopt;
        return c;
      };
      std::optional<int32_t> ca, cb;
      if (comma != std::string::npos) {
        ca = pick(std::string_view(*v).substr(0, comma));
        cb = pick(std::string_view(*v).substr(comma + 1));
      }
      if (!ca || !cb) return Fail(fmt::format("--channels: want two channel numbers A,B from 1 up, got {}", Quote(*v)));
      o.channels = std::pair{*ca, *cb};
    } else if (a == "-o" || a == "--output") {
      auto v = path();
      if (!v) return Fail(v.error());
      o.output = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and becomes an input name. A file whose name
      // starts with a dash has to be given with a path, such as "./-take.wav".
      return Fail(fmt::format("unknown option {}", Quote(a)));
    } else {
      o.inputs.push_back(a);
    }
  }
  if (rampStepGiven && o.ramps.empty()) return Fail("--ramp-step: no --ramp to step");
  if (!o.inputs.empty() && o.sampleRate)
    return Fail("--rate: sets the demo's sample rate; an input file plays at its own rate");
  if (!o.inputs.empty() && o.seconds) return Fail("--seconds: sets the demo's length; an input file plays whole");
  if (o.inputs.empty()) {
    // The demo has the frames its length rounds to; none would be an empty
    // file written as a success.
    const int32_t rate = o.sampleRate.value_or(kDefaultRate);
    const double seconds = o.seconds.value_or(kDefaultSeconds);
    // Rounds as DemoSource does, so the check and the render agree: 0.00001 s at 48000 Hz is 0.48
    // and rounds to 0 frames, which is refused, while 0.00002 s is 0.96 and gives one frame.
    if (std::llround(rate * seconds) < 1)
      return Fail(fmt::format("--seconds: {} s at {} Hz is less than one frame", norvan::FormatG(seconds), rate));
  }
  return o;
}

// ---- Levels and the demo

void LevelMeter::Add(const float* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Absolute value and square are taken in double, so a long sum of small squares keeps its
    // precision. The totals live in the object, so a signal may be added in pieces of any size.
    const double a = std::fabs(static_cast<double>(samples[i]));
    peak_ = std::max(peak_, a);
    sum_ += a * a;
  }
  count_ += n;
}

// Does not reset the meter. The samples 1, -1, 0, 0 give a peak of 1 and an RMS of sqrt(2 / 4),
// about 0.707; with no samples at all both are 0 instead of a division by zero.
Levels LevelMeter::Get() const {
  return {peak_, count_ > 0 ? std::sqrt(sum_ / static_cast<double>(count_)) : 0};
}

// Full scale 1.0 is 0 dB, and 0.5 gives -6.0 dBFS. The negated comparison sends NaN to the "-inf"
// text along with zero and negative values, so log10 sees positive numbers only.
std::string DB(double linear) {
  if (!(linear > 0)) return "-inf dBFS";
  return fmt::format("{:.1f} dBFS", 20 * std::log10(linear));
}

// The frame counter and both phases carry over between calls, so the signal is the same however it
// is cut into blocks. The output is one channel, and n may be 0.
void DemoGenerator::Next(float* out, size_t n) {
  constexpr double beat = 0.5;  // 120 BPM
  constexpr double pi2 = 2 * std::numbers::pi;
  // Eighth notes in hertz: A1 A1 C2 A1 G1 G1 E1 G1.
  constexpr double line[8] = {55.0, 55.0, 65.41, 55.0, 49.0, 49.0, 41.2, 49.0};
  for (size_t k = 0; k < n; ++k, ++frame_) {
    const double t = static_cast<double>(frame_) / rate_;
    // Kick: a sine swept from 150 Hz down to 45 Hz with a short decay.
    const double kt = std::fmod(t, beat);
    // True on the first frame of a beat, where less than one frame has passed since it began.
    // Starting the phase afresh gives the kicks the same attack.
    if (kt * rate_ < 1) kickPhase_ = 0;
    // The phase adds up the current frequency frame by frame. Putting a changing frequency
    // straight into sin(2 pi f t) would bend the pitch of the sweep. At the start of a beat the
    // frequency is 45 + 105 = 150 Hz.
    kickPhase_ += pi2 * (45 + 105 * std::exp(-kt / 0.04)) / rate_;
    const double kick = 0.6 * std::sin(kickPhase_) * std::exp(-kt / 0.25);
    // Bass: a band-limited saw, its note changing every eighth.
    const double et = std::fmod(t, beat / 2);
    // At t = 0.6 s the quotient is 0.6 / 0.25 = 2.4, so the index is 2 and the note is 65.41 Hz.
    // The line repeats after eight notes, which is 2 seconds.
    const double f = line[static_cast<size_t>(t / (beat / 2)) % 8];
    // Carried on across note changes, so the wave does not jump. Wrapping at a full turn is
    // inaudible because the harmonics below are whole multiples of this phase.
    bassPhase_ = std::fmod(bassPhase_ + pi2 * f / rate_, pi2);
    double saw = 0;
    // Eight harmonics of the highest note reach about 523 Hz, far below half of the lowest rate
    // that --rate accepts, so nothing aliases.
    for (int h = 1; h <= 8; ++h) saw += std::sin(h * bassPhase_) / h;
    // The 5 ms rise from zero hides the drop from the tail of the note before, which would
    // otherwise click.
    const double env = std::min(1.0, et / 0.005) * std::exp(-et / 0.3);
    const double bass = 0.25 * saw * env;
    out[k] = static_cast<float>(std::clamp(kick + bass, -1.0, 1.0));
  }
}

// The whole demo in memory, as two equal channels. DemoSource delivers the same signal as a single
// channel, block by block.
Audio DemoSignal(double rate, double seconds) {
  const auto frames = static_cast<size_t>(std::llround(rate * seconds));
  Audio out(2, std::vector<float>(frames));
  DemoGenerator gen(rate);
  gen.Next(out[0].data(), frames);
  out[1] = out[0];
  return out;
}

// One meter runs over all channels, so the RMS is that of their samples together: a silent second
// channel lowers it by 3 dB and leaves the peak as it is.
Levels Measure(const Audio& audio) {
  LevelMeter m;
  for (const auto& ch : audio) m.Add(ch.data(), ch.size());
  return m.Get();
}

// readlink does not terminate the text, so its returned length builds the string. Without a
// readable /proc the result is empty, and FindThrumbo then leaves out the place beside the tool.
std::string ExecutableDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string p(buf, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// The first candidate that exists wins: the build tree around the tool, then the directory
// compiled in, then the user's own plug-ins. It is not loaded here, so a broken bundle fails later
// in openEffect. Empty means that none was found.
std::string FindThrumbo(const std::string& exeDir) {
  std::vector<std::string> candidates;
  if (!exeDir.empty()) candidates.push_back(exeDir + "/../../plugins/bass/thrumbo/vst3/Thrumbo.vst3");
#ifdef THRUMBO_BUNDLE_DIR
  candidates.push_back(THRUMBO_BUNDLE_DIR);
#endif
  if (const char* home = std::getenv("HOME")) candidates.push_back(std::string(home) + "/.vst3/Thrumbo.vst3");
  for (const std::string& c : candidates) {
    std::error_code ec;
    // The overload with an error code does not throw, so a directory that cannot be read counts as
    // a missing candidate.
    if (fs::exists(c, ec)) return c;
  }
  return {};
}

// ---- Output files

namespace {

// A float sample as a `bits`-bit integer sample: scaled by 2^(bits-1) (the
// scale every reader divides by), rounded to the nearest step, clipped to
// full scale; NaN is silence.
int32_t QuantizeSample(float x, int bits) {
  // Tested first because std::clamp passes NaN through, and converting NaN to an integer is
  // undefined. With 16 bits the scale is 32768: 0.5 gives 16384, -1.0 gives -32768, and 1.0 is
  // clipped from 32768 to 32767.
  if (std::isnan(x)) return 0;
  const double scale = std::ldexp(1.0, bits - 1);
  return static_cast<int32_t>(std::clamp(std::round(static_cast<double>(x) * scale), -scale, scale - 1));
}

struct OutFormat {
  int sf = 0;  // libsndfile major | subtype
  // Tells Sink::Commit to run extendFloatFmt. It stays false for float AIFF, which has no RIFF
  // header to extend.
  bool floatWav = false;
};

// The --format option wins over the extension. The name is then one of the four that ParseArgs and
// extensionFormat can produce, which is why the end of the function can take what remains as ogg.
Result<OutFormat> chooseFormat(const Options& o, const std::string& path) {
  const std::string name = o.format.empty() ? extensionFormat(path) : o.format;
  if (name.empty())
    return Fail(fmt::format("cannot tell the format from the name {}; use --format wav, flac, aiff or ogg", Quote(path)));
  const std::string& d = o.bitDepth;
  if (name == "wav") {
    // An unset depth falls through to the last choice: float for WAV here, 24 bits for AIFF and
    // FLAC below.
    const int sub = d == "16" ? SF_FORMAT_PCM_16 : d == "24" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    return OutFormat{SF_FORMAT_WAV | sub, sub == SF_FORMAT_FLOAT};
  }
  if (name == "aiff") {
    const int sub = d == "16" ? SF_FORMAT_PCM_16 : d == "32f" ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24;
    return OutFormat{SF_FORMAT_AIFF | sub, false};
  }
  if (name == "flac") {
    if (d == "32f") return Fail("--bit-depth 32f: FLAC holds 16 or 24 bits");
    return OutFormat{SF_FORMAT_FLAC | (d == "16" ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24), false};
  }
  if (!d.empty()) return Fail("--bit-depth: Ogg Vorbis has no bit depth");
  return OutFormat{SF_FORMAT_OGG | SF_FORMAT_VORBIS, false};
}

std::string errnoText(int e) { return e != 0 ? std::strerror(e) : "unknown error"; }

// libsndfile writes a float WAV's fmt chunk in 16 bytes, without the
// extension size that readers expect of every non-PCM format, and some warn
// about it. The PEAK chunk after it gives the room to write the fmt chunk
// in 18 bytes; the rest of the PEAK's space becomes a JUNK chunk, so the
// data stays where it is.
Result<> extendFloatFmt(int fd) {
  unsigned char head[512];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  // An empty result here and below means success with the file left as it is: a header that does
  // not have the expected shape is not an error.
  if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return {};
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 | static_cast<uint32_t>(head[at + 3]) << 24);
  };
  struct Chunk {
    size_t at;
    uint32_t size;
    std::string id;
  };
  std::vector<Chunk> chunks;
  size_t at = 12;
  size_t dataAt = 0;
  // Stops at the data chunk or at the end of what was read. If data was found, the chunks before
  // it lie wholly inside head, so the copies below stay in bounds; if not, dataAt stays 0 and the
  // function returns.
  while (at + 8 <= static_cast<size_t>(n)) {
    Chunk c{at, u32(at + 4), std::string(reinterpret_cast<char*>(head + at), 4)};
    if (c.id == "data") {
      dataAt = at;
      break;
    }
    chunks.push_back(c);
    // RIFF chunks start on even offsets: an odd size is followed by one padding byte that the size
    // does not count.
    at += 8 + c.size + (c.size & 1);
  }
  const auto find = [&](const char* id) {
    return std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.id == id; });
  };
  const auto fmtChunk = find("fmt ");
  const auto peak = find("PEAK");
  if (dataAt == 0 || fmtChunk == chunks.end() || fmtChunk->size != 16 || peak == chunks.end() || peak->size < 10)
    return {};
  std::vector<unsigned char> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  for (const Chunk& c : chunks) {
    if (c.id == "PEAK") continue;
    out.insert(out.end(), c.id.begin(), c.id.end());
    if (c.id == "fmt ") {
      put32(18);
      // The 16 bytes of the old fmt body, which start after the chunk's 8 bytes of id and size.
      // The two zero bytes that follow are the extension size, making up the 18.
      out.insert(out.end(), head + c.at + 8, head + c.at + 24);
      out.push_back(0);  // no extension bytes
      out.push_back(0);
    } else {
      out.insert(out.end(), head + c.at + 4, head + c.at + 8 + c.size + (c.size & 1));
    }
  }
  // The bytes between the RIFF header and data must stay equal in number. With fmt of 24 bytes,
  // another chunk of 12 and PEAK of 32, room is 68; the new fmt of 26 and the 12 make 38, and JUNK
  // fills the rest with 8 bytes of header and 22 of zeros.
  const size_t room = dataAt - 12;
  if (out.size() + 8 > room) return {};
  const auto junk = static_cast<uint32_t>(room - out.size() - 8);
  out.insert(out.end(), {'J', 'U', 'N', 'K'});
  put32(junk);
  out.insert(out.end(), junk, 0);
  // Starts after the 12-byte RIFF header, whose file size stays right because no byte was added or
  // removed.
  if (::pwrite(fd, out.data(), out.size(), 12) != static_cast<ssize_t>(out.size()))
    return Fail(errnoText(errno));
  return {};
}

// An output written to a temporary file beside the target and renamed over
// it only when complete, so a failure leaves no partial file and an older
// file of that name stays as it was.
class Sink {
 public:
  static Result<std::unique_ptr<Sink>> Open(const std::string& target, const OutFormat& format, int channels,
                                            int rate) {
    // The temporary file is created before the format is checked. From here on it belongs to the
    // Sink, so an early return destroys s and removes the file with it.
    auto out = tools::ReplacingFile::Create(target);
    if (!out) return Fail(out.error().Wrap(fmt::format("write {}", Quote(target))));
    std::unique_ptr<Sink> s(new Sink(std::move(*out)));
    s->target_ = target;
    s->format_ = format;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format.sf;
    if (!sf_format_check(&info))
      return Fail(fmt::format("write {}: the format cannot hold {} channels at {} Hz", Quote(target), channels, rate));
    s->channels_ = channels;
    const int sub = format.sf & SF_FORMAT_SUBMASK;
    // A nonzero value makes Write convert the samples itself; 0 hands the floats to libsndfile.
    s->bits_ = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
    // SF_FALSE keeps sf_close from closing the descriptor. It stays with out_, and Commit still
    // needs it afterwards to rewrite the header and to sync.
    s->file_ = sf_open_fd(s->out_.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (s->file_ == nullptr) return Fail(fmt::format("write {}: {}", Quote(target), sf_strerror(nullptr)));
    sf_command(s->file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return s;
  }

  Result<> Write(const float* interleaved, int64_t frames) {
    // Cleared so that a short write below reports its own cause and not a value left by an earlier
    // call. If errno is still 0 then, libsndfile's message is used.
    errno = 0;
    sf_count_t put = 0;
    if (bits_ == 0) {
      put = sf_writef_float(file_, interleaved, frames);
    } else {
      // libsndfile's clipping float-to-integer conversion rounds toward
      // minus infinity (an offset of half a step, errors up to a whole one)
      // and turns NaN into full negative scale. The samples are rounded to
      // the nearest step here and handed over exact, left-justified.
      const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
      ints_.resize(n);
      // Left-justifying puts the sample into the top bits of the 32: at 16 bits the factor is
      // 65536, so 32767 becomes 2147418112 and -32768 becomes exactly the lowest int32_t. Neither
      // end overflows.
      for (size_t i = 0; i < n; ++i) ints_[i] = QuantizeSample(interleaved[i], bits_) * (int32_t{1} << (32 - bits_));
      put = sf_writef_int(file_, ints_.data(), frames);
    }
    if (put != frames) {
      const int e = errno;
      return Fail(fmt::format("write {}: {}", Quote(target_), e != 0 ? errnoText(e) : sf_strerror(file_)));
    }
    return {};
  }

  // The order matters. sf_close writes the final header, so extendFloatFmt can only follow it;
  // fsync puts the data on disk before the rename, so that a crash does not leave the final name
  // on an incomplete file. A failure at any step leaves the target alone. Write must not be called
  // after this.
  Result<> Commit() {
    errno = 0;
    const int closed = sf_close(file_);
    // Cleared before the result is looked at, because sf_close frees the handle even when it fails
    // and the destructor would close it again.
    file_ = nullptr;
    if (closed != 0) return Fail(fmt::format("write {}: {}", Quote(target_), errno ? errnoText(errno) : sf_error_number(closed)));
    if (format_.floatWav)
      if (auto r = extendFloatFmt(out_.Descriptor()); !r)
        return Fail(r.error().Wrap(fmt::format("write {}", Quote(target_))));
    if (::fsync(out_.Descriptor()) != 0) return Fail(fmt::format("write {}: {}", Quote(target_), errnoText(errno)));
    if (auto r = out_.Commit(); !r) return Fail(r.error().Wrap(fmt::format("write {}", Quote(target_))));
    return {};
  }

  // A Sink dropped without Commit discards its output. This body runs before the members are
  // destroyed, so libsndfile is done with the descriptor when out_ closes it and removes the
  // temporary file.
  ~Sink() {
    if (file_ != nullptr) sf_close(file_);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

 private:
  explicit Sink(tools::ReplacingFile out) : out_(std::move(out)) {}
  tools::ReplacingFile out_;
  std::string target_;
  OutFormat format_;
  int channels_ = 0;
  int bits_ = 0;  // of an integer format; 0 for float and Vorbis
  std::vector<int32_t> ints_;
  SNDFILE* file_ = nullptr;
};

// ---- Input

// Frames a header promised, from libsndfile's log of it: a WAV's data size
// over its block align ("data : 264600 (should be 49978)", "Block Align :
// 2"), an AIFF's COMM frame count ("Frames : 44100"); 0 if the log shows
// neither.
int64_t promisedFrames(SNDFILE* f) {
  // The numbers are taken from text, so this depends on the wording of libsndfile's log.
  // Zero-filling ends the text even if the command writes nothing.
  char log[8192] = {};
  sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
  const std::string_view text(log);
  auto valueAfter = [&](std::string_view key) -> int64_t {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return 0;
    int64_t v = 0;
    const char* p = text.data() + at + key.size();
    while (*p == ' ' || *p == ':') ++p;
    std::from_chars(p, text.data() + text.size(), v);
    return v;
  };
  // The leading line break ties the key to the start of a line, so the same word elsewhere in the
  // log does not match. An unreadable number leaves 0, which counts as not found.
  if (const int64_t frames = valueAfter("\n  Frames"); frames > 0) return frames;
  const int64_t bytes = valueAfter("\ndata");
  const int64_t align = valueAfter("Block Align");
  // With the numbers above, 264600 bytes over a block align of 2 promise 132300 frames, while the
  // 49978 bytes present hold 24989.
  return bytes > 0 && align > 0 ? bytes / align : 0;
}

// What RenderOne reads from, whether demo or file. The three fields are filled in before the
// source is handed out. frames is what the source expects to deliver; Read may end earlier, and
// the reader has to cope with that.
class Source {
 public:
  virtual ~Source() = default;
  // Up to `frames` frames, interleaved by the source's channels; 0 at the end.
  virtual Result<int64_t> Read(float* interleaved, int64_t frames) = 0;
  int channels = 0;
  int64_t frames = 0;
  int32_t rate = 0;
};

// Ends after exactly the rounded number of frames, although the generator itself could go on for
// ever.
class DemoSource : public Source {
 public:
  DemoSource(int32_t r, double seconds) : gen_(r) {
    channels = 1;
    rate = r;
    frames = std::llround(r * seconds);
  }
  Result<int64_t> Read(float* out, int64_t n) override {
    // Limits the last block to what is left. At the end n is 0, the generator does nothing, and 0
    // is returned as the base class asks.
    n = std::min(n, frames - done_);
    gen_.Next(out, static_cast<size_t>(n));
    done_ += n;
    return n;
  }

 private:
  DemoGenerator gen_;
  int64_t done_ = 0;
};

// Reads through libsndfile, which converts any sample format it knows to float. Objects come from
// Open alone, so Read can rely on an open file with at least one channel and one expected frame.
class FileSource : public Source {
 public:
  static Result<std::unique_ptr<FileSource>> Open(const std::string& path) {
    std::unique_ptr<FileSource> s(new FileSource());
    s->path_ = path;
    SF_INFO info{};
    s->file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (s->file_ == nullptr) return Fail(fmt::format("read {}: {}", Quote(path), sf_strerror(nullptr)));
    if (info.channels < 1 || info.samplerate < 1) return Fail(fmt::format("read {}: no audio", Quote(path)));
    if (info.frames <= 0) return Fail(fmt::format("read {}: the file holds no audio frames", Quote(path)));
    s->channels = info.channels;
    s->frames = info.frames;
    s->rate = info.samplerate;
    // Never less than the frames libsndfile found, so a log without a usable number cannot cause a
    // false report of a cut-short file in RenderOne.
    s->promised_ = std::max<int64_t>(promisedFrames(s->file_), info.frames);
    return s;
  }
  ~FileSource() override {
    if (file_ != nullptr) sf_close(file_);
  }
  Result<int64_t> Read(float* out, int64_t n) override {
    const sf_count_t got = sf_readf_float(file_, out, n);
    // Fewer frames than asked for are normal at the end of a file; they count as a failure only if
    // libsndfile has also recorded an error.
    if (got < n && sf_error(file_) != SF_ERR_NO_ERROR)
      return Fail(fmt::format("read {}: {}", Quote(path_), sf_strerror(file_)));
    return static_cast<int64_t>(got);
  }
  int64_t Promised() const { return promised_; }

 private:
  FileSource() = default;
  std::string path_;
  SNDFILE* file_ = nullptr;
  int64_t promised_ = 0;
};

// ---- Parameters

struct Param {
  vst3host::Parameter info;
  bool list = false;
  std::vector<std::string> steps;  // every value of a list parameter
  std::string lo, hi;              // texts of both ends, with the unit
};

std::string withUnit(const std::string& text, const std::string& units) {
  return units.empty() ? text : text + " " + units;
}

// Shows a value as the plug-in does. If the plug-in cannot give a text, the normalized number
// itself is shown, so reports and lists still have an entry.
std::string textOf(const vst3host::Instance& inst, const Param& p, double normalized) {
  auto t = inst.ParamStringByValue(p.info.id, normalized);
  return withUnit(t ? *t : norvan::FormatG(normalized), p.info.units);
}

// Asks for the parameters and their texts once, so the lookups and messages that follow need not
// query the plug-in again. One failure to list them fails the whole call; a missing text does not.
Result<std::vector<Param>> describe(const vst3host::Instance& inst) {
  auto params = inst.Parameters();
  if (!params) return Fail(params.error().Wrap("list parameters"));
  std::vector<Param> out;
  for (const auto& info : *params) {
    Param p{info, false, {}, {}, {}};
    p.list = (info.flags & kIsList) != 0 && info.stepCount >= 0;
    if (p.list) {
      p.steps = vst3host::StepTexts(inst, info);
    }
    // Read just inside each end: a plug-in may show the exact end with a
    // text of its own (a fresh Thrumbo shows Tune's 10 Hz as "0.6"), which is
    // not the value that anything beyond the end is clamped to.
    constexpr double inside = 1e-9;
    p.lo = textOf(inst, p, inside);
    p.hi = textOf(inst, p, 1 - inside);
    out.push_back(std::move(p));
  }
  return out;
}

// Matches the title or the short title in any case; the first match in the plug-in's order wins.
// The pointer leads into params, so that vector must outlive it and must not grow meanwhile.
Result<const Param*> findParameter(const std::vector<Param>& params, const std::string& name) {
  for (const auto& p : params)
    if (lower(p.info.title) == lower(name) || lower(p.info.shortTitle) == lower(name)) return &p;
  std::vector<std::string> known;
  for (const auto& p : params) known.push_back(p.info.title);
  return Fail(fmt::format("no parameter named {} (the plug-in has: {})", Quote(name), joined(known, ", ")));
}

// A list value's key: case and one trailing dot do not matter.
std::string choiceKey(std::string_view s) {
  // "Key Osc." and " key osc" both become "key osc". A second trailing dot would stay.
  std::string k = lower(trim(s));
  if (!k.empty() && k.back() == '.') k.pop_back();
  return k;
}

// The normalized value of a value text, through the plug-in's own parser,
// accepting list values in any case without their trailing dot and numbers
// with or without the parameter's unit. Warns when the value was clamped.
Result<double> resolve(const vst3host::Instance& inst, const Param& p, const std::string& text, Report& report) {
  const std::string& title = p.info.title;
  const std::string& units = p.info.units;
  // The text goes to the plug-in unchanged first, so its own reading wins over the looser attempts
  // below.
  auto direct = inst.ParamValueByString(p.info.id, text);
  if (p.list) {
    if (direct) return *direct;
    const std::string key = choiceKey(text);
    // A list of N + 1 values has a stepCount of N and spaces them evenly: index 2 with a stepCount
    // of 4 is 0.5. A list with a single value has a stepCount of 0 and would divide by zero, hence
    // the fixed 0.0.
    for (size_t i = 0; i < p.steps.size(); ++i)
      if (choiceKey(p.steps[i]) == key) return p.info.stepCount > 0 ? static_cast<double>(i) / p.info.stepCount : 0.0;
    return Fail(fmt::format("{}: {} is not one of {} ({})", title, Quote(text), joined(p.steps, ", "),
                            direct.error().Text()));
  }
  std::string bare(trim(text));
  std::optional<double> v;
  if (direct) v = *direct;
  // Tries the text the other way round: "55 Hz" becomes "55", and "55" becomes "55 Hz". In both
  // cases bare ends up without the unit, which the plain-value attempt below relies on.
  if (!v && !units.empty()) {
    std::string other;
    if (endsWithNoCase(bare, units)) {
      bare = std::string(trim(std::string_view(bare).substr(0, bare.size() - units.size())));
      other = bare;
    } else {
      other = bare + " " + units;
    }
    if (auto r = inst.ParamValueByString(p.info.id, other)) v = *r;
  }
  // Only for a plug-in that reports its parser as not implemented. One that has a parser and
  // refuses the text is taken at its word, so that a mistyped value is not read as a plain number.
  if (!v && vst3host::CallResult(direct.error()) == kNotImplemented) {
    // A plug-in without a text parser: the number as a plain value.
    if (auto plain = number(title, bare)) {
      v = inst.PlainToNormalized(p.info.id, *plain);
      report.notes.push_back(fmt::format("{}: the plug-in reads no texts; took {} as a plain value", title, bare));
    }
  }
  if (!v)
    return Fail(fmt::format("{}: {} is not a value from {} to {} ({})", title, Quote(text), p.lo, p.hi,
                            direct.error().Text()));
  // A plug-in may clamp without saying so, and a clamped value ends up at 0 or 1. The typed number
  // is therefore compared with the numbers in the texts of both ends, and if one of the three has
  // no number, no warning is given.
  if (*v <= 0 || *v >= 1) {
    const auto x = leadingNumber(text, units);
    const auto y0 = leadingNumber(p.lo, units);
    const auto y1 = leadingNumber(p.hi, units);
    if (x && y0 && y1) {
      // Sorted because a parameter may run downwards, with its larger number at normalized 0. The
      // slack forgives rounding: for a range of 0 to 20000 it is 0.00002.
      const double lo = std::min(*y0, *y1), hi = std::max(*y0, *y1);
      const double slack = 1e-9 * std::max({1.0, std::fabs(lo), std::fabs(hi)});
      if (*x < lo - slack || *x > hi + slack)
        report.warnings.push_back(fmt::format("warning: {}: {} is out of range ({} to {}); clamped to {}", title,
                                              Quote(text), p.lo, p.hi, *v <= 0 ? p.lo : p.hi));
    }
  }
  return *v;
}

// Creates and initializes the first class in the audio effect category. The module is handed out
// through keep, and the caller must hold it longer than the instance, whose code lives in it.
Result<vst3host::Instance> openEffect(const std::string& plugin, std::shared_ptr<vst3host::Module>* keep) {
  auto module = vst3host::Module::Load(vst3host::AbsolutePath(plugin));
  if (!module) return Fail(module.error().Wrap("load plug-in"));
  *keep = *module;
  auto factory = (*module)->GetFactory();
  if (!factory) return Fail(factory.error().Wrap("get factory"));
  auto classes = factory->Classes();
  if (!classes) return Fail(classes.error().Wrap("list classes"));
  for (const auto& c : *classes) {
    if (c.category != kVstAudioEffectClass) continue;
    auto inst = factory->CreateInstance(c.cid);
    if (!inst) return Fail(inst.error().Wrap("create instance"));
    if (auto r = inst->Initialize(); !r) return Fail(r.error().Wrap("initialize"));
    return std::move(*inst);
  }
  return Fail("the module offers no audio effect class");
}

// Compares device and inode, so links and different spellings of a path count as the same file. If
// either file does not exist the answer is no, which is the usual case for a new output.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

Result<Setting> ParseSetting(const std::string& arg) {
  auto nv = nameValue("--set", arg);
  if (!nv) return Fail(nv.error());
  return Setting{nv->first, nv->second};
}

// Works out a setting without applying it: the caller gets the id and the normalized value.
// Clamping warnings come after the "set" note in the same list, as the result has no separate
// place for them.
Result<ResolvedSetting> ResolveSetting(const vst3host::Instance& inst, const Setting& setting) {
  auto params = describe(inst);
  if (!params) return Fail(params.error());
  auto p = findParameter(*params, setting.name);
  if (!p) return Fail(p.error());
  Report report;
  auto v = resolve(inst, **p, setting.text, report);
  if (!v) return Fail(v.error());
  report.notes.push_back(fmt::format("set {} = {}", (*p)->info.title, textOf(inst, **p, *v)));
  report.notes.insert(report.notes.end(), report.warnings.begin(), report.warnings.end());
  return ResolvedSetting{(*p)->info.id, *v, std::move(report.notes)};
}

Result<std::string> ListParameters(const std::string& plugin) {
  // Declared before the instance, so that it is destroyed after it on every return path.
  std::shared_ptr<vst3host::Module> module;
  auto inst = openEffect(plugin, &module);
  if (!inst) return Fail(inst.error());
  auto params = describe(*inst);
  if (!params) return Fail(params.error());
  std::string out = fmt::format("{} parameters:\n", params->size());
  for (const Param& p : *params) {
    const std::string def = textOf(*inst, p, p.info.defaultNormalizedValue);
    const std::string name = p.info.units.empty() ? p.info.title : fmt::format("{} [{}]", p.info.title, p.info.units);
    // Lists are tested first because they usually have a positive stepCount as well and would
    // otherwise appear as a bare range of steps.
    if (p.list) {
      out += fmt::format("{}: one of {} values, default {}\n", name, p.steps.size(), def);
      for (const auto& s : p.steps) out += fmt::format("    {}\n", s);
    } else if (p.info.stepCount > 0) {
      out += fmt::format("{}: {} to {} in {} steps, default {}\n", name, p.lo, p.hi, p.info.stepCount, def);
    } else {
      out += fmt::format("{}: {} to {}, default {}\n", name, p.lo, p.hi, def);
    }
  }
  inst->Close();
  return out;
}

// Fixes all output names before anything is rendered, so a clash between two inputs stops the run
// with no file written. An empty input name in a job stands for the demo.
Result<std::vector<std::pair<std::string, std::string>>> PlanJobs(const Options& o) {
  std::error_code ec;
  const bool outIsDir = !o.output.empty() && fs::is_directory(o.output, ec);
  if (o.inputs.size() > 1 && !outIsDir)
    return Fail(o.output.empty() ? std::string("several inputs: name an existing directory with -o DIR")
                                 : fmt::format("several inputs: -o {} is not an existing directory", Quote(o.output)));
  std::string ext = o.format.empty() ? "wav" : o.format;
  auto named = [&](const std::string& input) {
    if (input.empty()) return "thrumbo-render." + ext;
    fs::path name = fs::path(input).filename();
    // The extension changes only when it means another format: with --format aiff, "take.aif"
    // keeps its name, while "take.flac" becomes "take.aiff".
    if (!o.format.empty() && extensionFormat(name.string()) != o.format) name.replace_extension(ext);
    return name.string();
  };
  std::vector<std::pair<std::string, std::string>> jobs;
  std::vector<std::string> inputs = o.inputs;
  if (inputs.empty()) inputs.push_back("");
  std::set<std::string> outputs;
  for (const std::string& in : inputs) {
    // Only a directory takes an input's own name: a lone input without -o
    // goes to the default name, never over a same-named file where the tool
    // runs.
    std::string out = outIsDir ? (fs::path(o.output) / named(in)).string() : o.output.empty() ? named("") : o.output;
    // "a/kick.wav" and "b/kick.wav" with the same directory both lead to one output, and the
    // second would replace the first. Normalizing makes "out/./kick.wav" and "out/kick.wav" equal.
    if (!outputs.insert(fs::path(out).lexically_normal().string()).second)
      return Fail(fmt::format("two inputs would both be written to {}", Quote(out)));
    jobs.emplace_back(in, out);
  }
  return jobs;
}

// Checks that need no plug-in come first, then the plug-in and its settings, then the output file,
// so a refused name or value leaves no temporary file. After that the loop reads, processes and
// writes one block at a time. Any early return drops the Sink and with it the unfinished output.
Result<Report> RenderOne(const Options& options, const std::string& input, const std::string& output,
                         const Progress& progress) {
  Report report;
  report.path = output;
  if (!input.empty() && sameFile(input, output))
    return Fail(fmt::format("{}: the output is the input file; choose another -o", Quote(output)));
  // The finished file is renamed over the target, which would replace a
  // device or a pipe (-o /dev/null) with a plain file.
  if (struct stat st {}; ::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fail(fmt::format("write {}: not a regular file", Quote(output)));
  auto format = chooseFormat(options, output);
  if (!format) return Fail(format.error());

  std::unique_ptr<Source> source;
  // Does not own the file: source does, and moving the pointer leaves the object where it is. It
  // stays null for the demo and so also tells the two apart below.
  FileSource* file = nullptr;
  if (input.empty()) {
    source = std::make_unique<DemoSource>(options.sampleRate.value_or(kDefaultRate),
                                          options.seconds.value_or(kDefaultSeconds));
    report.notes.push_back(fmt::format("input: the demo bass line and kick, {} s at {} Hz",
                                       norvan::FormatG(options.seconds.value_or(kDefaultSeconds)), source->rate));
  } else {
    auto f = FileSource::Open(input);
    if (!f) return Fail(f.error());
    file = f->get();
    source = std::move(*f);
  }
  // The source channels that are rendered.
  std::vector<int> picked;
  if (options.channels) {
    for (int32_t c : {options.channels->first, options.channels->second}) {
      if (c > source->channels)
        return Fail(fmt::format("--channels: {} has {} channel{}, no channel {}", Quote(input), source->channels,
                                source->channels == 1 ? "" : "s", c));
      // From here on channels count from 0. The same channel may be picked twice.
      picked.push_back(c - 1);
    }
  } else if (source->channels > 2) {
    return Fail(fmt::format("{} has {} channels; pick the two to render with --channels A,B (1 to {})", Quote(input),
                            source->channels, source->channels));
  } else {
    for (int c = 0; c < source->channels; ++c) picked.push_back(c);
  }

  std::shared_ptr<vst3host::Module> module;
  auto inst = openEffect(options.plugin, &module);
  if (!inst) return Fail(inst.error());
  report.plugin = module->Path();

  auto ins = inst->AudioChannels(kInput);
  if (!ins) return Fail(ins.error());
  auto outs = inst->AudioChannels(kOutput);
  if (!outs) return Fail(outs.error());
  const std::vector<int32_t> inChannels = std::move(*ins), outChannels = std::move(*outs);
  if (outChannels.empty() || outChannels[0] < 1) return Fail("the plug-in has no audio output bus");
  const int32_t mainIn = inChannels.empty() ? 0 : inChannels[0];
  // The demo is left out because it is mono by design and its note already says what is played.
  if (file != nullptr && picked.size() == 1 && mainIn > 1)
    report.warnings.push_back(fmt::format("{} is mono: each of the plug-in's {} input channels gets it", input, mainIn));
  if (file != nullptr && picked.size() > static_cast<size_t>(mainIn) && mainIn > 0)
    report.warnings.push_back(fmt::format("the plug-in takes {} input channel{}: only the first of {} is rendered",
                                          mainIn, mainIn == 1 ? "" : "s", input));

  auto params = describe(*inst);
  if (!params) return Fail(params.error());
  // Settings go in through the controller and again as automation at the
  // first sample, so a plug-in with a separate processor hears them too.
  std::vector<std::pair<ParamID, double>> initial;
  for (const Setting& s : options.sets) {
    auto p = findParameter(*params, s.name);
    if (!p) return Fail(p.error());
    auto v = resolve(*inst, **p, s.text, report);
    if (!v) return Fail(v.error());
    // Settings are applied before the tail is asked for and before processing starts, in the order
    // given on the command line.
    inst->SetParamNormalized((*p)->info.id, *v);
    initial.emplace_back((*p)->info.id, *v);
    report.notes.push_back(fmt::format("set {} = {}", (*p)->info.title, textOf(*inst, **p, *v)));
  }
  struct Ramping {
    ParamID id;
    double from, to;
  };
  std::vector<Ramping> ramps;
  for (const Ramp& r : options.ramps) {
    auto p = findParameter(*params, r.name);
    if (!p) return Fail(p.error());
    // Compared by id, which also catches one parameter named once by its title and once by its
    // short title.
    for (const Ramping& other : ramps)
      if (other.id == (*p)->info.id) return Fail(fmt::format("--ramp: {} is ramped twice", (*p)->info.title));
    auto a = resolve(*inst, **p, r.from, report);
    if (!a) return Fail(a.error());
    auto b = resolve(*inst, **p, r.to, report);
    if (!b) return Fail(b.error());
    ramps.push_back({(*p)->info.id, *a, *b});
    report.notes.push_back(fmt::format("ramp {} from {} to {}, a point every {} frames", (*p)->info.title,
                                       textOf(*inst, **p, *a), textOf(*inst, **p, *b), options.rampStep));
  }

  const int32_t rate = source->rate;
  int64_t tailFrames = 0;
  if (options.tail) {
    // 0.5 s at 48000 Hz is 24000 frames. Without --tail the plug-in's own figure is used, except
    // that an infinite tail is rendered as none, since the loop would never end.
    tailFrames = std::llround(*options.tail * rate);
  } else if (const uint32_t t = inst->TailSamples(); t != kInfiniteTail) {
    tailFrames = t;
  }
  const int32_t block = options.blockSize;
  if (auto r = inst->Start(rate, block); !r) return Fail(r.error().Wrap("start processing"));
  const int outCh = outChannels[0];
  auto sink = Sink::Open(output, *format, outCh, rate);
  if (!sink) return Fail(sink.error());

  vst3host::AudioBlock audio(inChannels, outChannels, block);
  std::vector<float> inBuf(static_cast<size_t>(block) * static_cast<size_t>(source->channels));
  std::vector<float> outBuf(static_cast<size_t>(block) * static_cast<size_t>(outCh));
  std::vector<float> lane(static_cast<size_t>(block));
  LevelMeter inMeter, outMeter;
  // The input may turn out shorter than its header said; the tail follows
  // wherever it ends.
  int64_t inFrames = source->frames;
  // The ramp reaches its end value on the last expected input frame and not one step later. Using
  // 1.0 for an input of a single frame avoids dividing by zero.
  const int64_t rampEnd = source->frames - 1;
  const double last = rampEnd > 0 ? static_cast<double>(rampEnd) : 1.0;
  int64_t pos = 0;
  bool inputDone = false;
  // Input first, then silence for the tail. With a block of 512, 1000 input frames and a tail of
  // 100, the calls take 512, 488 and 100 frames: the last input block stays short and the tail
  // starts a call of its own. The loop ends when nothing is left to process.
  while (true) {
    int64_t got = 0;
    const int64_t want = inputDone ? 0 : std::min<int64_t>(block, inFrames - pos);
    if (want <= 0) inputDone = true;
    if (want > 0) {
      auto r = source->Read(inBuf.data(), want);
      if (!r) return Fail(r.error());
      got = *r;
    }
    // The source ended early, so the real length replaces the expected one. total is computed
    // after this, which lets the tail start right behind the last frame that was there.
    if (!inputDone && got < want) {
      inputDone = true;
      inFrames = pos + got;
    }
    const int64_t total = inFrames + tailFrames;
    const auto n = static_cast<int32_t>(got > 0 ? got : std::min<int64_t>(block, total - pos));
    if (n <= 0) break;
    for (size_t b = 0; b < inChannels.size(); ++b)
      for (int32_t c = 0; c < inChannels[b]; ++c) {
        float* dst = audio.In(static_cast<int>(b), c);
        // The modulo repeats the picked channels over a wider bus: with one picked channel both
        // sides of a stereo bus get it, and with two a third channel gets the first again. All
        // input buses are fed this way, not just the main one.
        const int src = picked[static_cast<size_t>(c) % picked.size()];
        for (int32_t i = 0; i < n; ++i)
          dst[i] = i < got ? inBuf[static_cast<size_t>(i) * static_cast<size_t>(source->channels) + src] : 0.0f;
      }
    // The input level covers the picked channels as read, before processing, even those a narrower
    // plug-in does not take. Tail silence is left out, since only got frames are added.
    for (const int src : picked) {
      for (int64_t i = 0; i < got; ++i) lane[static_cast<size_t>(i)] = inBuf[static_cast<size_t>(i * source->channels + src)];
      inMeter.Add(lane.data(), static_cast<size_t>(got));
    }
    // Offsets count from the start of a block, so points left from the block before would be
    // played again.
    audio.InputChanges().Clear();
    if (pos == 0)
      for (auto [id, v] : initial) audio.InputChanges().Add(id, 0, v);
    for (const Ramping& r : ramps) {
      for (int32_t i = 0; i < static_cast<int32_t>(got); ++i) {
        const int64_t frame = pos + i;
        // The step is counted in frames of the whole input, so the points do not depend on the
        // block size. With 101 frames and a step of 32 they fall on 0, 32, 64, 96 and, through the
        // second test, 100, giving x = 0, 0.32, 0.64, 0.96 and 1.
        if (frame % options.rampStep != 0 && frame != rampEnd) continue;
        const double x = std::min(1.0, static_cast<double>(frame) / last);
        audio.InputChanges().Add(r.id, i, r.from + (r.to - r.from) * x);
      }
    }
    ProcessData& d = audio.Data(n);
    d.processMode = kOffline;
    ProcessContext& pc = audio.Context();
    // Reset for each block, so nothing the last call left in it is carried along. The tempo of 120
    // matches the demo's beat, and the position goes on through the tail.
    pc = ProcessContext{};
    pc.state = kPlaying | kTempoValid | kContTimeValid;
    pc.sampleRate = rate;
    pc.tempo = 120;
    pc.projectTimeSamples = pos;
    pc.continousTimeSamples = pos;
    d.processContext = &pc;
    if (const tresult r = inst->Process(d); r != kResultOk)
      return Fail(vst3host::CallError("process", r).Wrap(fmt::format("at frame {}", pos)));
    // Only the first output bus is measured and written; its channels are interleaved for the
    // Sink. The output level includes the tail.
    for (int c = 0; c < outCh; ++c) {
      const float* src = audio.Out(0, c);
      outMeter.Add(src, static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) outBuf[static_cast<size_t>(i) * static_cast<size_t>(outCh) + static_cast<size_t>(c)] = src[i];
    }
    if (auto w = (*sink)->Write(outBuf.data(), n); !w) return Fail(w.error());
    // Looked at once per block, so an interruption takes effect after the current block. Returning
    // here destroys the Sink without Commit, which is what makes the message true.
    if (options.interrupted != nullptr && *options.interrupted != 0)
      return Fail(fmt::format("{}: interrupted; nothing written", Quote(output)));
    pos += n;
    if (progress) progress(pos, total, rate);
  }
  // The plug-in is closed before the file is committed, so the output takes its name only after
  // processing has ended completely.
  inst->Close();
  if (auto c = (*sink)->Commit(); !c) return Fail(c.error());

  if (file != nullptr && inFrames < file->Promised())
    report.warnings.push_back(fmt::format("warning: {} is cut short: its header promises {} frames, {} are there; "
                                          "rendered those",
                                          input, file->Promised(), inFrames));
  report.sampleRate = rate;
  report.frames = inFrames;
  report.tailFrames = tailFrames;
  report.input = inMeter.Get();
  report.output = outMeter.Get();
  return report;
}

// ---- Whole files

Result<Audio> ReadWav(const std::string& path, double* sampleRate) {
  auto f = FileSource::Open(path);
  if (!f) return Fail(f.error());
  const auto ch = static_cast<size_t>((*f)->channels);
  std::vector<float> interleaved(static_cast<size_t>((*f)->frames) * ch);
  auto got = (*f)->Read(interleaved.data(), (*f)->frames);
  if (!got) return Fail(got.error());
  // Sized by the frames actually read, so a file shorter than expected gives shorter channels and
  // no invented silence at the end.
  Audio out(ch, std::vector<float>(static_cast<size_t>(*got)));
  for (size_t i = 0; i < static_cast<size_t>(*got); ++i)
    for (size_t c = 0; c < ch; ++c) out[c][i] = interleaved[i * ch + c];
  *sampleRate = (*f)->rate;
  return out;
}

Result<> WriteWav(const std::string& path, const Audio& audio, double sampleRate) {
  if (audio.empty()) return Fail(fmt::format("write {}: no channels", Quote(path)));
  auto sink = Sink::Open(path, OutFormat{SF_FORMAT_WAV | SF_FORMAT_FLOAT, true}, static_cast<int>(audio.size()),
                         static_cast<int>(std::lround(sampleRate)));
  if (!sink) return Fail(sink.error());
  // The first channel sets the length. The others must hold at least as many samples, because the
  // loop below reads that many from each of them.
  const size_t frames = audio[0].size();
  std::vector<float> interleaved(frames * audio.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < audio.size(); ++c) interleaved[i * audio.size() + c] = audio[c][i];
  if (auto w = (*sink)->Write(interleaved.data(), static_cast<int64_t>(frames)); !w) return Fail(w.error());
  return (*sink)->Commit();
}

}  // namespace render
