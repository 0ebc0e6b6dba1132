#include "pkg/framework/process/driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace norvan::process {

namespace {

// Built at load time so that failing a block never allocates on the audio thread.
const Error kNilProcessData = Error::New("process: nil process data");
const Error kNotSetUp = Error::New("process: processing not set up");
const Error kUnsupportedSampleSize = Error::New("process: host requested an unsupported sample size");

// push_back that refuses to grow: the lists are sized before processing, and
// a layout that outgrows them loses views rather than allocating.
template <class T>
bool pushBounded(std::vector<T>& v, const T& x) {
  if (v.size() == v.capacity()) return false;
  v.push_back(x);
  return true;
}

// Host accessors: a null object, table or slot reads as zero items.
int32_t parameterCount(IParameterChanges* c) {
  if (c == nullptr || c->lpVtbl == nullptr || c->lpVtbl->getParameterCount == nullptr) return 0;
  return c->lpVtbl->getParameterCount(c);
}
IParamValueQueue* parameterData(IParameterChanges* c, int32_t i) {
  if (c == nullptr || c->lpVtbl == nullptr || c->lpVtbl->getParameterData == nullptr) return nullptr;
  return c->lpVtbl->getParameterData(c, i);
}
// A queue whose parameter ID cannot be read names no parameter: it has no
// points, instead of lending them to parameter 0.
bool hasParameterID(IParamValueQueue* q) { return q->lpVtbl != nullptr && q->lpVtbl->getParameterId != nullptr; }
ParamID parameterID(IParamValueQueue* q) { return q->lpVtbl->getParameterId(q); }
int32_t pointCount(IParamValueQueue* q) {
  if (q->lpVtbl == nullptr || q->lpVtbl->getPointCount == nullptr) return 0;
  return q->lpVtbl->getPointCount(q);
}
// The value is copied out only when the host reports success.
tresult point(IParamValueQueue* q, int32_t i, int32_t* offset, double* value) {
  if (q->lpVtbl == nullptr || q->lpVtbl->getPoint == nullptr) return kResultFalse;
  int32_t o = 0;
  double v = 0;
  const tresult r = q->lpVtbl->getPoint(q, i, &o, &v);
  if (r == kResultOk) {
    *offset = o;
    *value = v;
  }
  return r;
}

void copyTransport(TransportInfo& t, const ProcessContext& pc) {
  t.IsPlaying = (pc.state & kPlaying) != 0;
  t.IsRecording = (pc.state & kRecording) != 0;
  t.IsCycling = (pc.state & kCycleActive) != 0;
  t.ProjectTimeSamples = pc.projectTimeSamples;
  if ((pc.state & kTempoValid) != 0) {
    t.HasTempo = true;
    t.Tempo = pc.tempo;
  }
  if ((pc.state & kTimeSigValid) != 0) {
    t.HasTimeSignature = true;
    t.TimeSigNumerator = pc.timeSigNumerator;
    t.TimeSigDenominator = pc.timeSigDenominator;
  }
  if ((pc.state & kProjectTimeMusicValid) != 0) {
    t.HasMusicalTime = true;
    t.ProjectTimeMusic = pc.projectTimeMusic;
  }
  if ((pc.state & kBarPositionValid) != 0) {
    t.HasBarPosition = true;
    t.BarPositionMusic = pc.barPositionMusic;
  }
  if ((pc.state & kCycleValid) != 0) {
    t.HasCycle = true;
    t.CycleStartMusic = pc.cycleStartMusic;
    t.CycleEndMusic = pc.cycleEndMusic;
  }
  if ((pc.state & kContTimeValid) != 0) {
    t.HasContinuousTime = true;
    t.ContinuousTimeSamples = pc.continousTimeSamples;
  }
  if ((pc.state & kClockValid) != 0) t.SamplesToNextClock = pc.samplesToNextClock;
}

// Maps the host's buses onto the per-bus views, bus after bus into `flat`.
// A bus that is inactive, has another channel count or lacks a channel
// pointer stays unmapped.
void appendAudioBuffers(std::vector<Channel>& flat, std::vector<BusBuffers>& views, const AudioBusBuffers* host,
                        int32_t hostCount, int32_t n) {
  const size_t count = std::min(static_cast<size_t>(hostCount), views.size());
  for (size_t b = 0; b < count; ++b) {
    BusBuffers& view = views[b];
    const bus::Info* info = view.BusInfo;
    if (info == nullptr || !info->Active() || host[b].numChannels != info->ChannelCount) continue;
    Sample32** ptrs = host[b].channelBuffers32;
    const size_t before = flat.size();
    bool complete = ptrs != nullptr;
    for (int32_t ch = 0; complete && ch < host[b].numChannels; ++ch) {
      complete = ptrs[ch] != nullptr && pushBounded(flat, Channel(ptrs[ch], static_cast<size_t>(n)));
    }
    if (complete && flat.size() - before == static_cast<size_t>(info->ChannelCount)) {
      bool fits = true;
      for (size_t i = before; fits && i < flat.size(); ++i) fits = pushBounded(view.Channels, flat[i]);
      if (fits) continue;
      view.Channels.clear();
    }
    flat.resize(before);
  }
}

// A host sample position moved on by `by`. The host may hand over any
// 64-bit position; near the end of the range the sum wraps, as the host's own
// counter does, rather than overflowing.
int64_t advanced(int64_t position, int32_t by) {
  return static_cast<int64_t>(static_cast<uint64_t>(position) + static_cast<uint64_t>(static_cast<int64_t>(by)));
}

Channel chunkOf(Channel ch, int32_t start, int32_t end) {
  const size_t s = static_cast<size_t>(start);
  const size_t e = std::min(ch.size(), static_cast<size_t>(end));
  return ch.subspan(s, e - s);
}

// Stores v as element k of a list that already holds at least k elements,
// within the capacity Prepare gave it: growing by one inside the capacity
// never allocates. Returns false when the list is full.
inline bool putAt(std::vector<Channel>& list, size_t k, const Channel& v) {
  if (k < list.size()) {
    list[k] = v;
    return true;
  }
  return pushBounded(list, v);
}

// The chunk lists are overwritten in place and only cut to length at the
// end: a chunk of the same layout as the one before costs no resizing.
void sliceChannels(const std::vector<Channel>& full, std::vector<Channel>& chunk, int32_t start, int32_t end) {
  size_t k = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i].size() <= static_cast<size_t>(start)) continue;
    if (!putAt(chunk, k, chunkOf(full[i], start, end))) break;
    ++k;
  }
  chunk.resize(k);
}

void sliceBusBuffers(const std::vector<BusBuffers>& full, std::vector<BusBuffers>& chunk, std::vector<Channel>& flat,
                     int32_t start, int32_t end) {
  size_t total = 0;
  const size_t count = std::min(full.size(), chunk.size());
  for (size_t b = 0; b < count; ++b) {
    const std::vector<Channel>& src = full[b].Channels;
    std::vector<Channel>& dst = chunk[b].Channels;
    chunk[b].BusInfo = full[b].BusInfo;
    size_t k = 0;
    for (size_t i = 0; i < src.size(); ++i) {
      if (src[i].size() <= static_cast<size_t>(start)) continue;
      const Channel v = chunkOf(src[i], start, end);
      if (!putAt(dst, k, v)) break;
      ++k;
      if (putAt(flat, total, v)) ++total;
    }
    dst.resize(k);
  }
  flat.resize(total);
}

// Stable in-place merge sort (insertion-sorted blocks, then rotation-based
// merges): no scratch memory, so it is safe on the audio thread.
using Changes = ParameterChange*;

bool less(Changes d, int i, int j) { return d[i].SampleOffset < d[j].SampleOffset; }

void insertionSort(Changes d, int a, int b) {
  for (int i = a + 1; i < b; ++i)
    for (int j = i; j > a && less(d, j, j - 1); --j) std::swap(d[j], d[j - 1]);
}

void symMerge(Changes d, int a, int m, int b) {
  if (m - a == 1) {
    int i = m, j = b;
    while (i < j) {
      const int h = static_cast<int>(static_cast<unsigned>(i + j) >> 1);
      if (less(d, h, a)) i = h + 1; else j = h;
    }
    for (int k = a; k < i - 1; ++k) std::swap(d[k], d[k + 1]);
    return;
  }
  if (b - m == 1) {
    int i = a, j = m;
    while (i < j) {
      const int h = static_cast<int>(static_cast<unsigned>(i + j) >> 1);
      if (!less(d, m, h)) i = h + 1; else j = h;
    }
    for (int k = m; k > i; --k) std::swap(d[k], d[k - 1]);
    return;
  }
  const int mid = static_cast<int>(static_cast<unsigned>(a + b) >> 1);
  const int n = mid + m;
  int start, r;
  if (m > mid) {
    start = n - b;
    r = mid;
  } else {
    start = a;
    r = m;
  }
  const int p = n - 1;
  while (start < r) {
    const int c = static_cast<int>(static_cast<unsigned>(start + r) >> 1);
    if (!less(d, p - c, c)) start = c + 1; else r = c;
  }
  const int end = n - start;
  if (start < m && m < end) std::rotate(d + start, d + m, d + end);
  if (a < start && start < mid) symMerge(d, a, start, mid);
  if (mid < end && end < b) symMerge(d, mid, end, b);
}

void stableSort(Changes d, int n) {
  int block = 20;
  int a = 0, b = block;
  for (; b <= n; a = b, b += block) insertionSort(d, a, b);
  insertionSort(d, a, n);
  while (block < n) {
    a = 0;
    b = 2 * block;
    for (; b <= n; a = b, b += 2 * block) symMerge(d, a, a + block, b);
    if (const int m = a + block; m < n) symMerge(d, a, m, n);
    block *= 2;
  }
}

// With scratch as long as the data: merges the natural runs (each host queue
// usually arrives in order) pass by pass. std::merge takes the first run's
// element among equals, so the sort is stable.
void mergeRuns(ParameterChange* data, ParameterChange* scratch, int n) {
  auto byOffset = [](const ParameterChange& x, const ParameterChange& y) { return x.SampleOffset < y.SampleOffset; };
  auto runEnd = [&](const ParameterChange* d, int i) {
    int j = i + 1;
    while (j < n && !byOffset(d[j], d[j - 1])) ++j;
    return j;
  };
  ParameterChange* src = data;
  ParameterChange* dst = scratch;
  for (;;) {
    int runs = 0;
    for (int i = 0; i < n; ++runs) {
      const int m = runEnd(src, i);
      const int e = m < n ? runEnd(src, m) : n;
      std::merge(src + i, src + m, src + m, src + e, dst + i, byOffset);
      i = e;
    }
    std::swap(src, dst);
    if (runs <= 1) break;
  }
  if (src != data) std::copy(src, src + n, data);
}

}  // namespace

const Error& ErrNilProcessData() { return kNilProcessData; }
const Error& ErrProcessingNotSetUp() { return kNotSetUp; }
const Error& ErrUnsupportedSampleSize() { return kUnsupportedSampleSize; }

void SortParameterChanges(Context& ctx, std::span<ParameterChange> scratch) {
  const int n = ctx.changeCount;
  if (n < 2) return;
  ParameterChange* d = ctx.paramChanges.data();
  bool sorted = true;
  for (int i = 1; sorted && i < n; ++i) sorted = !less(d, i, i - 1);
  if (sorted) return;
  if (scratch.size() >= static_cast<size_t>(n)) {
    mergeRuns(d, scratch.data(), n);
  } else {
    stableSort(d, n);
  }
}

Driver::Driver(framework::Processor* processor, programs::FactoryPrograms* programs)
    : processor_(processor),
      automation_(dynamic_cast<framework::AutomationParameterProcessor*>(processor)),
      segmented_(dynamic_cast<framework::SegmentedProcessor*>(processor)),
      observer_(dynamic_cast<framework::HostCallObserver*>(processor)),
      programs_(programs) {}

void Driver::Prepare(Context& ctx, size_t outputEventCapacity) {
  if (!ctx.eventBuffer) {
    ctx.eventBuffer = midi::NewEventBuffer(outputEventCapacity);
  } else {
    ctx.eventBuffer->ReserveOutputEvents(outputEventCapacity);
  }
  auto lists = std::make_unique<ChunkLists>();
  lists->sortScratch.resize(ctx.paramChanges.size());
  lists->input.reserve(ctx.Input.capacity());
  lists->output.reserve(ctx.Output.capacity());
  if (ctx.Buses) {
    auto size = [](const std::vector<BusBuffers>& full, std::vector<BusBuffers>& chunk) {
      chunk.resize(full.size());
      for (size_t b = 0; b < full.size(); ++b) {
        chunk[b].BusInfo = full[b].BusInfo;
        const int32_t n = full[b].BusInfo ? full[b].BusInfo->ChannelCount : 0;
        chunk[b].Channels.reserve(std::max<size_t>(full[b].Channels.capacity(), static_cast<size_t>(std::max(n, 0))));
      }
    };
    size(ctx.Buses->InputBuses, lists->inputBuses);
    size(ctx.Buses->OutputBuses, lists->outputBuses);
  }
  chunks_.Publish(lists.release());
  notes_.SetBuses(ctx.Buses ? ctx.Buses->BusConfig : nullptr);
}

void Driver::observe(std::string_view method, int64_t a, int64_t b, int64_t c, double value) {
  if (observer_ == nullptr) return;
  observer_->ObserveHostCall(framework::HostCall{method, {a, b, c}, value});
}

Result<> Driver::Process(const ProcessData* data, bool processing, Context* ctx, double sampleRate) {
  if (data == nullptr) return Fail(kNilProcessData);
  if (!processing) return {};
  if (ctx == nullptr) return Fail(kNotSetUp);
  observe("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs, 0);
  if (data->symbolicSampleSize != kSample32) return Fail(kUnsupportedSampleSize);

  ctx->SampleRate = sampleRate;
  ctx->ResetParameterChanges();
  if (ctx->eventBuffer) ctx->eventBuffer->ClearAll();
  ctx->Input.clear();
  ctx->Output.clear();
  if (ctx->Buses) {
    for (BusBuffers& b : ctx->Buses->InputBuses) b.Channels.clear();
    for (BusBuffers& b : ctx->Buses->OutputBuses) b.Channels.clear();
  }
  ctx->SetNumSamples(data->numSamples);
  if (ctx->Transport) {
    *ctx->Transport = TransportInfo{};
    if (data->processContext != nullptr) copyTransport(*ctx->Transport, *data->processContext);
  }
  mapAudioBuffers(*ctx, *data);
  notes_.collectInputEvents(data->inputEvents);
  collectParameterChanges(*ctx, data->inputParameterChanges);
  if (programs_ != nullptr) programs_->ApplyPending(ctx->GetParameterChanges());

  if (ctx->changeCount > 0) {
    auto lists = chunks_.Read();
    SortParameterChanges(*ctx, lists ? std::span<ParameterChange>(lists->sortScratch) : std::span<ParameterChange>());
    ChunkLists empty;  // no Prepare yet: chunks see no channels, nothing is allocated
    processSampleAccurate(*ctx, lists ? *lists : empty, data->outputEvents);
  } else {
    notes_.publishInputEvents(*ctx, 0, ctx->NumSamples());
    processor_->ProcessAudio(ctx);
    notes_.sendOutputNotes(*ctx, data->outputEvents, 0);
  }
  return {};
}

void Driver::mapAudioBuffers(Context& ctx, const ProcessData& data) {
  if (!ctx.Buses) return;
  const int32_t n = ctx.NumSamples();
  if (data.numInputs > 0 && data.inputs != nullptr)
    appendAudioBuffers(ctx.Input, ctx.Buses->InputBuses, data.inputs, data.numInputs, n);
  if (data.numOutputs > 0 && data.outputs != nullptr)
    appendAudioBuffers(ctx.Output, ctx.Buses->OutputBuses, data.outputs, data.numOutputs, n);
}

void Driver::addChange(Context& ctx, uint32_t id, double value, int32_t offset) {
  if (static_cast<size_t>(ctx.changeCount) < ctx.paramChanges.size()) {
    ctx.paramChanges[static_cast<size_t>(ctx.changeCount)] = ParameterChange{id, value, offset};
    ++ctx.changeCount;
    return;
  }
  LatestEntry& e = latest_[id % latest_.size()];
  if (e.block != blockSerial_ || e.id != id) {
    e = LatestEntry{blockSerial_, id, -1};
    for (int32_t i = ctx.changeCount - 1; i >= 0; --i) {
      if (ctx.paramChanges[static_cast<size_t>(i)].ParamID == id) {
        e.index = i;
        break;
      }
    }
  }
  if (e.index < 0) {
    ++ctx.droppedCount;
    return;
  }
  ParameterChange& c = ctx.paramChanges[static_cast<size_t>(e.index)];
  c.Value = value;
  c.SampleOffset = offset;
  ++ctx.coalescedCount;
}

void Driver::collectParameterChanges(Context& ctx, IParameterChanges* changes) {
  ++blockSerial_;  // forgets the previous block's latest entries
  if (changes == nullptr) return;
  const int32_t queues = parameterCount(changes);
  for (int32_t qi = 0; qi < queues; ++qi) {
    IParamValueQueue* q = parameterData(changes, qi);
    if (q == nullptr || !hasParameterID(q)) continue;
    const ParamID id = parameterID(q);
    const int32_t points = pointCount(q);
    for (int32_t pi = 0; pi < points; ++pi) {
      int32_t offset = 0;
      double value = 0;
      if (point(q, pi, &offset, &value) != kResultOk) continue;
      addChange(ctx, id, value, offset);
    }
  }
}

template <typename F>
void Driver::forEachGroup(std::span<const ParameterChange> changes, int32_t total, param::Registry* hookRegistry,
                          Context& ctx, F&& cut) {
  size_t i = 0;
  while (i < changes.size()) {
    const int32_t offset = changes[i].SampleOffset;
    cut(std::min(offset, total));
    size_t j = i + 1;
    while (j < changes.size() && changes[j].SampleOffset == offset) ++j;
    const std::span<const ParameterChange> group = changes.subspan(i, j - i);
    if (observer_ != nullptr)
      for (const ParameterChange& c : group)
        observe("IAudioProcessor.process.parameter", c.ParamID, c.SampleOffset, 0, c.Value);
    applyParameterChanges(ctx, group, hookRegistry);
    i = j;
  }
}

void Driver::processSampleAccurate(Context& ctx, ChunkLists& lists, IEventList* outputEvents) {
  const int32_t total = ctx.NumSamples();
  const std::span<const ParameterChange> changes = ctx.GetParameterChanges();
  // The hook's registry, read once for the block.
  param::Registry* hookRegistry = automation_ != nullptr ? processor_->GetParameters() : nullptr;
  // A processor that takes the block whole sees the same stretches and the
  // same changes between them, without the cutting. Its loop is its own:
  // with the choice made inside one loop for both ways, the loop alone cost
  // about a sixth of a dense automation point.
  if (segmented_ != nullptr && segmented_->TakesWholeBlock(ctx)) {
    // The chunk lists' view (process) is the one read section of the global
    // domain over every stretch: what the processor loads from a published
    // cell in the first stays valid through the last.
    notes_.publishInputEvents(ctx, 0, total);
    int32_t last = 0;
    forEachGroup(changes, total, hookRegistry, ctx, [&](int32_t o) {
      if (last < o) {
        segmented_->ProcessSegment(&ctx, last, o);
        last = o;
      }
    });
    if (last < total) segmented_->ProcessSegment(&ctx, last, total);
    notes_.sendOutputNotes(ctx, outputEvents, 0);
    return;
  }
  int32_t last = 0;
  forEachGroup(changes, total, hookRegistry, ctx, [&](int32_t o) {
    if (last < o) {
      processChunk(ctx, lists, last, o, outputEvents);
      last = o;
    }
  });
  if (last < total) processChunk(ctx, lists, last, total, outputEvents);
}

void Driver::applyParameterChanges(Context& ctx, std::span<const ParameterChange> group, param::Registry* reg) {
  const bool hasPrograms = programs_ != nullptr;
  const uint32_t programID = hasPrograms ? programs_->List().ParameterID : 0;
  if (hasPrograms) {
    for (const ParameterChange& c : group)
      if (c.ParamID == programID) programs_->ApplyFromAutomation(c.Value);
  }
  for (const ParameterChange& c : group) {
    if (hasPrograms && c.ParamID == programID) continue;
    // One lookup serves both steps when the hook's registry is the context's.
    param::Parameter* p = lookup(ctx.params, c.ParamID);
    if (p != nullptr) p->SetNormalized(c.Value);
    if (reg == nullptr || !std::isfinite(c.Value)) continue;
    const bool known = reg == ctx.params ? p != nullptr : lookup(reg, c.ParamID) != nullptr;
    if (known) automation_->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
  }
}

param::Parameter* Driver::lookupMiss(param::Registry* reg, uint32_t id) {
  param::Parameter* p = reg->Get(id);
  if (p != nullptr) paramCache_[id % paramCache_.size()] = CachedParam{reg, id, p};
  return p;
}

void Driver::processChunk(Context& ctx, ChunkLists& lists, int32_t start, int32_t end, IEventList* outputEvents) {
  const int32_t full = ctx.NumSamples();
  ctx.SetNumSamples(end - start);
  MultiBusContext* mb = ctx.Buses.get();
  if (mb != nullptr) {
    sliceBusBuffers(mb->InputBuses, lists.inputBuses, lists.input, start, end);
    sliceBusBuffers(mb->OutputBuses, lists.outputBuses, lists.output, start, end);
  } else {
    sliceChannels(ctx.Input, lists.input, start, end);
    sliceChannels(ctx.Output, lists.output, start, end);
  }

  // The chunk lists are swapped in (no copy) and swapped back on every way
  // out, a fault inside the processor included, so the next block finds
  // the context whole.
  struct Restore {
    Context& ctx;
    ChunkLists& lists;
    MultiBusContext* mb;
    int32_t full;
    const TransportInfo* saved = nullptr;  // the host's transport, when adjusted
    ~Restore() {
      if (saved != nullptr) *ctx.Transport = *saved;
      ctx.Input.swap(lists.input);
      ctx.Output.swap(lists.output);
      if (mb != nullptr) {
        mb->InputBuses.swap(lists.inputBuses);
        mb->OutputBuses.swap(lists.outputBuses);
      }
      ctx.SetNumSamples(full);
    }
  } restore{ctx, lists, mb, full};
  ctx.Input.swap(lists.input);
  ctx.Output.swap(lists.output);
  if (mb != nullptr) {
    mb->InputBuses.swap(lists.inputBuses);
    mb->OutputBuses.swap(lists.outputBuses);
  }

  notes_.publishInputEvents(ctx, start, end);

  TransportInfo* t = ctx.Transport.get();
  if (start > 0 && t != nullptr && t->IsPlaying) {
    savedTransport_ = *t;
    restore.saved = &savedTransport_;
    t->ProjectTimeSamples = advanced(t->ProjectTimeSamples, start);
    if (t->HasContinuousTime) t->ContinuousTimeSamples = advanced(t->ContinuousTimeSamples, start);
    const double spb = t->GetSamplesPerBeat(ctx.SampleRate);
    if (t->HasMusicalTime && spb > 0) t->ProjectTimeMusic += static_cast<double>(start) / spb;
  }

  processor_->ProcessAudio(&ctx);
  notes_.sendOutputNotes(ctx, outputEvents, start);
}

}  // namespace norvan::process
