// The process driver: turns one host processing block into ProcessAudio
// calls on the instance's process context.
//
// It maps the host's 32-bit channel buffers into views without copying,
// copies the transport, gathers the block's automation into the context's
// fixed-length storage and cuts the block at the automation offsets, so each
// value takes effect at its exact sample. Note events travel the same path.
//
// Everything in Process runs on the audio thread and allocates nothing once
// Prepare has sized the reusable lists for the bus layout: list growth is
// refused rather than performed there.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "include/vst3/audio_processor.h"
#include "pkg/base/error.h"
#include "pkg/base/reclaim.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/framework/process/context.h"
#include "pkg/midi/midi.h"
#include "pkg/plugin/programs.h"

namespace norvan::process {

// "process: nil process data"
const Error& ErrNilProcessData();
// "process: processing not set up"
const Error& ErrProcessingNotSetUp();
// "process: host requested an unsupported sample size"
const Error& ErrUnsupportedSampleSize();

// Stable in place by SampleOffset: equal offsets keep collection order. The
// usual block (one ordered queue) is only checked. With `scratch` at least as
// long as the changes the natural runs are merged through it; without, the
// changes are sorted in place. Allocates nothing.
void SortParameterChanges(Context& ctx, std::span<ParameterChange> scratch = {});

class Driver {
 public:
  // `programs` may be null (no factory programs). The processor's optional
  // AutomationParameterProcessor, SegmentedProcessor and HostCallObserver
  // faces are probed here.
  explicit Driver(framework::Processor* processor, programs::FactoryPrograms* programs = nullptr);
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // For every context before it is published (never on the audio thread):
  // gives it an event buffer with room for `outputEventCapacity` output
  // events, sizes the chunk lists for its bus layout and takes the event
  // buses from its bus configuration.
  void Prepare(Context& ctx, size_t outputEventCapacity = midi::defaultQueueCapacity);

  // One host block. `processing` and `sampleRate` are the instance's
  // atomically loaded flag and rate; `ctx` its current context or null.
  Result<> Process(const ProcessData* data, bool processing, Context* ctx, double sampleRate);

  midi::NoteEvents& Notes() { return notes_; }

 private:
  void mapAudioBuffers(Context& ctx, const ProcessData& data);
  void collectParameterChanges(Context& ctx, IParameterChanges* changes);
  // `reg`: the registry of the processor's automation hook, null without one.
  void applyParameterChanges(Context& ctx, std::span<const ParameterChange> group, param::Registry* reg);
  void observe(std::string_view method, int64_t a, int64_t b, int64_t c, double value);

  framework::Processor* processor_;
  framework::AutomationParameterProcessor* automation_;
  framework::SegmentedProcessor* segmented_;
  framework::HostCallObserver* observer_;
  programs::FactoryPrograms* programs_;

  // Reusable chunk views, sized by Prepare for one context's bus layout and
  // published whole, so a setupProcessing never resizes lists that a block
  // in flight is using.
  struct ChunkLists {
    std::vector<Channel> input;
    std::vector<Channel> output;
    std::vector<BusBuffers> inputBuses;
    std::vector<BusBuffers> outputBuses;
    std::vector<ParameterChange> sortScratch;  // as long as the context's change storage
  };
  void processChunk(Context& ctx, ChunkLists& lists, int32_t start, int32_t end, IEventList* outputEvents);
  // Called with the chunk lists' view alive (a read section of the global
  // domain), which it relies on over every stretch.
  void processSampleAccurate(Context& ctx, ChunkLists& lists, IEventList* outputEvents);
  // For each run of changes at one offset, in order: `cut(offset)` with the
  // offset capped at `total`, then the run applied.
  template <typename F>
  void forEachGroup(std::span<const ParameterChange> changes, int32_t total, param::Registry* hookRegistry,
                    Context& ctx, F&& cut);

  // Registry lookups the audio thread has made. A registry never removes a
  // parameter and its pointers live as long as it does, so a hit stays
  // valid; misses are not remembered (a parameter may be registered later).
  param::Parameter* lookup(param::Registry* reg, uint32_t id) {
    if (reg == nullptr) return nullptr;
    const CachedParam& slot = paramCache_[id % paramCache_.size()];
    if (slot.reg == reg && slot.id == id) return slot.param;
    return lookupMiss(reg, id);
  }
  param::Parameter* lookupMiss(param::Registry* reg, uint32_t id);
  struct CachedParam {
    param::Registry* reg = nullptr;
    uint32_t id = 0;
    param::Parameter* param = nullptr;
  };
  std::array<CachedParam, 64> paramCache_{};

  // Stores one automation point. With the storage full, the latest stored
  // entry of the same parameter takes the point (coalescedCount), else the
  // point is lost (droppedCount). Once the storage is full its IDs no longer
  // change, so the latest entry of an ID (or its absence) found for one
  // overflowing point holds for the rest of the block: a flood costs one
  // search per ID, not one per point.
  void addChange(Context& ctx, uint32_t id, double value, int32_t offset);
  struct LatestEntry {
    uint64_t block = 0;  // blockSerial_ when found
    uint32_t id = 0;
    int32_t index = -1;  // −1: no entry with this ID
  };
  std::array<LatestEntry, 64> latest_{};
  uint64_t blockSerial_ = 0;

  reclaim::Cell<ChunkLists> chunks_;
  TransportInfo savedTransport_;  // a chunk's copy of the host transport
  midi::NoteEvents notes_;
};

}  // namespace norvan::process
