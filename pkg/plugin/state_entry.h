// Saving and restoring an instance's state through host streams: the
// component's getState/setState and the controller's setComponentState,
// setState and getState.
//
// The component state is the framework's state format over the processor's
// registry, with the processor's custom block when it is a StatefulProcessor.
// The controller state is the same stream unless the processor keeps editor
// state of its own (EditorStateProvider). Failures are error values up to the
// host-level functions, which answer kResultOk or kResultFalse.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "include/vst3/stream.h"
#include "pkg/base/error.h"
#include "pkg/framework/state/state.h"

namespace norvan::framework {
class Processor;
}
namespace norvan::programs {
class FactoryPrograms;
}

namespace norvan::controller {

class HandlerSlot;

// What the state paths use of one instance.
struct StateTarget {
  framework::Processor* processor = nullptr;
  programs::FactoryPrograms* programs = nullptr;  // null: no factory programs
  const HandlerSlot* handler = nullptr;           // for the latency notification; may be null
};

// A manager over the processor's registry and custom-state functions.
// "component has no processor", "processor has no parameter registry".
Result<state::Manager> stateManager(framework::Processor* processor);

// The component's state bytes ("get component state: %w").
Result<std::vector<uint8_t>> GetComponentState(const StateTarget& t);
// Loads state bytes ("set component state: %w", also for a custom block the
// processor cannot read). On success a pending program selection is dropped.
Result<> SetComponentState(const StateTarget& t, std::span<const uint8_t> bytes);

// Host-level forms. A null stream, a stream error, a short write or any load
// or save error gives kResultFalse.
tresult ComponentSetState(const StateTarget& t, IBStream* stream);
tresult ComponentGetState(const StateTarget& t, IBStream* stream);
tresult EditControllerSetComponentState(const StateTarget& t, IBStream* stream);
tresult EditControllerSetState(const StateTarget& t, IBStream* stream);
tresult EditControllerGetState(const StateTarget& t, IBStream* stream);

}  // namespace norvan::controller
