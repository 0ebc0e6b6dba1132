// The edit controller's parameter services over one instance: count, info,
// value texts both ways, normalized/plain conversion, reading and setting a
// normalized value. The registry is the processor's GetParameters() at the
// time of each call.
//
// Each service reports the host call to the processor's HostCallObserver (if
// any) under the IEditController method name before doing its work;
// GetParamNormalized reports after reading, with the value it returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "include/vst3/edit_controller.h"
#include "pkg/base/error.h"
#include "pkg/framework/param/param.h"

namespace norvan::framework {
class Processor;
class HostCallObserver;
class ControllerParameterProcessor;
}  // namespace norvan::framework
namespace norvan::programs {
class FactoryPrograms;
}

namespace norvan::controller {

// The framework's copy of a parameter's description for the host.
struct ParameterInfo {
  uint32_t ID = 0;
  std::string Title;
  std::string ShortTitle;
  std::string Units;
  int32_t StepCount = 0;
  double DefaultValue = 0;  // normalized
  int32_t UnitID = 0;
  int32_t Flags = 0;
};

ParameterInfo InfoOf(const param::Parameter& p);
// Writes id, the three texts (putUTF16), stepCount, defaultNormalizedValue,
// unitId and flags; nothing else of the record is touched.
void CopyToHost(const ParameterInfo& info, ::ParameterInfo& out);

class Services {
 public:
  // `programs` may be null (no factory programs). The observer and the
  // controller-change hook are probed from the processor.
  Services(framework::Processor* processor, programs::FactoryPrograms* programs);

  int32_t GetParameterCount() const;
  // "invalid argument" when there is no parameter at that index.
  Result<ParameterInfo> GetParameterInfo(int32_t index) const;
  // "invalid argument" for an unregistered id.
  Result<std::string> GetParamStringByValue(uint32_t id, double valueNormalized) const;
  // The parameter's parse error, or "invalid argument" for an unregistered id.
  Result<double> GetParamValueByString(uint32_t id, std::string_view text) const;
  // Unregistered ids return the value unchanged.
  double NormalizedParamToPlain(uint32_t id, double valueNormalized) const;
  double PlainParamToNormalized(uint32_t id, double plain) const;
  // 0 for an unregistered id.
  double GetParamNormalized(uint32_t id) const;
  // The program parameter goes to the factory-program selection. Otherwise:
  // unregistered id → "invalid argument"; NaN and infinities are ignored
  // (success); anything else is clamped to 0 … 1 (−0 becomes 0), stored, and
  // handed to ControllerParameterChanged.
  Result<> SetParamNormalized(uint32_t id, double value) const;
  // The same without the observer report (the editor's PerformEdit path
  // reports through SetParamNormalized itself).
  Result<> setParamNormalized(uint32_t id, double value) const;

  param::Registry* Registry() const;

  // The host-level forms used by the entry handlers.
  tresult HostParameterInfo(int32_t index, ::ParameterInfo& info) const;
  // A null `string` skips the write.
  tresult HostStringByValue(uint32_t id, double valueNormalized, TChar* string) const;
  // A null `string` reads as empty text.
  tresult HostValueByString(uint32_t id, const TChar* string, double& valueNormalized) const;

 private:
  void trace(std::string_view method, int64_t a, double value) const;

  framework::Processor* processor_;
  programs::FactoryPrograms* programs_;
  framework::HostCallObserver* observer_;
  framework::ControllerParameterProcessor* changed_;
};

}  // namespace norvan::controller
