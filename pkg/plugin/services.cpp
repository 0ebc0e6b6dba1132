/*
 * Answers the edit controller's parameter calls from the processor's registry. The methods
 * returning Result or plain values do the work and report to the observer; the Host forms wrap
 * them, turning errors into kResultFalse and text into UTF-16. Setting a value splits in two: the
 * program parameter goes to FactoryPrograms, while other parameters are clamped, stored and passed
 * to the processor's change hook.
 */
#include "pkg/plugin/services.h"

#include <cmath>

#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/programs.h"
#include "pkg/plugin/utf16.h"
#include "pkg/vst3/errors.h"

namespace norvan::controller {

ParameterInfo InfoOf(const param::Parameter& p) {
  ParameterInfo info;
  info.ID = p.ID;
  info.Title = p.Name;
  info.ShortTitle = p.ShortName;
  info.Units = p.Unit;
  info.StepCount = p.StepCount;
  info.DefaultValue = p.DefaultValue;
  info.UnitID = p.UnitID;
  info.Flags = static_cast<int32_t>(p.Flags);
  return info;
}

void CopyToHost(const ParameterInfo& info, ::ParameterInfo& out) {
  out.id = info.ID;
  putUTF16(out.title, info.Title);
  putUTF16(out.shortTitle, info.ShortTitle);
  putUTF16(out.units, info.Units);
  out.stepCount = info.StepCount;
  out.defaultNormalizedValue = info.DefaultValue;
  out.unitId = info.UnitID;
  out.flags = info.Flags;
}

// The two optional interfaces are looked up once here, and later calls just test the pointers. A
// dynamic_cast of a null processor yields null, so an instance without one is neither observed nor
// notified.
Services::Services(framework::Processor* processor, programs::FactoryPrograms* programs)
    : processor_(processor),
      programs_(programs),
      observer_(dynamic_cast<framework::HostCallObserver*>(processor)),
      changed_(dynamic_cast<framework::ControllerParameterProcessor*>(processor)) {}

void Services::trace(std::string_view method, int64_t a, double value) const {
  if (observer_ == nullptr) return;
  framework::HostCall call;
  call.Method = method;
  call.Int = {a, 0, 0};
  call.Float = value;
  observer_->ObserveHostCall(call);
}

// Fetched anew for each call and null without a processor, so callers must check it.
param::Registry* Services::Registry() const { return processor_ != nullptr ? processor_->GetParameters() : nullptr; }

int32_t Services::GetParameterCount() const {
  trace("IEditController.getParameterCount", 0, 0);
  param::Registry* reg = Registry();
  return reg != nullptr ? reg->Count() : 0;
}

Result<ParameterInfo> Services::GetParameterInfo(int32_t index) const {
  trace("IEditController.getParameterInfo", index, 0);
  param::Registry* reg = Registry();
  // The index is passed on unchecked; a null answer is what marks it as out of range.
  param::Parameter* p = reg != nullptr ? reg->GetByIndex(index) : nullptr;
  if (p == nullptr) return Fail(vst3::ErrInvalidArgument);
  return InfoOf(*p);
}

Result<std::string> Services::GetParamStringByValue(uint32_t id, double valueNormalized) const {
  trace("IEditController.getParamStringByValue", id, valueNormalized);
  param::Registry* reg = Registry();
  param::Parameter* p = reg != nullptr ? reg->Get(id) : nullptr;
  if (p == nullptr) return Fail(vst3::ErrInvalidArgument);
  return p->FormatValue(valueNormalized);
}

Result<double> Services::GetParamValueByString(uint32_t id, std::string_view text) const {
  trace("IEditController.getParamValueByString", id, 0);
  param::Registry* reg = Registry();
  param::Parameter* p = reg != nullptr ? reg->Get(id) : nullptr;
  if (p == nullptr) return Fail(vst3::ErrInvalidArgument);
  return p->ParseValue(text);
}

double Services::NormalizedParamToPlain(uint32_t id, double valueNormalized) const {
  trace("IEditController.normalizedParamToPlain", id, valueNormalized);
  param::Registry* reg = Registry();
  param::Parameter* p = reg != nullptr ? reg->Get(id) : nullptr;
  return p != nullptr ? p->Denormalize(valueNormalized) : valueNormalized;
}

double Services::PlainParamToNormalized(uint32_t id, double plain) const {
  trace("IEditController.plainParamToNormalized", id, plain);
  param::Registry* reg = Registry();
  param::Parameter* p = reg != nullptr ? reg->Get(id) : nullptr;
  return p != nullptr ? p->Normalize(plain) : plain;
}

double Services::GetParamNormalized(uint32_t id) const {
  param::Registry* reg = Registry();
  double v = 0;
  if (reg != nullptr) v = reg->GetNormalized(id).value_or(0);
  trace("IEditController.getParamNormalized", id, v);
  return v;
}

// Reports the value as the host sent it, before clamping: 1.7 is observed as 1.7 although 1.0 is
// stored.
Result<> Services::SetParamNormalized(uint32_t id, double value) const {
  trace("IEditController.setParamNormalized", id, value);
  return setParamNormalized(id, value);
}

Result<> Services::setParamNormalized(uint32_t id, double value) const {
  // Must come before the registry lookup: the program parameter is registered as well, and storing
  // its value directly would change the parameter without applying the program.
  if (programs_ != nullptr && programs_->IsProgramParameter(id)) return programs_->SelectFromController(value);
  param::Registry* reg = Registry();
  param::Parameter* p = reg != nullptr ? reg->Get(id) : nullptr;
  if (p == nullptr) return Fail(vst3::ErrInvalidArgument);
  // Tested after the lookup, so a NaN for an unregistered id is still an error.
  if (!std::isfinite(value)) return {};
  double clamped = value < 0 ? 0.0 : (value > 1 ? 1.0 : value);
  // Negative zero passes the clamp above because −0 < 0 is false, yet it equals 0 here and is
  // replaced.
  if (clamped == 0) clamped = 0;  // −0 stored as +0
  p->SetNormalized(clamped);
  // Called after the store, so a hook that reads the parameter back finds the new value. It
  // receives the clamped value, not the host's.
  if (changed_ != nullptr) changed_->ControllerParameterChanged(id, clamped);
  return {};
}

// On failure the host's record is left untouched.
tresult Services::HostParameterInfo(int32_t index, ::ParameterInfo& info) const {
  auto r = GetParameterInfo(index);
  if (!r) return kResultFalse;
  CopyToHost(*r, info);
  return kResultOk;
}

tresult Services::HostStringByValue(uint32_t id, double valueNormalized, TChar* string) const {
  auto r = GetParamStringByValue(id, valueNormalized);
  if (!r) return kResultFalse;
  if (string != nullptr) putUTF16(string, *r);
  return kResultOk;
}

tresult Services::HostValueByString(uint32_t id, const TChar* string, double& valueNormalized) const {
  // Null becomes empty text and still goes through the parser, which decides whether that is a
  // value. The output is written on success alone.
  auto r = GetParamValueByString(id, string != nullptr ? takeUTF16(string) : std::string());
  if (!r) return kResultFalse;
  valueNormalized = *r;
  return kResultOk;
}

}  // namespace norvan::controller
