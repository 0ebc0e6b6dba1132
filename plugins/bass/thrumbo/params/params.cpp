/*
 * Builds the parameter table and converts Tune and Release values to text, and Release text back
 * to a value. Release formatting and parsing are inverse formulas around one envelope coefficient,
 * and both pass the rate through the same fallback. The registry's callbacks fetch the edited flag
 * and the rate at each call, so a text follows the instance's current state.
 */
#include "plugins/bass/thrumbo/params/params.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "pkg/base/fpenv.h"
#include "pkg/base/textfmt.h"

namespace thrumbo {

namespace param = norvan::param;

namespace {

// 1000 · log10 2, to the digits the engine's release uses: the release time
// in milliseconds is the time the envelope takes to fall to half.
constexpr double kHalvingMs = 301.03;
// ln 10, to turn the base-10 exponent of the release coefficient into e^x.
constexpr double kLn10 = 2.302585092994046;
static_assert(kLn10 == std::numbers::ln10);

// NaN fails the first comparison, so isfinite only has to stop infinity.
double effectiveRate(double rate) { return (rate > 0 && std::isfinite(rate)) ? rate : defaultRate; }

double sourceRate(const ThrumboTextSource& s) { return s.rate ? s.rate() : 0; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string formatTune(double plain, bool tuneEdited) {
  // The comparison is exact: 10.004 fails it and prints as "10" even while the flag is clear.
  if (plain == 10 && !tuneEdited) return "0.6";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", plain);
  return buf;
}

std::string formatRelease(double plain, double rate) {
  double r = effectiveRate(rate);
  double p = static_cast<float>(plain);
  // Rounded to single precision before the logarithm, which shows in long times: at plain 1 and
  // 44100 Hz the text is 1570, where the unrounded coefficient would give 1572.
  double c = static_cast<float>(1 - std::pow(10.0, -2 - 3 * p));
  double ms = -kHalvingMs / (r * std::log10(c));
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.0f", norvan::RoundHalfEven(ms));
  return buf;
}

norvan::Result<double> parseRelease(std::string_view text, double rate) {
  std::string s(text);
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  std::string_view v = s;
  // The suffix goes before the blanks are trimmed, so "50 ms" passes but "50ms " keeps its letters
  // and fails as a number.
  if (v.size() >= 2 && v.ends_with("ms")) v.remove_suffix(2);
  while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
  auto ms = param::ParseNumber(v);
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!ms || !(*ms > 0) || std::isinf(*ms))
    return norvan::Fail("Thrumbo: invalid release time " + norvan::Quote(text));
  double r = effectiveRate(rate);
  // Solves formatRelease for the control; expm1 keeps the digits of 1 - c when c is close to 1.
  // For 50 ms at 44100 Hz, 1 - c is about 3.143e-4 and the result about 0.501.
  return (-2 - std::log10(-std::expm1(-kHalvingMs / (r * *ms) * kLn10))) / 3;
}

std::unique_ptr<param::Registry> newThrumboParameters(ThrumboTextSource source) {
  // The callbacks are copied, but whatever they refer to must outlive the registry.
  auto tuneText = [source](double plain) {
    return formatTune(plain, source.tuneEdited ? source.tuneEdited() : false);
  };
  auto releaseText = [source](double plain) { return formatRelease(plain, sourceRate(source)); };
  auto releaseParse = [source](std::string_view text) { return parseRelease(text, sourceRate(source)); };

  // The table below is fixed, so the builders' own checks are skipped (Build);
  // a registry that refuses it is a programming fault, thrown.
  auto type = param::Choice(typeID, "Type",
                            {{0, "Distort", {}}, {1, "Divide", {}}, {2, "Invert", {}}, {3, "Key Osc.", {}}})
                  .Build();
  auto level = param::New(levelID, "Level").Range(0, 100).Default(30).Unit("%").Build();
  auto tune = param::FrequencyParameter(tuneID, "Tune", tuneMinimum, tuneMaximum, 10)
                  .Formatter(tuneText, param::FrequencyParser)
                  .Build();
  auto dry = param::New(dryID, "Dry Mix").Range(0, 100).Default(10).Unit("%").Build();
  // The range stops just short of 0 dB.
  auto thresh = param::New(thresholdID, "Thresh").Range(-60, -1e-10).Default(-24).Unit("dB").Build();
  auto release =
      param::New(releaseID, "Release").Range(0, 1).Default(0.65).Unit("ms").Formatter(releaseText, releaseParse).Build();
  auto order = param::New(orderID, "Order").Range(0, 64).Default(0).Steps(64).Build();

  auto reg = param::NewRegistry();
  if (auto added = reg->Add({type, level, tune, dry, thresh, release, order}); !added)
    throw std::logic_error(added.error().Text());
  return reg;
}

}  // namespace thrumbo
