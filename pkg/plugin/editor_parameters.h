// EditorParameters: how an editor changes parameters as a user gesture.
//
// A gesture is BeginEdit, any number of PerformEdit, EndEdit. Each call
// checks the ID against the instance's registry, and PerformEdit stores the
// value through the instance's own SetParamNormalized (so the processor hears
// of it as of any controller edit) before the host is told; the host learns
// of the gesture through its component handler. Copied freely; runs on the
// host's UI thread.
#pragma once

#include <cstdint>

#include "pkg/base/error.h"
#include "pkg/plugin/handler.h"
#include "pkg/framework/param/param.h"

namespace norvan::controller {

// What EditorParameters needs of an instance; the instance record implements it.
class EditTarget {
 public:
  // The processor's registry, or null when there is none.
  virtual param::Registry* EditRegistry() = 0;
  // The instance's SetParamNormalized (with its observer report).
  virtual Result<> EditSetParamNormalized(uint32_t id, double normalized) = 0;
  virtual const HandlerSlot& EditHandler() = 0;

 protected:
  ~EditTarget() = default;
};

struct EditorParameters {
  EditTarget* target = nullptr;

  // "invalid argument" for an ID the registry does not hold.
  Result<> BeginEdit(uint32_t id) const;
  // "invalid argument" also for NaN or infinite values; the value is clamped
  // to 0 … 1, stored, and then sent with performEdit.
  Result<> PerformEdit(uint32_t id, double normalized) const;
  Result<> EndEdit(uint32_t id) const;

 private:
  param::Parameter* parameter(uint32_t id) const;
};

}  // namespace norvan::controller
