// Parameters: the values a host automates, a user edits and a state blob carries.
//
// A plug-in declares each parameter with a Builder chain and collects them in
// a Registry:
//
//   auto level = param::New(1, "Level").Range(0, 100).Default(30).Unit("%").Build();
//   auto type  = param::Choice(0, "Type", {{0, "Distort"}, {1, "Divide"}}).Build();
//   registry->Add({type, level});
//
// Every value is stored normalized to 0 … 1 (the VST3 convention) in one atomic
// 64-bit word holding the double's bits, so the audio thread, the controller,
// the state loader and the editor read and write it without locks; the last
// writer wins. All other fields are immutable once the parameter is registered.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pkg/base/error.h"

namespace norvan::param {

// VST3 ParameterInfo flags.
inline constexpr uint32_t CanAutomate = 1;
inline constexpr uint32_t IsReadOnly = 2;
inline constexpr uint32_t IsWrapAround = 4;
inline constexpr uint32_t IsList = 8;
inline constexpr uint32_t IsHidden = 16;
inline constexpr uint32_t IsProgramChange = 32768;
inline constexpr uint32_t IsBypass = 65536;

// Sentinel errors; test for them with Error::Is through the wrap chain.
extern const Error ErrInvalidNumber;     // "invalid number"
extern const Error ErrInvalidStepCount;  // "invalid step count"
extern const Error ErrMissingName;       // "parameter name must not be empty"
extern const Error ErrInvalidRange;      // "parameter max must be greater than min"
extern const Error ErrNoOptions;         // "choice parameter requires at least one option"
extern const Error ErrUnknownOption;     // "unknown option"
extern const Error ErrDuplicateID;       // "parameter ID already registered"

// Plain value → text, and text → plain value.
using FormatFunc = std::function<std::string(double plain)>;
using ParseFunc = std::function<Result<double>(std::string_view text)>;

// Parses the whole text as a decimal floating-point number, with no trimming
// ("1.5", "-2e3", "+4"). Failure: `parse "<text>": invalid number` wrapping
// ErrInvalidNumber; "inf", "NaN" and magnitudes beyond the double range fail
// the same way, while underflow reads as zero or a subnormal.
Result<double> ParseNumber(std::string_view text);

class Parameter {
 public:
  uint32_t ID = 0;
  std::string Name;
  std::string ShortName;   // the constructors set it equal to Name
  std::string Unit;        // never appended to value texts
  double Min = 0;
  double Max = 0;
  double DefaultValue = 0; // normalized, not plain
  int32_t StepCount = 0;   // 0: continuous; else values Min, Min+1 … Max
  uint32_t Flags = 0;
  int32_t UnitID = 0;

  Parameter() = default;
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  // Lock-free, allocation-free. NaN and infinities are ignored (the value
  // stays); anything else is clamped to 0 … 1. Inline: the audio thread sets
  // a parameter at every automation point.
  void SetNormalized(double v) noexcept {
    if (!std::isfinite(v)) return;
    value_.store(std::bit_cast<uint64_t>(clamp01(v)), std::memory_order_release);
  }
  // Inline: the audio thread reads every control once per block or chunk.
  double GetNormalized() const noexcept {
    return std::bit_cast<double>(value_.load(std::memory_order_acquire));
  }
  // SetNormalized(Normalize(p)), ignoring NaN and infinities.
  void SetPlain(double p) noexcept;
  double GetPlain() const noexcept;  // Denormalize(GetNormalized())

  // NaN → 0; stepped: (plain − Min) / StepCount clamped, no rounding;
  // continuous: (plain − Min) / (Max − Min) clamped, 0 when Max ≤ Min.
  double Normalize(double plain) const noexcept;
  // NaN → Min-side 0, clamped; stepped: Min + round(StepCount × n) with
  // halves away from zero; continuous: n × (Max − Min) + Min.
  double Denormalize(double normalized) const noexcept;

  // The format function's text for the plain value, else "%.2f" (continuous)
  // or "%.0f" (stepped). The unit is never appended.
  std::string FormatValue(double normalized) const;
  // Normalize(parse function's result), or its error unchanged; without a
  // parse function ParseNumber(text) is used.
  Result<double> ParseValue(std::string_view text) const;

  bool HasFormatter() const { return static_cast<bool>(formatFunc_); }
  bool HasParser() const { return static_cast<bool>(parseFunc_); }

 private:
  friend class Builder;

  std::atomic<uint64_t> value_{0};
  static constexpr double clamp01(double v) noexcept { return v < 0 ? 0 : (v > 1 ? 1 : v); }
  // Logarithmic normalization when the factor is above 0 (scale = ln(1 + factor)).
  double logarithmicFactor_ = 0;
  double logarithmicScale_ = 0;
  FormatFunc formatFunc_;
  ParseFunc parseFunc_;
};

struct ChoiceOption {
  double Value = 0;
  std::string Name;
  std::vector<std::string> Aliases;  // other accepted texts
};

// Builds one parameter. Every step returns the builder so steps chain; a bad
// argument is recorded, never thrown, and reported by TryBuild.
class Builder {
 public:
  Builder(uint32_t id, std::string name);
  Builder(Builder&&) noexcept = default;
  Builder& operator=(Builder&&) noexcept = default;

  Builder& Range(double min, double max);
  // The plain default. NaN/infinite records "default value %v: invalid number"
  // and keeps the earlier default.
  Builder& Default(double plain);
  // Negative records "step count %d: invalid step count".
  Builder& Steps(int32_t count);
  Builder& Unit(std::string unit);
  Builder& AddFlags(uint32_t flags);  // OR into Flags
  Builder& Formatter(FormatFunc format, ParseFunc parse);
  Builder& UnitID(int32_t unit);
  // Logarithmic normalization with the given factor (> 0). Unused by the
  // plug-ins of this repository, kept for completeness of the model.
  Builder& Logarithmic(double factor);

  struct Built {
    std::shared_ptr<Parameter> param;  // usable even when err is set
    std::optional<Error> err;          // all validation errors, joined
  };
  // Stores DefaultValue = Normalize(default), sets the value to it, validates.
  // The builder is spent afterwards.
  Built TryBuild();
  // TryBuild with the error dropped.
  std::shared_ptr<Parameter> Build();

 private:
  friend Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

  std::unique_ptr<Parameter> param_;
  double rawDefault_ = 0;
  std::vector<Error> errs_;
};

// A new parameter: Name = ShortName = name, Flags = CanAutomate, rest zero.
Builder New(uint32_t id, std::string name);

// A list parameter over the options: Min/Max = first/last value, StepCount =
// options − 1, default = first value, Flags = CanAutomate | IsList. Texts are
// the option names (case-insensitive when parsed; aliases after trimming).
// With no options, records "%q: choice parameter requires at least one option".
Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

// New + Range + Default, Unit "Hz", FrequencyFormatter/FrequencyParser.
Builder FrequencyParameter(uint32_t id, std::string name, double min, double max, double def);

// hz ≥ 1000: "%.2f kHz" of hz/1000; else "%.1f Hz".
std::string FrequencyFormatter(double hz);
// "1.5 kHz" / "1.5khz" → 1500; "440 Hz" / "440hz" / "440" → 440.
Result<double> FrequencyParser(std::string_view text);

// The parameters of one plug-in instance in registration order (the order the
// host sees). Lookups take a shared lock (also on the audio thread);
// registration takes it exclusively. Parameters are never removed; the
// pointers returned stay valid as long as the registry lives.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Registers in order; a present ID stops with "parameter ID already
  // registered: <id>" (the parameters before it stay registered).
  // Parameters must not be null.
  Result<> Add(std::span<const std::shared_ptr<Parameter>> params);
  Result<> Add(std::initializer_list<std::shared_ptr<Parameter>> params) {
    return Add(std::span<const std::shared_ptr<Parameter>>(params.begin(), params.size()));
  }

  Parameter* Get(uint32_t id) const;
  std::pair<Parameter*, bool> GetOK(uint32_t id) const;
  std::optional<double> GetNormalized(uint32_t id) const;
  // Null for index < 0 or ≥ Count().
  Parameter* GetByIndex(int32_t index) const;
  int32_t Count() const;
  // A new list of all parameters in registration order.
  std::vector<Parameter*> All() const;

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<uint32_t, std::shared_ptr<Parameter>> params_;
  std::vector<uint32_t> order_;
  std::vector<Parameter*> ordered_;  // parallel to order_, for GetByIndex
};

std::unique_ptr<Registry> NewRegistry();

}  // namespace norvan::param
