/*
 * Carries notes between a VST3 host's event lists and the processor's event queues, and answers
 * the host's questions about controller assignments. On the way in, collectInputEvents reads the
 * host's list once, then publishInputEvents hands out the part that falls in a given sample range,
 * with offsets counted from the range's start. On the way out, sendOutputNotes checks the queued
 * notes, adds the start back and passes them to the host. Collecting must therefore come before
 * publishing, and sending needs the start of the range just processed. The queues guard their
 * contents with a lock but keep an atomic size, so an empty one can be passed over without
 * locking.
 */
#include "pkg/midi/midi.h"

#include <cmath>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "pkg/framework/plugin/processor.h"
#include "pkg/framework/process/context.h"

namespace norvan::midi {

std::string EventTypeName(EventType t) {
  switch (t) {
    case EventTypeNoteOff: return "NoteOff";
    case EventTypeNoteOn: return "NoteOn";
    case EventTypePolyPressure: return "PolyPressure";
    case EventTypeControlChange: return "ControlChange";
    case EventTypeProgramChange: return "ProgramChange";
    case EventTypeChannelPressure: return "ChannelPressure";
    case EventTypePitchBend: return "PitchBend";
    case EventTypeSystemExclusive: return "SysEx";
    case EventTypeClock: return "Clock";
    case EventTypeStart: return "Start";
    case EventTypeStop: return "Stop";
    case EventTypeContinue: return "Continue";
    case EventTypeReset: return "Reset";
    case EventTypeActiveSensing: return "ActiveSensing";
  }
  // Reached only by values without a case above; the number is kept so the text still identifies
  // them.
  return fmt::format("EventType({})", static_cast<int>(t));
}

// Other types give 0, which is also a valid note number, so a caller must look at Type too before
// relying on the result.
uint8_t Event::Note() const {
  return Type == EventTypeNoteOff || Type == EventTypeNoteOn || Type == EventTypePolyPressure ? Data1 : 0;
}

uint8_t Event::Velocity() const { return Type == EventTypeNoteOff || Type == EventTypeNoteOn ? Data2 : 0; }

std::string Event::String() const {
  std::string part;
  switch (Type) {
    case EventTypeNoteOff:
    case EventTypeNoteOn:
      part = fmt::format("ch:{}, note:{}, vel:{}, ", Channel, Data1, Data2);
      break;
    case EventTypePolyPressure:
      part = fmt::format("ch:{}, note:{}, pressure:{}, ", Channel, Data1, Data2);
      break;
    case EventTypeControlChange:
      part = fmt::format("ch:{}, ctrl:{}, val:{}, ", Channel, Data1, Data2);
      break;
    case EventTypeProgramChange:
      part = fmt::format("ch:{}, prog:{}, ", Channel, Data1);
      break;
    case EventTypeChannelPressure:
      part = fmt::format("ch:{}, pressure:{}, ", Channel, Data1);
      break;
    case EventTypePitchBend:
      part = fmt::format("ch:{}, val:{}, ", Channel, Bend);
      break;
    case EventTypeSystemExclusive:
      part = fmt::format("bytes:{}, ", SysEx.size());
      break;
    default:
      break;
  }
  // Each part ends with its own comma and the doubled braces print as single ones: a note-on gives
  // NoteOn{ch:0, note:60, vel:100, offset:5}.
  return fmt::format("{}{{{}offset:{}}}", EventTypeName(Type), part, Offset);
}

EventQueue::EventQueue() { events_.reserve(defaultQueueCapacity); }

// Keeps the queue sorted by Offset, searching from the back because events that arrive in order
// then need no search. The comparison is strict, so equal offsets keep their order of arrival:
// adding 10 to 0, 10, 20 puts it after the existing 10. Going past the reserved capacity
// allocates.
void EventQueue::Add(const Event& e) {
  std::unique_lock lock(mu_);
  auto at = events_.end();
  while (at != events_.begin() && e.Offset < (at - 1)->Offset) --at;
  events_.insert(at, e);
  size_.store(events_.size(), std::memory_order_release);
}

// Appends copies and leaves both the queue and the list's earlier entries in place, so the caller
// clears either when needed. An Add running at the same moment may be missed by the size check and
// is then seen by a later call.
std::vector<Event>& EventQueue::AppendAllEvents(std::vector<Event>& list) const {
  if (size_.load(std::memory_order_acquire) == 0) return list;
  std::shared_lock lock(mu_);
  list.insert(list.end(), events_.begin(), events_.end());
  return list;
}

void EventQueue::Clear() {
  if (size_.load(std::memory_order_acquire) == 0) return;
  std::unique_lock lock(mu_);
  events_.clear();
  size_.store(0, std::memory_order_release);
}

void EventQueue::Reserve(size_t count) {
  std::unique_lock lock(mu_);
  events_.reserve(count);
}

size_t EventQueue::Len() const { return size_.load(std::memory_order_acquire); }

EventBuffer::EventBuffer(size_t outputCapacity)
    : inputQueue_(std::make_unique<EventQueue>()), outputQueue_(std::make_unique<EventQueue>()) {
  ReserveOutputEvents(outputCapacity);
}

void EventBuffer::ReserveOutputEvents(size_t count) {
  outputQueue_->Reserve(count);
  // The scratch list gets the same room as the queue, so copying up to count events in
  // sendOutputNotes needs no allocation.
  dispatchScratch_.reserve(count);
}

void EventBuffer::ClearAll() {
  inputQueue_->Clear();
  outputQueue_->Clear();
}

std::shared_ptr<EventBuffer> NewEventBuffer(size_t outputCapacity) {
  // A smaller request is raised to the default capacity.
  return std::make_shared<EventBuffer>(std::max(outputCapacity, defaultQueueCapacity));
}

// Maps 0..1 to 0..127: 0.5 gives 63.5 and so 64. Values outside are clamped before the cast, which
// would be undefined for a number that does not fit.
uint8_t velocityToMIDI(double v) {
  const double r = std::round(v * 127.0);  // halves away from zero
  if (!(r > 0)) return 0;                  // also NaN
  if (r > 127) return 127;
  return static_cast<uint8_t>(r);
}

void addOutputNote(IEventList* list, int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                   bool isNoteOn) {
  if (list == nullptr || list->lpVtbl == nullptr || list->lpVtbl->addEvent == nullptr) return;
  ::Event e{};
  e.busIndex = 0;
  e.sampleOffset = sampleOffset;
  e.ppqPosition = 0;
  e.flags = 0;
  const float vel = static_cast<float>(velocity) / 127.0f;
  if (isNoteOn) {
    e.type = kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.tuning = 0;
    e.noteOn.velocity = vel;
    e.noteOn.length = 0;
    // In VST3, -1 says that the note has no ID, so the host matches note-on and note-off by
    // channel and pitch.
    e.noteOn.noteId = -1;
  } else {
    e.type = kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = vel;
    e.noteOff.noteId = -1;
    e.noteOff.tuning = 0;
  }
  list->lpVtbl->addEvent(list, &e);
}

namespace {

int32_t eventCount(IEventList* list) {
  if (list == nullptr || list->lpVtbl == nullptr || list->lpVtbl->getEventCount == nullptr) return 0;
  return list->lpVtbl->getEventCount(list);
}

tresult readEvent(IEventList* list, int32_t index, ::Event* e) {
  if (list == nullptr || list->lpVtbl == nullptr || list->lpVtbl->getEvent == nullptr || e == nullptr)
    return kResultFalse;
  return list->lpVtbl->getEvent(list, index, e);
}

}  // namespace


void NoteEvents::SetBuses(const bus::Configuration* config) {
  std::optional<bus::Info> out;
  if (config != nullptr) out = config->GetBusInfo(bus::kEvent, bus::kOutput, 0);
  // The bus is published before the flag is set, so a reader that sees a newly set flag also finds
  // the bus. When the output goes away, the flag may still read true for a moment while the bus is
  // already null; sendOutputNotes checks both for that reason.
  noteOutputBus_.Publish(out ? new bus::Info(*out) : nullptr);
  hasNoteOutput_.store(out.has_value(), std::memory_order_release);
}

void NoteEvents::collectInputEvents(IEventList* list) {
  // Cleared even when there is no list, or the previous block's notes would be published again.
  blockEvents_.clear();
  if (list == nullptr) return;
  const int32_t n = eventCount(list);
  ::Event host{};
  for (int32_t i = 0; i < n; ++i) {
    // An event the host fails to deliver is skipped and the rest are still read.
    if (readEvent(list, i, &host) != kResultOk) continue;
    Event e;
    if (host.type == kNoteOnEvent) {
      e.Type = EventTypeNoteOn;
      e.Channel = static_cast<uint8_t>(host.noteOn.channel);
      e.Data1 = static_cast<uint8_t>(host.noteOn.pitch);
      e.Data2 = velocityToMIDI(host.noteOn.velocity);
    } else if (host.type == kNoteOffEvent) {
      e.Type = EventTypeNoteOff;
      e.Channel = static_cast<uint8_t>(host.noteOff.channel);
      e.Data1 = static_cast<uint8_t>(host.noteOff.pitch);
      e.Data2 = velocityToMIDI(host.noteOff.velocity);
    } else {
      continue;
    }
    e.Offset = host.sampleOffset;
    blockEvents_.push_back(e);
  }
}

void NoteEvents::publishInputEvents(process::Context& ctx, int32_t start, int32_t end) {
  if (!ctx.eventBuffer) return;
  EventQueue& q = ctx.eventBuffer->Input();
  q.Clear();
  for (const Event& e : blockEvents_) {
    // The range is half-open, so adjacent ranges never share an event: with 0 to 64 and 64 to 128,
    // an event at 64 belongs to the second and gets offset 0.
    if (e.Offset < start || e.Offset >= end) continue;
    Event c = e;
    c.Offset = e.Offset - start;
    q.Add(c);
  }
}

void NoteEvents::sendOutputNotes(process::Context& ctx, IEventList* list, int32_t start) {
  if (list == nullptr || !ctx.eventBuffer || !hasNoteOutput_.load(std::memory_order_acquire)) return;
  auto bus = noteOutputBus_.Read();
  if (!bus || !bus->Active()) return;
  EventBuffer& eb = *ctx.eventBuffer;
  std::vector<Event>& out = eb.DispatchScratch();
  // This appends, so the scratch list must be empty here; the clear after the loop sees to that
  // for the next call.
  eb.Output().AppendAllEvents(out);
  const int32_t n = ctx.NumSamples();
  for (const Event& e : out) {
    // Offsets still count from the start of the processed range; start is added only when the note
    // is sent.
    if (e.Offset < 0 || e.Offset >= n) continue;
    if (e.Note() >= 128 || e.Velocity() >= 128 || e.Channel > 15) continue;
    // Needed besides the check above, since other types report note and velocity 0 there and would
    // pass it.
    if (e.Type != EventTypeNoteOn && e.Type != EventTypeNoteOff) continue;
    addOutputNote(list, start + e.Offset, e.Channel, e.Note(), e.Velocity(), e.Type == EventTypeNoteOn);
  }
  out.clear();
  eb.Output().Clear();
}

int32_t HasMIDIControllerMapping(framework::Processor* p) {
  return dynamic_cast<framework::MIDIControllerMapper*>(p) != nullptr ? 1 : 0;
}

tresult GetMIDIControllerAssignment(framework::Processor* p, const bus::Configuration* buses, int32_t busIndex,
                                    int16_t channel, int16_t controller, ParamID* id) {
  auto* mapper = dynamic_cast<framework::MIDIControllerMapper*>(p);
  if (id == nullptr || mapper == nullptr) return kResultFalse;
  if (buses == nullptr) return kResultFalse;
  const int32_t eventInputs = buses->GetBusCount(bus::kEvent, bus::kInput);
  // 130 = the VST3 controller count, which includes the aftertouch and
  // pitch-bend pseudo-controllers.
  if (busIndex < 0 || busIndex >= eventInputs || channel < 0 || channel >= 16 || controller < 0 ||
      controller >= 130)
    return kResultFalse;
  // Called only with arguments already in range, so a mapper need not check them again.
  const std::optional<uint32_t> found = mapper->MIDIControllerAssignment(busIndex, channel, controller);
  if (!found) return kResultFalse;
  // p cannot be null here: a dynamic_cast of null yields null, and a null mapper was turned away
  // above.
  param::Registry* reg = p->GetParameters();
  // The mapper's answer counts only if the registry knows that ID. On each failure path *id stays
  // unwritten.
  if (reg == nullptr || *found == 0xFFFFFFFFu || reg->Get(*found) == nullptr) return kResultFalse;
  *id = *found;
  return kResultOk;
}

}  // namespace norvan::midi
