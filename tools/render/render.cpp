#include "tools/render/render.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <fmt/format.h>

#include "pkg/base/textfmt.h"
#include "tools/vst3-host/module.h"

namespace render {

using norvan::Error;
using norvan::Fail;

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

Result<double> number(std::string_view flag, std::string_view text) {
  double v = 0;
  const std::string t(trim(text));
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || p != t.data() + t.size() || !std::isfinite(v))
    return Fail(fmt::format("{}: invalid number {}", flag, norvan::Quote(text)));
  return v;
}

Result<std::pair<std::string, std::string>> nameValue(std::string_view flag, std::string_view arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos || trim(arg.substr(0, eq)).empty())
    return Fail(fmt::format("{}: want NAME=VALUE, got {}", flag, norvan::Quote(arg)));
  return std::pair{std::string(trim(arg.substr(0, eq))), std::string(trim(arg.substr(eq + 1)))};
}

}  // namespace

std::string Usage() {
  return "usage: thrumbo-render [options] [input.wav]\n"
         "  --plugin PATH      VST3 bundle to load (default: Thrumbo)\n"
         "  --set NAME=TEXT    set a parameter from its value text, e.g. --set \"Tune=55 Hz\"\n"
         "  --ramp NAME=A..B   ramp a parameter from text A to text B over the file\n"
         "  --ramp-step N      frames between ramp points (default 32)\n"
         "  -o FILE            output WAV (default thrumbo-render.wav)\n"
         "  --rate HZ          sample rate of the demo signal (default 48000)\n"
         "  --seconds S        length of the demo signal (default 4)\n"
         "  --block N          frames per process call (default 512)\n"
         "Without an input file a demo bass line with a kick is rendered.\n";
}

Result<Options> ParseArgs(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return Fail(fmt::format("{}: missing value", a));
      return args[++i];
    };
    if (a == "-h" || a == "--help") return Fail(Usage());
    if (a == "--plugin") {
      auto v = value();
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
      auto nv = nameValue(a, *v);
      if (!nv) return Fail(nv.error());
      const size_t dots = nv->second.find("..");
      if (dots == std::string::npos) return Fail(fmt::format("--ramp: want NAME=FROM..TO, got {}", norvan::Quote(*v)));
      o.ramp = Ramp{nv->first, std::string(trim(std::string_view(nv->second).substr(0, dots))),
                    std::string(trim(std::string_view(nv->second).substr(dots + 2)))};
    } else if (a == "--ramp-step" || a == "--block") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto n = number(a, *v);
      if (!n) return Fail(n.error());
      if (*n < 1 || *n > 1 << 20 || *n != std::floor(*n)) return Fail(fmt::format("{}: want a positive whole number", a));
      (a == "--block" ? o.blockSize : o.rampStep) = static_cast<int32_t>(*n);
    } else if (a == "--rate" || a == "--seconds") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto n = number(a, *v);
      if (!n) return Fail(n.error());
      if (a == "--rate" && (*n < 8000 || *n > 384000)) return Fail("--rate: want 8000 to 384000");
      if (a == "--seconds" && (*n <= 0 || *n > 3600)) return Fail("--seconds: want more than 0, at most 3600");
      (a == "--rate" ? o.sampleRate : o.seconds) = *n;
    } else if (a == "-o" || a == "--output") {
      auto v = value();
      if (!v) return Fail(v.error());
      o.output = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(fmt::format("unknown option {}", norvan::Quote(a)));
    } else {
      if (!o.input.empty()) return Fail("only one input file");
      o.input = a;
    }
  }
  return o;
}

Audio DemoSignal(double rate, double seconds) {
  const auto frames = static_cast<size_t>(std::llround(rate * seconds));
  Audio out(2, std::vector<float>(frames));
  constexpr double beat = 0.5;  // 120 BPM
  constexpr double pi2 = 2 * std::numbers::pi;
  // Eighth notes in hertz: A1 A1 C2 A1 G1 G1 E1 G1.
  constexpr double line[8] = {55.0, 55.0, 65.41, 55.0, 49.0, 49.0, 41.2, 49.0};
  double kickPhase = 0;
  double bassPhase = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Kick: a sine swept from 150 Hz down to 45 Hz with a short decay.
    const double kt = std::fmod(t, beat);
    if (kt * rate < 1) kickPhase = 0;
    kickPhase += pi2 * (45 + 105 * std::exp(-kt / 0.04)) / rate;
    const double kick = 0.6 * std::sin(kickPhase) * std::exp(-kt / 0.25);
    // Bass: a band-limited saw, its note changing every eighth.
    const double et = std::fmod(t, beat / 2);
    const double f = line[static_cast<size_t>(t / (beat / 2)) % 8];
    bassPhase = std::fmod(bassPhase + pi2 * f / rate, pi2);
    double saw = 0;
    for (int h = 1; h <= 8; ++h) saw += std::sin(h * bassPhase) / h;
    const double env = std::min(1.0, et / 0.005) * std::exp(-et / 0.3);
    const double bass = 0.25 * saw * env;
    const auto s = static_cast<float>(std::clamp(kick + bass, -1.0, 1.0));
    out[0][i] = s;
    out[1][i] = s;
  }
  return out;
}

Levels Measure(const Audio& audio) {
  Levels l;
  double sum = 0;
  size_t n = 0;
  for (const auto& ch : audio) {
    for (float s : ch) {
      const double a = std::fabs(static_cast<double>(s));
      l.peak = std::max(l.peak, a);
      sum += a * a;
    }
    n += ch.size();
  }
  l.rms = n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0;
  return l;
}

std::string FindThrumbo(const std::string& exeDir) {
  std::vector<std::string> candidates;
  if (!exeDir.empty()) candidates.push_back(exeDir + "/../../plugins/bass/thrumbo/vst3/Thrumbo.vst3");
#ifdef THRUMBO_BUNDLE_DIR
  candidates.push_back(THRUMBO_BUNDLE_DIR);
#endif
  if (const char* home = std::getenv("HOME")) candidates.push_back(std::string(home) + "/.vst3/Thrumbo.vst3");
  for (const std::string& c : candidates)
    if (exists(c)) return c;
  return {};
}

Result<Audio> ReadWav(const std::string& path, double* sampleRate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return Fail(fmt::format("read {}: {}", norvan::Quote(path), sf_strerror(nullptr)));
  if (info.channels < 1 || info.frames < 0) {
    sf_close(f);
    return Fail(fmt::format("read {}: no audio", norvan::Quote(path)));
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
  sf_close(f);
  Audio out(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < info.channels; ++c)
      out[static_cast<size_t>(c)][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * info.channels + c)];
  *sampleRate = info.samplerate;
  return out;
}

Result<> WriteWav(const std::string& path, const Audio& audio, double sampleRate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(sampleRate));
  info.channels = static_cast<int>(audio.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (info.channels < 1) return Fail(fmt::format("write {}: the plug-in has no output channels", norvan::Quote(path)));
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return Fail(fmt::format("write {}: {}", norvan::Quote(path), sf_strerror(nullptr)));
  const size_t frames = audio[0].size();
  std::vector<float> interleaved(frames * audio.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < audio.size(); ++c) interleaved[i * audio.size() + c] = audio[c][i];
  const sf_count_t put = sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
  const int closed = sf_close(f);
  if (put != static_cast<sf_count_t>(frames) || closed != 0)
    return Fail(fmt::format("write {}: short write", norvan::Quote(path)));
  return {};
}

namespace {

struct Named {
  ParamID id;
  std::string title;
  std::string units;
};

Result<Named> findParameter(const std::vector<vst3host::Parameter>& params, const std::string& name) {
  for (const auto& p : params)
    if (lower(p.title) == lower(name) || lower(p.shortTitle) == lower(name)) return Named{p.id, p.title, p.units};
  std::string known;
  for (const auto& p : params) known += (known.empty() ? "" : ", ") + p.title;
  return Fail(fmt::format("no parameter named {} (the plug-in has: {})", norvan::Quote(name), known));
}

// The normalized value for a value text, through the plug-in's own parser.
// A plug-in without one gets the text read as a plain number.
Result<double> normalizedFromText(const vst3host::Instance& inst, const Named& p, const std::string& text,
                                  Report& report) {
  auto v = inst.ParamValueByString(p.id, text);
  if (v) return *v;
  auto plain = number(p.title, text);
  if (!plain) return Fail(fmt::format("{}: the plug-in does not read the text {} ({})", p.title, norvan::Quote(text), v.error().Text()));
  report.notes.push_back(fmt::format("{}: the plug-in could not parse {}; used it as a plain value", p.title, norvan::Quote(text)));
  return inst.PlainToNormalized(p.id, *plain);
}

std::string shown(const vst3host::Instance& inst, const Named& p, double normalized) {
  auto t = inst.ParamStringByValue(p.id, normalized);
  std::string s = t ? *t : norvan::FormatG(normalized);
  if (!p.units.empty()) s += " " + p.units;
  return s;
}

}  // namespace

Result<Audio> Process(const Options& options, const Audio& input, double sampleRate, Report& report) {
  const std::string path = options.plugin;
  auto module = vst3host::Module::Load(path);
  if (!module) return Fail(module.error().Wrap("load plug-in"));
  report.plugin = (*module)->Path();
  auto factory = (*module)->GetFactory();
  if (!factory) return Fail(factory.error().Wrap("get factory"));
  auto classes = factory->Classes();
  if (!classes) return Fail(classes.error().Wrap("list classes"));
  const vst3host::ClassInfo* effect = nullptr;
  for (const auto& c : *classes)
    if (c.category == "Audio Module Class") {
      effect = &c;
      break;
    }
  if (effect == nullptr) return Fail("the module offers no audio effect class");
  auto inst = factory->CreateInstance(effect->cid);
  if (!inst) return Fail(inst.error().Wrap("create instance"));
  if (auto r = inst->Initialize(); !r) return Fail(r.error().Wrap("initialize"));

  const auto inBuses = inst->Buses(kAudio, kInput);
  const auto outBuses = inst->Buses(kAudio, kOutput);
  if (outBuses.empty()) return Fail("the plug-in has no audio output bus");
  std::vector<int32_t> inChannels, outChannels;
  for (const auto& b : inBuses) inChannels.push_back(b.channelCount);
  for (const auto& b : outBuses) outChannels.push_back(b.channelCount);

  auto params = inst->Parameters();
  if (!params) return Fail(params.error().Wrap("list parameters"));

  // Settings go in through the controller and again as automation at the
  // first sample, so a plug-in with a separate processor hears them too.
  std::vector<std::pair<ParamID, double>> initial;
  for (const Setting& s : options.sets) {
    auto p = findParameter(*params, s.name);
    if (!p) return Fail(p.error());
    auto v = normalizedFromText(*inst, *p, s.text, report);
    if (!v) return Fail(v.error());
    inst->SetParamNormalized(p->id, *v);
    initial.emplace_back(p->id, *v);
    report.notes.push_back(fmt::format("set {} = {}", p->title, shown(*inst, *p, *v)));
  }
  std::optional<Named> rampParam;
  double rampFrom = 0, rampTo = 0;
  if (options.ramp) {
    auto p = findParameter(*params, options.ramp->name);
    if (!p) return Fail(p.error());
    auto a = normalizedFromText(*inst, *p, options.ramp->from, report);
    if (!a) return Fail(a.error());
    auto b = normalizedFromText(*inst, *p, options.ramp->to, report);
    if (!b) return Fail(b.error());
    rampParam = *p;
    rampFrom = *a;
    rampTo = *b;
    report.notes.push_back(fmt::format("ramp {} from {} to {}, a point every {} frames", p->title,
                                       shown(*inst, *p, *a), shown(*inst, *p, *b), options.rampStep));
  }

  const int32_t block = options.blockSize;
  if (auto r = inst->Start(sampleRate, block); !r) return Fail(r.error().Wrap("start processing"));
  vst3host::AudioBlock audio(inChannels, outChannels, block);
  const int64_t frames = input.empty() ? 0 : static_cast<int64_t>(input[0].size());
  Audio out(static_cast<size_t>(outChannels[0]), std::vector<float>(static_cast<size_t>(frames)));
  const double last = frames > 1 ? static_cast<double>(frames - 1) : 1.0;
  for (int64_t pos = 0; pos < frames; pos += block) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(block, frames - pos));
    for (size_t b = 0; b < inChannels.size(); ++b)
      for (int32_t c = 0; c < inChannels[b]; ++c) {
        const auto& src = input[static_cast<size_t>(c) % input.size()];
        std::copy_n(src.begin() + pos, n, audio.In(static_cast<int>(b), c));
      }
    audio.InputChanges().Clear();
    if (pos == 0)
      for (auto [id, v] : initial) audio.InputChanges().Add(id, 0, v);
    if (rampParam) {
      for (int32_t i = 0; i < n; ++i) {
        if ((pos + i) % options.rampStep != 0 && pos + i != frames - 1) continue;
        const double x = static_cast<double>(pos + i) / last;
        audio.InputChanges().Add(rampParam->id, i, rampFrom + (rampTo - rampFrom) * x);
      }
    }
    ProcessData& d = audio.Data(n);
    d.processMode = kOffline;
    ProcessContext& pc = audio.Context();
    pc = ProcessContext{};
    pc.state = kPlaying | kTempoValid | kContTimeValid;
    pc.sampleRate = sampleRate;
    pc.tempo = 120;
    pc.projectTimeSamples = pos;
    pc.continousTimeSamples = pos;
    d.processContext = &pc;
    if (const tresult r = inst->Process(d); r != kResultOk)
      return Fail(vst3host::CallError("process", r).Wrap(fmt::format("at frame {}", pos)));
    for (int32_t c = 0; c < outChannels[0]; ++c)
      std::copy_n(audio.Out(0, c), n, out[static_cast<size_t>(c)].begin() + pos);
  }
  inst->Close();
  return out;
}

Result<Report> Run(const Options& options) {
  Report report;
  Audio input;
  double rate = options.sampleRate;
  if (options.input.empty()) {
    input = DemoSignal(rate, options.seconds);
    report.notes.push_back(fmt::format("input: the demo bass line and kick, {} s at {} Hz", norvan::FormatG(options.seconds),
                                       norvan::FormatG(rate)));
  } else {
    auto in = ReadWav(options.input, &rate);
    if (!in) return Fail(in.error());
    input = std::move(*in);
    if (!(rate > 0)) return Fail(fmt::format("read {}: no sample rate", norvan::Quote(options.input)));
  }
  auto out = Process(options, input, rate, report);
  if (!out) return Fail(out.error());
  if (auto w = WriteWav(options.output, *out, rate); !w) return Fail(w.error());
  report.sampleRate = rate;
  report.frames = input.empty() ? 0 : static_cast<int64_t>(input[0].size());
  report.input = Measure(input);
  report.output = Measure(*out);
  return report;
}

Result<Setting> ParseSetting(const std::string& arg) {
  auto nv = nameValue("--set", arg);
  if (!nv) return Fail(nv.error());
  return Setting{nv->first, nv->second};
}

Result<ResolvedSetting> ResolveSetting(const vst3host::Instance& inst, const Setting& setting) {
  auto params = inst.Parameters();
  if (!params) return Fail(params.error().Wrap("list parameters"));
  auto p = findParameter(*params, setting.name);
  if (!p) return Fail(p.error());
  Report report;
  auto v = normalizedFromText(inst, *p, setting.text, report);
  if (!v) return Fail(v.error());
  report.notes.push_back(fmt::format("set {} = {}", p->title, shown(inst, *p, *v)));
  return ResolvedSetting{p->id, *v, std::move(report.notes)};
}

}  // namespace render
