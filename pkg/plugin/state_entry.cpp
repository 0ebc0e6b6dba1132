/*
 * Moves an instance's state between host streams and the state manager. Loading reads the whole
 * stream into memory, restores it through a manager built for that call, then drops any pending
 * program selection; saving runs the other way and writes the bytes once. The controller's
 * setState and getState use the processor's own editor state if it has one and otherwise fall back
 * to the component functions, so one host call may then be observed under two method names.
 */
#include "pkg/plugin/state_entry.h"

#include <optional>
#include <string_view>

#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/handler.h"
#include "pkg/plugin/programs.h"
#include "pkg/vst3/stream.h"

namespace norvan::controller {

namespace {

void trace(framework::Processor* p, std::string_view method, int64_t a = 0) {
  auto* observer = dynamic_cast<framework::HostCallObserver*>(p);
  if (observer == nullptr) return;
  framework::HostCall call;
  call.Method = method;
  call.Int = {a, 0, 0};
  observer->ObserveHostCall(call);
}

// The whole rest of a host stream, or none on a null stream or read error.
std::optional<std::vector<uint8_t>> readStream(IBStream* stream) {
  if (stream == nullptr) return std::nullopt;
  vst3::StreamWrapper s(stream);
  auto bytes = s.ReadAll();
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The bytes in one write; a short write counts as a failure.
tresult writeStream(IBStream* stream, std::span<const uint8_t> bytes) {
  if (stream == nullptr) return kResultFalse;
  vst3::StreamWrapper s(stream);
  return s.Write(bytes) ? kResultOk : kResultFalse;
}

// Null for a processor that keeps no editor state, and for a null processor.
framework::EditorStateProvider* editorStateProvider(framework::Processor* p) {
  return dynamic_cast<framework::EditorStateProvider*>(p);
}

}  // namespace

// The manager holds raw pointers to the registry and, through its two lambdas, to the processor,
// so it must not outlive them. The functions here build one per call.
Result<state::Manager> stateManager(framework::Processor* processor) {
  if (processor == nullptr) return Fail("component has no processor");
  param::Registry* registry = processor->GetParameters();
  if (registry == nullptr) return Fail("processor has no parameter registry");
  state::Manager m;
  m.registry = registry;
  if (auto* custom = dynamic_cast<framework::StatefulProcessor*>(processor)) {
    m.customSave = [custom](vst3::Writer& w) { return custom->SaveCustomState(w); };
    m.customLoad = [custom](vst3::Reader& r) { return custom->LoadCustomState(r); };
  }
  return m;
}

Result<std::vector<uint8_t>> GetComponentState(const StateTarget& t) {
  trace(t.processor, "IComponent.getState");
  auto m = stateManager(t.processor);
  // Each layer adds its prefix, giving for example "get component state: component has no
  // processor".
  if (!m) return Fail(m.error().Wrap("get component state"));
  auto bytes = m->SaveBytes();
  if (!bytes) return Fail(bytes.error().Wrap("get component state"));
  return bytes;
}

Result<> SetComponentState(const StateTarget& t, std::span<const uint8_t> bytes) {
  trace(t.processor, "IComponent.setState", static_cast<int64_t>(bytes.size()));
  auto m = stateManager(t.processor);
  if (!m) return Fail(m.error().Wrap("set component state"));
  if (auto r = m->LoadBytes(bytes); !r) return Fail(r.error().Wrap("set component state"));
  // Done after a successful load alone. A selection left pending would be applied at a later
  // block, on top of the state just restored; after a failed load it stays valid.
  if (t.programs != nullptr) t.programs->DropPending();
  return {};
}

tresult ComponentSetState(const StateTarget& t, IBStream* stream) {
  auto bytes = readStream(stream);
  if (!bytes) return kResultFalse;
  // A null processor gives null here as well, so the latency calls below are skipped and
  // SetComponentState reports the failure.
  auto* latency = dynamic_cast<framework::LatencyChangeProcessor*>(t.processor);
  // The latency has to be sampled before the load to show whether the load changed it. The 0 is a
  // filler that is not compared when latency is null.
  const int32_t before = latency != nullptr ? t.processor->GetLatencySamples() : 0;
  if (!SetComponentState(t, *bytes)) return kResultFalse;
  if (latency != nullptr && t.processor->GetLatencySamples() != before && t.handler != nullptr) {
    t.handler->NotifyLatencyChanged();
  }
  return kResultOk;
}

tresult ComponentGetState(const StateTarget& t, IBStream* stream) {
  auto bytes = GetComponentState(t);
  // Saving finishes before the stream is touched, so a failed save writes nothing to the host.
  if (!bytes) return kResultFalse;
  return writeStream(stream, *bytes);
}

tresult EditControllerSetComponentState(const StateTarget& t, IBStream* stream) {
  trace(t.processor, "IEditController.setComponentState");
  return ComponentSetState(t, stream);
}

tresult EditControllerSetState(const StateTarget& t, IBStream* stream) {
  trace(t.processor, "IEditController.setState");
  framework::EditorStateProvider* editor = editorStateProvider(t.processor);
  // Goes through the full component load, including the latency check and the dropped program
  // selection.
  if (editor == nullptr) return ComponentSetState(t, stream);
  auto bytes = readStream(stream);
  if (!bytes) return kResultFalse;
  vst3::BytesReader reader(*bytes);
  return editor->LoadEditorState(reader) ? kResultOk : kResultFalse;
}

tresult EditControllerGetState(const StateTarget& t, IBStream* stream) {
  trace(t.processor, "IEditController.getState");
  framework::EditorStateProvider* editor = editorStateProvider(t.processor);
  if (editor == nullptr) return ComponentGetState(t, stream);
  // Editor state is collected in memory first, so an error halfway leaves the host's stream
  // unwritten.
  vst3::BufferWriter buffer;
  if (!editor->SaveEditorState(buffer)) return kResultFalse;
  return writeStream(stream, buffer.Bytes());
}

}  // namespace norvan::controller
