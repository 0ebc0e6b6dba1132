// Factory programs: one list of named programs a processor offers, served to
// the host as one root unit with one program list, and selected through a
// program-change parameter the framework adds to the processor's registry.
//
// A program is never applied in parallel with ProcessAudio. While the
// instance is processing, a selection from the controller is only recorded in
// the selection word and the audio thread applies it at the start of the next
// block; while it is not processing, the controller's thread applies it at
// once.
//
// Hooks for the other parts of the framework:
//  * component creation:    FactoryPrograms::New(provider, registry)
//  * setProcessing:         SetProcessing(true) before the component's flag is
//                           set; SetProcessing(false) after it is cleared
//  * controller:            SelectFromController(normalized) for the program
//                           parameter (IsProgramParameter(id))
//  * state load succeeded:  DropPending()
//  * process driver, once per block, with the block's collected changes and
//    before they are applied:               ApplyPending(changes)
//  * process driver, applying a group, for each change on the program
//    parameter instead of storing it:       ApplyFromAutomation(value)
//  * IUnitInfo entry handlers:              FillListInfo, FillProgramName
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "include/vst3/edit_controller.h"
#include "pkg/base/error.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/process/context.h"

namespace norvan::framework {
class FactoryProgramProvider;
}

namespace norvan::programs {

// What a processor returns from FactoryPrograms().
struct FactoryProgramList {
  int32_t ID = 0;                  // program list ID for the host; 0 or more
  std::string Name;                // not empty
  uint32_t ParameterID = 0;        // the program-change parameter to create
  std::vector<std::string> Names;  // index = program number; none empty
  int32_t DefaultIndex = 0;        // 0 ≤ DefaultIndex < Names.size()
};

// Bit 31 of the selection word: the instance is processing.
inline constexpr uint32_t programsRunning = 0x80000000u;
inline constexpr uint32_t programsPendingMask = 0x7FFFFFFFu;

class FactoryPrograms {
 public:
  using ApplyFunc = std::function<void(int32_t index)>;

  // Validates the provider's list, builds the program parameter ("Program",
  // one option per name, flags CanAutomate | IsList | IsProgramChange) and
  // adds it to `registry`. Errors: "invalid factory program list: invalid
  // argument", "empty name for factory program %d: invalid argument",
  // "register factory program parameter: %w".
  static Result<std::unique_ptr<FactoryPrograms>> New(framework::FactoryProgramProvider& provider,
                                                      param::Registry* registry);
  // The same from a list and an apply function (the provider's two halves).
  static Result<std::unique_ptr<FactoryPrograms>> New(const FactoryProgramList& list, ApplyFunc apply,
                                                      param::Registry* registry);

  const FactoryProgramList& List() const { return list_; }
  param::Parameter* Parameter() const { return parameter_; }
  bool IsProgramParameter(uint32_t id) const { return id == list_.ParameterID; }

  // The program a normalized value selects; none for NaN or infinities.
  std::optional<int32_t> Index(double normalized) const;
  // Applies program i unless it is already the parameter's current program:
  // the processor's ApplyFactoryProgram, then the parameter's plain value.
  void ApplyIndex(int32_t index);

  // From the controller's setParamNormalized. NaN or infinite: the framework's
  // "invalid argument". Defers to the audio thread while processing.
  Result<> SelectFromController(double normalized);

  // Audio thread, once per block, before the block's changes are applied.
  // Lock-free and allocation-free.
  void ApplyPending(std::span<const process::ParameterChange> changes);
  // Audio thread: a host automation change of the program parameter.
  void ApplyFromAutomation(double normalized);

  void SetProcessing(bool processing);
  // A successful state load: the pending selection is discarded, the
  // processing mark kept.
  void DropPending();
  uint32_t SelectionForTest() const { return selection_.load(std::memory_order_acquire); }

  // IUnitInfo services. kResultFalse for a null record or a bad list/index.
  tresult FillListInfo(ProgramListInfo* info) const;
  tresult FillProgramName(int32_t listId, int32_t programIndex, TChar* name) const;

 private:
  FactoryPrograms() = default;

  FactoryProgramList list_;
  param::Parameter* parameter_ = nullptr;
  ApplyFunc apply_;
  std::atomic<uint32_t> selection_{0};
};

}  // namespace norvan::programs
