/*
 * Defines plug-in parameters: how they are built and checked, converted between plain and
 * normalized values, shown and read as text, and looked up by ID. The stored value is normalized;
 * plain values are converted on the way in and out. A builder collects settings and problems in
 * any order, and TryBuild judges them together. The registry then shares ownership of the finished
 * parameters and guards its tables with a reader-writer lock.
 */
#include "pkg/framework/param/param.h"

#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pkg/base/textfmt.h"

namespace norvan::param {

const Error ErrInvalidNumber = Error::Sentinel("invalid number");
const Error ErrInvalidStepCount = Error::Sentinel("invalid step count");
const Error ErrMissingName = Error::Sentinel("parameter name must not be empty");
const Error ErrInvalidRange = Error::Sentinel("parameter max must be greater than min");
const Error ErrNoOptions = Error::Sentinel("choice parameter requires at least one option");
const Error ErrUnknownOption = Error::Sentinel("unknown option");
const Error ErrDuplicateID = Error::Sentinel("parameter ID already registered");

namespace {

// The gap between 1 and the next double. A logarithmic factor no larger than this is treated as
// linear in both directions, because its curve could not be told from a straight line.
constexpr double kEpsilon = 2.220446049250313e-16;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only and ignores the locale, so other bytes must match exactly in
// case-blind comparisons.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The format must take exactly one double. Text that does not fit the buffer is formatted again
// into a string of the size snprintf reported, plus one for the terminator, which is cut off
// afterwards.
std::string printf1(const char* format, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, format, v);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');  // huge magnitudes in %f
  std::snprintf(out.data(), out.size(), format, v);
  out.resize(static_cast<size_t>(n));
  return out;
}

Error parseError(std::string_view text) { return ErrInvalidNumber.Wrap("parse " + Quote(text)); }

}  // namespace

// Accepts only a text that is a finite number from end to end, with an optional sign; spaces and
// trailing letters are errors, so callers trim first if they want to allow spaces.
Result<double> ParseNumber(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  // from_chars does not accept a leading '+', so the sign is taken off here and put back at the
  // end.
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // from_chars takes its own '-' and a "nan(…)" payload; neither is a number text here.
  if (rest.empty() || rest.front() == '+' || rest.front() == '-' || rest.find('(') != std::string_view::npos)
    return Fail(parseError(text));
  double v = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v, std::chars_format::general);
  // Tested before the range error, so that "1e999x" fails as malformed text.
  if (end != rest.data() + rest.size()) return Fail(parseError(text));
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero (or a subnormal); overflow is an error.
    std::string copy(rest);
    errno = 0;
    // from_chars leaves v unchanged when out of range, so strtod decides which case it is:
    // "1e-400" gives 0 and is accepted, "1e400" gives infinity and is refused.
    v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) return Fail(parseError(text));
  } else if (ec != std::errc()) {
    return Fail(parseError(text));
  }
  // "NaN" and "Inf" are not values a user can mean: report them instead of
  // letting them normalize silently to an end of the range.
  if (!std::isfinite(v)) return Fail(parseError(text));
  return negative ? -v : v;
}

// ---- Parameter ----

void Parameter::SetPlain(double p) noexcept {
  // NaN and infinities leave the current value as it is.
  if (!std::isfinite(p)) return;
  SetNormalized(Normalize(p));
}

double Parameter::GetPlain() const noexcept { return Denormalize(GetNormalized()); }

// Maps a plain value to 0..1. With a logarithmic factor f the result is log(1 + u*f) / log(1 + f):
// for a range of 0 to 1100 and f = 99, plain 100 gives u = 1/11, then log(10) / log(100) = 0.5.
double Parameter::Normalize(double plain) const noexcept {
  if (std::isnan(plain)) return 0;
  // Dividing by the step count is the same as dividing by the range, since TryBuild reports a
  // stepped parameter whose range differs from its count.
  if (StepCount > 0) return clamp01((plain - Min) / static_cast<double>(StepCount));
  // Avoids dividing by zero for an empty range.
  if (Max <= Min) return 0;
  double u = clamp01((plain - Min) / (Max - Min));
  // The two ends skip the curve, so 0 and 1 stay exact.
  if (logarithmicFactor_ > kEpsilon && u > 0 && u < 1)
    return std::log1p(u * logarithmicFactor_) / logarithmicScale_;
  return u;
}

// The inverse of Normalize. In the example there, 0.5 gives (10 - 1) / 99 = 1/11 and so plain 100
// again, up to rounding.
double Parameter::Denormalize(double normalized) const noexcept {
  double n = std::isnan(normalized) ? 0 : clamp01(normalized);
  // Snaps to the nearest step: with Min 1 and 4 steps, 0.7 gives round(2.8) + 1 = 4.
  if (StepCount > 0) return std::round(static_cast<double>(StepCount) * n) + Min;
  if (!(logarithmicFactor_ > 0)) return n * (Max - Min) + Min;
  // The ends are returned directly, so rounding in the exponential cannot move them off Min and
  // Max.
  if (n == 0) return Min;
  if (n == 1) return Max;
  double u = n;
  if (logarithmicFactor_ > kEpsilon) u = clamp01(std::expm1(n * logarithmicScale_) / logarithmicFactor_);
  double r = u * (Max - Min) + Min;
  // Rounding in the multiply and add can land just above Max.
  return r > Max ? Max : r;
}

std::string Parameter::FormatValue(double normalized) const {
  double plain = Denormalize(normalized);
  // A custom formatter receives the plain value, not the normalized one.
  if (formatFunc_) return formatFunc_(plain);
  return printf1(StepCount > 0 ? "%.0f" : "%.2f", plain);
}

Result<double> Parameter::ParseValue(std::string_view text) const {
  // The parser, custom or default, yields a plain value, which is normalized below; a number
  // beyond the range therefore ends up at its nearer end.
  Result<double> plain = parseFunc_ ? parseFunc_(text) : ParseNumber(text);
  if (!plain) return Fail(plain.error());
  return Normalize(*plain);
}

// ---- Builder ----

Builder::Builder(uint32_t id, std::string name) : param_(std::make_unique<Parameter>()) {
  param_->ID = id;
  param_->ShortName = name;
  param_->Name = std::move(name);
  param_->Flags = CanAutomate;
}

Builder New(uint32_t id, std::string name) { return Builder(id, std::move(name)); }

Builder& Builder::Range(double min, double max) {
  param_->Min = min;
  param_->Max = max;
  return *this;
}

// Takes a plain value and keeps it unconverted, because Range, Steps or Logarithmic may still
// follow. A value that is not finite is recorded as a problem and leaves the earlier default in
// place.
Builder& Builder::Default(double plain) {
  if (!std::isfinite(plain)) {
    errs_.push_back(ErrInvalidNumber.Wrap("default value " + FormatG(plain)));
    return *this;
  }
  rawDefault_ = plain;
  return *this;
}

Builder& Builder::Steps(int32_t count) {
  if (count < 0) {
    errs_.push_back(ErrInvalidStepCount.Wrap("step count " + std::to_string(count)));
  }
  // A negative count is stored as well, but the problem noted above makes TryBuild report an
  // error.
  param_->StepCount = count;
  return *this;
}

Builder& Builder::Unit(std::string unit) {
  param_->Unit = std::move(unit);
  return *this;
}

Builder& Builder::AddFlags(uint32_t flags) {
  param_->Flags |= flags;
  return *this;
}

// Either function may be empty: FormatValue and ParseValue then fall back to their plain number
// forms.
Builder& Builder::Formatter(FormatFunc format, ParseFunc parse) {
  param_->formatFunc_ = std::move(format);
  param_->parseFunc_ = std::move(parse);
  return *this;
}

Builder& Builder::UnitID(int32_t unit) {
  param_->UnitID = unit;
  return *this;
}

Builder& Builder::Logarithmic(double factor) {
  param_->logarithmicFactor_ = factor;
  // Computed once here because both conversions use log(1 + factor); the two fields must change
  // together.
  param_->logarithmicScale_ = std::log1p(factor);
  return *this;
}

// Returns the parameter even when there are problems, with the error beside it. The parameter
// moves out of the builder, so a builder can be built only once.
Builder::Built Builder::TryBuild() {
  Parameter& p = *param_;
  // Done only now, when range, steps and curve are final, since they all affect the conversion.
  p.DefaultValue = p.Normalize(rawDefault_);
  p.SetNormalized(p.DefaultValue);

  std::vector<Error> errs = std::move(errs_);
  errs_.clear();
  if (p.Name.empty()) errs.push_back(ErrMissingName);
  if (p.Max <= p.Min)
    errs.push_back(ErrInvalidRange.Wrap(Quote(p.Name) + ": min " + FormatG(p.Min) + ", max " + FormatG(p.Max)));
  // The steps are one plain unit apart, so the range must equal the count exactly: 0 to 10 needs
  // 10 steps, and 5 would be reported.
  if (p.StepCount > 0 && static_cast<double>(p.StepCount) != p.Max - p.Min)
    errs.push_back(ErrInvalidStepCount.Wrap(Quote(p.Name) + ": range " + FormatG(p.Min) + ".." + FormatG(p.Max) +
                                            " does not span " + std::to_string(p.StepCount) + " steps"));
  if (p.logarithmicFactor_ > 0 && p.StepCount > 0)
    errs.push_back(
        ErrInvalidStepCount.Wrap(Quote(p.Name) + ": logarithmic normalization requires a continuous parameter"));
  if (p.logarithmicFactor_ > 0 && !std::isfinite(p.Max - p.Min))
    errs.push_back(ErrInvalidRange.Wrap(Quote(p.Name) + ": logarithmic normalization requires a finite range span"));

  Built out{std::shared_ptr<Parameter>(std::move(param_)), std::nullopt};
  // A single problem is passed on as it is; several are joined so that the caller sees all of them
  // at once.
  if (!errs.empty()) out.err = errs.size() == 1 ? errs.front() : Error::Join(errs);
  return out;
}

// Drops the error, so a caller who needs to know about bad settings has to use TryBuild.
std::shared_ptr<Parameter> Builder::Build() { return TryBuild().param; }

// ---- Constructors ----

Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options) {
  Builder b(id, name);
  // An empty list still gives a usable builder: the range 0 to 1 avoids a second complaint about
  // the range, and TryBuild reports the missing options.
  if (options.empty()) {
    b.Range(0, 1);
    b.Formatter([](double) { return std::string(); }, nullptr);
    b.errs_.push_back(ErrNoOptions.Wrap(Quote(name)));
    return b;
  }
  // Takes the range from the first and last option, so the values should rise by one. Values 0, 1,
  // 2 give two steps over a span of 2; values 0 and 5 give one step over 5, which TryBuild
  // reports, as it does the empty range of a single option.
  b.Range(options.front().Value, options.back().Value)
      .Steps(static_cast<int32_t>(options.size() - 1))
      .Default(options.front().Value)
      .AddFlags(IsList);
  // The two functions below share one unchanging list, which lives as long as either of them or a
  // copy.
  auto shared = std::make_shared<const std::vector<ChoiceOption>>(std::move(options));
  auto format = [shared](double plain) -> std::string {
    const auto& opts = *shared;
    for (const auto& o : opts)
      if (o.Value == plain) return o.Name;
    // With no option of exactly that value, the whole part serves as a list position. NaN fails
    // both comparisons, so the cast is reached only with a valid index.
    double idx = std::trunc(plain);
    if (idx >= 0 && idx < static_cast<double>(opts.size())) return opts[static_cast<size_t>(idx)].Name;
    return "Unknown";
  };
  auto parse = [shared](std::string_view text) -> Result<double> {
    std::string folded = toLower(trim(text));
    // The first match in list order wins, and an option's name is tried before its aliases.
    for (const auto& o : *shared) {
      if (equalFold(text, o.Name)) return o.Value;
      for (const auto& alias : o.Aliases)
        if (folded == toLower(alias)) return o.Value;
    }
    return Fail(Error::WithCause(ErrUnknownOption.Text() + ": " + std::string(text), ErrUnknownOption));
  };
  b.Formatter(std::move(format), std::move(parse));
  return b;
}

Builder FrequencyParameter(uint32_t id, std::string name, double min, double max, double def) {
  Builder b(id, std::move(name));
  b.Range(min, max).Default(def).Unit("Hz").Formatter(FrequencyFormatter, FrequencyParser);
  return b;
}

// The text is rounded, so reading it back may not restore the value: 1234.5 shows as "1.23 kHz",
// which parses as 1230.
std::string FrequencyFormatter(double hz) {
  if (hz >= 1000) return printf1("%.2f kHz", hz / 1000);
  return printf1("%.1f Hz", hz);
}

Result<double> FrequencyParser(std::string_view text) {
  std::string_view s = trim(text);
  // Must come before the plain hertz suffix: "2.5 kHz" also ends in "Hz", and cutting only that
  // would leave "2.5 k", which is no number.
  if (s.ends_with("kHz") || s.ends_with("khz")) {
    if (s.ends_with("kHz")) s.remove_suffix(3);
    if (s.ends_with("khz")) s.remove_suffix(3);
    const std::string_view number = trim(s);
    auto v = ParseNumber(number);
    if (!v) return Fail(v.error());
    // A number near the double limit overflows in hertz; report it like any
    // other infinite text instead of clamping it to the range's top.
    if (!std::isfinite(*v * 1000)) return Fail(parseError(number));
    return *v * 1000;
  }
  if (s.size() >= 2 && s.ends_with("Hz")) s.remove_suffix(2);
  if (s.size() >= 2 && s.ends_with("hz")) s.remove_suffix(2);
  // A number without a unit is read as hertz.
  return ParseNumber(trim(s));
}

// ---- Registry ----

std::unique_ptr<Registry> NewRegistry() { return std::make_unique<Registry>(); }

// Entries must not be null. The first ID already present, whether from before or from earlier in
// the same span, stops the call; the entries ahead of it stay registered.
Result<> Registry::Add(std::span<const std::shared_ptr<Parameter>> params) {
  std::unique_lock lock(mu_);
  for (const auto& p : params) {
    if (params_.contains(p->ID))
      return Fail(Error::WithCause(ErrDuplicateID.Text() + ": " + std::to_string(p->ID), ErrDuplicateID));
    params_.emplace(p->ID, p);
    order_.push_back(p->ID);
    // These plain pointers give fast access in registration order; the shared pointer in params_
    // keeps each object alive.
    ordered_.push_back(p.get());
  }
  return {};
}

Parameter* Registry::Get(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  return it == params_.end() ? nullptr : it->second.get();
}

std::pair<Parameter*, bool> Registry::GetOK(uint32_t id) const {
  // Get takes the lock itself. Locking here too would lock the same mutex twice on one thread,
  // which is undefined even for shared locks.
  Parameter* p = Get(id);
  return {p, p != nullptr};
}

std::optional<double> Registry::GetNormalized(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  if (it == params_.end()) return std::nullopt;
  return it->second->GetNormalized();
}

// The index follows the order of registration, not the IDs.
Parameter* Registry::GetByIndex(int32_t index) const {
  std::shared_lock lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= ordered_.size()) return nullptr;
  return ordered_[static_cast<size_t>(index)];
}

int32_t Registry::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int32_t>(order_.size());
}

std::vector<Parameter*> Registry::All() const {
  std::shared_lock lock(mu_);
  // Returns a copy, so the caller can walk the list without holding the lock.
  return ordered_;
}

}  // namespace norvan::param
