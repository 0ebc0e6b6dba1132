// Minimal host-side parameter changes and event lists for driver unit tests:
// plain structs whose first member is the method table, as the C layout wants.
#pragma once

#include <cstdint>
#include <vector>

#include "include/vst3/audio_processor.h"
#include "include/vst3/events.h"

namespace fakehost {

// lpVtbl has to stay the first member: the interface pointer given to the code under test is this
// object's own address, and the callbacks cast it back from void*.
struct Queue {
  const IParamValueQueueVtbl* lpVtbl;
  ParamID id;
  struct Point {
    int32_t offset;
    double value;
    bool fail = false;  // getPoint reports kResultFalse
  };
  std::vector<Point> points;

  static ParamID Id(void* s) { return static_cast<Queue*>(s)->id; }
  static int32_t Count(void* s) { return static_cast<int32_t>(static_cast<Queue*>(s)->points.size()); }
  // Both outputs are written before fail is consulted, so a caller that ignores kResultFalse still
  // sees the point. An index out of range makes at() throw std::out_of_range; a negative one does
  // too, because the cast turns it into a huge size_t.
  static tresult Get(void* s, int32_t i, int32_t* o, ParamValue* v) {
    auto& p = static_cast<Queue*>(s)->points.at(static_cast<size_t>(i));
    *o = p.offset;
    *v = p.value;
    return p.fail ? kResultFalse : kResultOk;
  }
  // The null slots, here the first three and the last, must not be called by the code under test.
  static constexpr IParamValueQueueVtbl kVtbl{nullptr, nullptr, nullptr, &Id, &Count, &Get, nullptr};
  explicit Queue(ParamID i, std::vector<Point> pts = {}) : lpVtbl(&kVtbl), id(i), points(std::move(pts)) {}
};

struct Changes {
  const IParameterChangesVtbl* lpVtbl;
  // The queues are not owned and must outlive this object.
  std::vector<Queue*> queues;  // null entries are passed through as null queues

  static int32_t Count(void* s) { return static_cast<int32_t>(static_cast<Changes*>(s)->queues.size()); }
  static IParamValueQueue* Data(void* s, int32_t i) {
    return reinterpret_cast<IParamValueQueue*>(static_cast<Changes*>(s)->queues.at(static_cast<size_t>(i)));
  }
  static constexpr IParameterChangesVtbl kVtbl{nullptr, nullptr, nullptr, &Count, &Data, nullptr};
  explicit Changes(std::vector<Queue*> q = {}) : lpVtbl(&kVtbl), queues(std::move(q)) {}
  IParameterChanges* get() { return reinterpret_cast<IParameterChanges*>(this); }
};

struct Events {
  const IEventListVtbl* lpVtbl;
  std::vector<Event> events;
  std::vector<int32_t> failing;  // indices whose getEvent fails

  static int32_t Count(void* s) { return static_cast<int32_t>(static_cast<Events*>(s)->events.size()); }
  // An index listed in failing is refused before events is read, so *e stays untouched. Count
  // ignores failing: three events with failing {1} still count as 3, while only 0 and 2 can be
  // fetched.
  static tresult Get(void* s, int32_t i, Event* e) {
    auto* self = static_cast<Events*>(s);
    for (int32_t f : self->failing)
      if (f == i) return kResultFalse;
    *e = self->events.at(static_cast<size_t>(i));
    return kResultOk;
  }
  static tresult Add(void* s, Event* e) {
    static_cast<Events*>(s)->events.push_back(*e);
    return kResultOk;
  }
  static constexpr IEventListVtbl kVtbl{nullptr, nullptr, nullptr, &Count, &Get, &Add};
  Events() : lpVtbl(&kVtbl) {}
  IEventList* get() { return reinterpret_cast<IEventList*>(this); }
};

inline Event NoteOn(int32_t offset, int16_t pitch, float velocity, int16_t channel = 0) {
  Event e{};
  e.sampleOffset = offset;
  e.type = kNoteOnEvent;
  e.noteOn.channel = channel;
  e.noteOn.pitch = pitch;
  e.noteOn.velocity = velocity;
  // VST3 uses -1 for a note that carries no id.
  e.noteOn.noteId = -1;
  return e;
}

}  // namespace fakehost
