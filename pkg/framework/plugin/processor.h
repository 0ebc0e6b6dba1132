// What a plug-in author implements: the Processor and its optional
// capabilities. The framework probes a processor for each capability with
// dynamic_cast, so a processor simply inherits the ones it offers:
//
//   class myProcessor : public framework::Processor,
//                       public framework::TerminatingProcessor { ... };
//
// Capabilities are separate interfaces rather than subclasses of Processor,
// so a processor can combine any of them without virtual inheritance.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "pkg/base/error.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/process/context.h"
#include "pkg/vst3/io.h"

namespace norvan::programs {
struct FactoryProgramList;  // with the factory programs
}
namespace norvan::editor {
class EditorView;  // editor.h: what an editor implements
struct EditorContext;
}  // namespace norvan::editor

namespace norvan::framework {

class Processor {
 public:
  virtual ~Processor() = default;
  virtual bus::Configuration* GetBuses() = 0;
  virtual int32_t GetLatencySamples() = 0;
  virtual param::Registry* GetParameters() = 0;
  virtual int32_t GetTailSamples() = 0;
  virtual Result<> Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  virtual void ProcessAudio(process::Context* ctx) = 0;
  virtual Result<> SetActive(bool active) = 0;
};

// Called at terminate and at final release until one call has succeeded.
class TerminatingProcessor {
 public:
  virtual Result<> Terminate() = 0;

 protected:
  ~TerminatingProcessor() = default;
};

// Called at setProcessing, before the framework's flag changes.
class ProcessingStateProcessor {
 public:
  virtual Result<> SetProcessing(bool processing) = 0;

 protected:
  ~ProcessingStateProcessor() = default;
};

// Asked at setupProcessing when an event output bus exists.
class OutputEventCapacityProvider {
 public:
  virtual int OutputEventCapacity(int32_t maxBlockSize) = 0;

 protected:
  ~OutputEventCapacityProvider() = default;
};

// Handed a function at instance creation that reports a latency change to the host.
class LatencyChangeProcessor {
 public:
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;

 protected:
  ~LatencyChangeProcessor() = default;
};

class StatefulProcessor {
 public:
  virtual Result<> LoadCustomState(vst3::Reader& reader) = 0;
  virtual Result<> SaveCustomState(vst3::Writer& writer) = 0;

 protected:
  ~StatefulProcessor() = default;
};

// After the controller stores a value (host's UI thread).
class ControllerParameterProcessor {
 public:
  virtual void ControllerParameterChanged(uint32_t id, double normalized) = 0;

 protected:
  ~ControllerParameterProcessor() = default;
};

// For each automation value applied during processing (audio thread).
class AutomationParameterProcessor {
 public:
  virtual void AutomationParameterChanged(uint32_t id, double normalized) = 0;

 protected:
  ~AutomationParameterProcessor() = default;
};

// Renders a block with automation whole instead of in chunks cut at the
// automation's offsets, for a processor whose per-chunk cost outweighs its
// work at dense automation. Asked once per automated block, after the
// changes are sorted (Context::GetParameterChanges()); on yes the driver
// calls ProcessSegment for each stretch that would have been a chunk, in
// order, and applies each group of changes between the calls exactly as it
// does between chunks. The context stays the whole block's throughout: its
// channels, NumSamples() and transport are the block's, input events are
// published once for the block before the first stretch and output notes
// are sent once after the last; [start, end) names the stretch. All the
// stretches run inside one read section of the global reclamation domain,
// so an object that the first loads from a reclaim::Cell stays valid through
// the last.
class SegmentedProcessor {
 public:
  virtual bool TakesWholeBlock(const process::Context& ctx) = 0;
  virtual void ProcessSegment(process::Context* ctx, int32_t start, int32_t end) = 0;

 protected:
  ~SegmentedProcessor() = default;
};

class MIDIControllerMapper {
 public:
  // The parameter ID a MIDI controller maps to, or none.
  virtual std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel,
                                                           int16_t controller) = 0;

 protected:
  ~MIDIControllerMapper() = default;
};

// One host call as an observer sees it. Method points to a string literal so
// reporting never allocates, even on the audio thread.
struct HostCall {
  std::string_view Method;
  std::array<int64_t, 3> Int{};
  double Float = 0;
};

// Sees every host call before its work is done, on the calling thread
// (the audio thread for process: an observer must be real-time safe there).
class HostCallObserver {
 public:
  virtual void ObserveHostCall(const HostCall& call) = 0;

 protected:
  ~HostCallObserver() = default;
};

class FactoryProgramProvider {
 public:
  virtual void ApplyFactoryProgram(int32_t index) = 0;
  virtual programs::FactoryProgramList FactoryPrograms() = 0;

 protected:
  ~FactoryProgramProvider() = default;
};

// Asked when the host creates the "editor" view; none gives the host no view.
class EditorProvider {
 public:
  virtual std::unique_ptr<editor::EditorView> CreateEditor(const editor::EditorContext& ctx) = 0;

 protected:
  ~EditorProvider() = default;
};

class EditorStateProvider {
 public:
  virtual Result<> LoadEditorState(vst3::Reader& reader) = 0;
  virtual Result<> SaveEditorState(vst3::Writer& writer) = 0;

 protected:
  ~EditorStateProvider() = default;
};

}  // namespace norvan::framework
