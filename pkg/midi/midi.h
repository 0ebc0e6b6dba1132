// Note events: the small MIDI-style records a processor sees, the queues
// that carry them through a process context, the conversion from and to the
// host's VST3 note events, and the MIDI-controller mapping query.
//
// Only note-on and note-off cross the host boundary, in either direction.
// All per-block work runs on the audio thread and keeps its storage, so once
// the storage covers a block's event count, handling events allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "include/vst3/audio_processor.h"
#include "include/vst3/events.h"
#include "pkg/base/reclaim.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"

namespace norvan::framework {
class Processor;
}
namespace norvan::process {
struct Context;
}

namespace norvan::midi {

enum EventType : uint8_t {
  EventTypeNoteOff = 0,
  EventTypeNoteOn = 1,
  EventTypePolyPressure = 2,
  EventTypeControlChange = 3,
  EventTypeProgramChange = 4,
  EventTypeChannelPressure = 5,
  EventTypePitchBend = 6,
  EventTypeSystemExclusive = 7,
  EventTypeClock = 8,
  EventTypeStart = 9,
  EventTypeStop = 10,
  EventTypeContinue = 11,
  EventTypeReset = 12,
  EventTypeActiveSensing = 13,
};

// "NoteOn", "SysEx", … or "EventType(%d)" for a value without a name.
std::string EventTypeName(EventType t);

// Controller numbers.
inline constexpr uint8_t CCModWheel = 1;
inline constexpr uint8_t CCBreath = 2;
inline constexpr uint8_t CCFoot = 4;
inline constexpr uint8_t CCPortamentoTime = 5;
inline constexpr uint8_t CCVolume = 7;
inline constexpr uint8_t CCBalance = 8;
inline constexpr uint8_t CCPan = 10;
inline constexpr uint8_t CCExpression = 11;
inline constexpr uint8_t CCSustain = 64;
inline constexpr uint8_t CCPortamento = 65;
inline constexpr uint8_t CCSostenuto = 66;
inline constexpr uint8_t CCSoft = 67;
inline constexpr uint8_t CCLegato = 68;
inline constexpr uint8_t CCHold2 = 69;
inline constexpr uint8_t CCAllSoundOff = 120;
inline constexpr uint8_t CCResetAll = 121;
inline constexpr uint8_t CCLocalControl = 122;
inline constexpr uint8_t CCAllNotesOff = 123;

struct Event {
  std::vector<uint8_t> SysEx;  // system-exclusive payload, else empty
  int32_t Offset = 0;          // block- or chunk-relative sample offset
  int16_t Bend = 0;
  EventType Type = EventTypeNoteOff;
  uint8_t Channel = 0;
  uint8_t Data1 = 0;  // note, controller or program
  uint8_t Data2 = 0;  // velocity, controller value or pressure

  // Data1 for NoteOff, NoteOn and PolyPressure, else 0.
  [[nodiscard]] uint8_t Note() const;
  // Data2 for NoteOff and NoteOn, else 0.
  [[nodiscard]] uint8_t Velocity() const;
  // NoteOn{ch:0, note:60, vel:100, offset:12}
  [[nodiscard]] std::string String() const;
};

inline constexpr size_t defaultQueueCapacity = 128;

// Events in ascending Offset order; equal offsets keep insertion order.
// The lock lets a processor touch a queue from another thread. Clearing an
// empty queue takes no lock, so a block without events locks nothing.
class EventQueue {
 public:
  EventQueue();
  void Add(const Event& e);
  // Appends every queued event to `list` and returns it.
  std::vector<Event>& AppendAllEvents(std::vector<Event>& list) const;
  void Clear();  // keeps the storage
  void Reserve(size_t count);
  [[nodiscard]] size_t Len() const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<Event> events_;
  std::atomic<size_t> size_{0};  // events_.size(), readable without the lock
};

// One per process context. The scratch list belongs to the context too, so a
// setupProcessing that builds a new context never resizes storage that a
// block in flight is using.
class EventBuffer {
 public:
  explicit EventBuffer(size_t outputCapacity = defaultQueueCapacity);
  EventQueue& Input() { return *inputQueue_; }
  EventQueue& Output() { return *outputQueue_; }
  // Grows the output queue's storage to at least `count` events.
  void ReserveOutputEvents(size_t count);
  void ClearAll();
  // Where sendOutputNotes copies the output queue before calling the host.
  std::vector<Event>& DispatchScratch() { return dispatchScratch_; }

 private:
  std::unique_ptr<EventQueue> inputQueue_;
  std::unique_ptr<EventQueue> outputQueue_;
  std::vector<Event> dispatchScratch_;
};

// An input and an output queue of defaultQueueCapacity, with the output side
// (queue and scratch) reserved to at least `outputCapacity`.
std::shared_ptr<EventBuffer> NewEventBuffer(size_t outputCapacity = defaultQueueCapacity);

// v × 127 rounded, halves away from zero, into 0 … 127 (NaN → 0).
uint8_t velocityToMIDI(double v);

// Builds one VST3 note-on or note-off (bus 0, note ID −1, velocity / 127)
// and hands it to the list's addEvent; a null list or slot sends nothing.
void addOutputNote(IEventList* list, int32_t sampleOffset, uint8_t channel, uint8_t pitch, uint8_t velocity,
                   bool isNoteOn);

// The per-instance event handling the process driver calls: host events in,
// chunk-relative events to the processor, the processor's notes out.
class NoteEvents {
 public:
  // At setupProcessing (never on the audio thread), from the bus
  // configuration: the first event output bus (a snapshot, published safely
  // for a block in flight).
  void SetBuses(const bus::Configuration* config);

  // Once per block: the host's note-on and note-off events, in host order.
  void collectInputEvents(IEventList* list);
  // Before each ProcessAudio call: the events in [start, end), chunk-relative.
  void publishInputEvents(process::Context& ctx, int32_t start, int32_t end);
  // After each ProcessAudio call: valid notes of the output queue to the host.
  void sendOutputNotes(process::Context& ctx, IEventList* list, int32_t start);

  [[nodiscard]] const std::vector<Event>& BlockEvents() const { return blockEvents_; }

 private:
  std::vector<Event> blockEvents_;  // audio thread only; grows on first use
  reclaim::Cell<bus::Info> noteOutputBus_;
  std::atomic<bool> hasNoteOutput_{false};  // lets a block skip the read section
};

// 1 when the processor maps MIDI controllers to parameters, else 0.
int32_t HasMIDIControllerMapping(framework::Processor* p);
// kResultOk with the mapped parameter ID in *id, else kResultFalse.
tresult GetMIDIControllerAssignment(framework::Processor* p, const bus::Configuration* buses, int32_t busIndex,
                                    int16_t channel, int16_t controller, ParamID* id);

}  // namespace norvan::midi
