/*
 * Checks each edit an editor makes against the parameter registry, then passes it to the instance
 * and the host's handler.
 */
#include "pkg/plugin/editor_parameters.h"

#include <cmath>

#include "pkg/vst3/errors.h"

namespace norvan::controller {

// Null stands for a missing target, a missing registry or an unknown ID, so callers may use target
// after a non-null answer.
param::Parameter* EditorParameters::parameter(uint32_t id) const {
  if (target == nullptr) return nullptr;
  param::Registry* reg = target->EditRegistry();
  return reg != nullptr ? reg->Get(id) : nullptr;
}

Result<> EditorParameters::BeginEdit(uint32_t id) const {
  if (parameter(id) == nullptr) return Fail(vst3::ErrInvalidArgument);
  target->EditHandler().NotifyBeginEdit(id);
  return {};
}

Result<> EditorParameters::PerformEdit(uint32_t id, double normalized) const {
  if (parameter(id) == nullptr || !std::isfinite(normalized)) return Fail(vst3::ErrInvalidArgument);
  const double clamped = normalized < 0 ? 0.0 : (normalized > 1 ? 1.0 : normalized);
  // Stored before it is announced: 1.5 goes out as 1, and a refused value is never reported.
  if (auto r = target->EditSetParamNormalized(id, clamped); !r) return r;
  target->EditHandler().NotifyPerformEdit(id, clamped);
  return {};
}

Result<> EditorParameters::EndEdit(uint32_t id) const {
  if (parameter(id) == nullptr) return Fail(vst3::ErrInvalidArgument);
  target->EditHandler().NotifyEndEdit(id);
  return {};
}

}  // namespace norvan::controller
