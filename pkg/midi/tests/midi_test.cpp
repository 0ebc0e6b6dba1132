/*
 * Pins down the MIDI helpers with tables of inputs and expected results. Velocity conversion,
 * event text and queue order are checked on values alone. Output notes go through a hand-made VST3
 * event list that keeps what it receives, and the controller-mapping query runs against two tiny
 * processors, one with the mapper interface and one without. No state passes from one test to
 * another.
 */
#include "pkg/midi/midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pkg/framework/plugin/processor.h"
#include "pkg/framework/process/context.h"

namespace norvan::midi {
namespace {

// Worked values: 0.5 × 127 = 63.5 goes up to 64, 0.3 × 127 = 38.1 goes down to 38, and 1/254 lands
// on one half and so gives 1. Inputs outside 0 … 1 are clamped, not wrapped.
TEST(Velocity, ToMIDI) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, int>> cases = {{1.0, 127}, {0.5, 64}, {0.0, 0},   {-0.5, 0},
                                                     {2.0, 127}, {nan, 0},  {0.3, 38}, {1.0 / 254, 1}};
  for (auto [v, want] : cases) EXPECT_EQ(velocityToMIDI(v), want) << v;
}

// Bend and SysEx keep their defaults, so a test that needs them sets them on the returned event.
Event make(EventType t, uint8_t ch, uint8_t d1, uint8_t d2, int32_t off) {
  Event e;
  e.Type = t;
  e.Channel = ch;
  e.Data1 = d1;
  e.Data2 = d2;
  e.Offset = off;
  return e;
}

TEST(Event, StringNoteAndVelocity) {
  struct Case {
    Event e;
    std::string text;
    // What the accessors must return, which can differ from the raw bytes: the PolyPressure row
    // holds 9 in Data2 but has velocity 0, and the ControlChange row holds 7 in Data1 but has note
    // 0.
    int note, vel;
  };
  Event bend = make(EventTypePitchBend, 2, 0, 0, 1);
  bend.Bend = -300;
  Event sysex = make(EventTypeSystemExclusive, 0, 0, 0, 0);
  sysex.SysEx = {1, 2, 3};
  // The value 42 is legal for the enum because its underlying type is fixed as uint8_t; it
  // exercises the fallback name.
  const std::vector<Case> cases = {
      {make(EventTypeNoteOn, 0, 60, 100, 12), "NoteOn{ch:0, note:60, vel:100, offset:12}", 60, 100},
      {make(EventTypeNoteOff, 3, 61, 5, 0), "NoteOff{ch:3, note:61, vel:5, offset:0}", 61, 5},
      {make(EventTypePolyPressure, 1, 62, 9, 2), "PolyPressure{ch:1, note:62, pressure:9, offset:2}", 62, 0},
      {make(EventTypeControlChange, 1, 7, 90, 3), "ControlChange{ch:1, ctrl:7, val:90, offset:3}", 0, 0},
      {make(EventTypeProgramChange, 4, 8, 0, 4), "ProgramChange{ch:4, prog:8, offset:4}", 0, 0},
      {make(EventTypeChannelPressure, 5, 33, 0, 5), "ChannelPressure{ch:5, pressure:33, offset:5}", 0, 0},
      {bend, "PitchBend{ch:2, val:-300, offset:1}", 0, 0},
      {sysex, "SysEx{bytes:3, offset:0}", 0, 0},
      {make(EventTypeClock, 0, 0, 0, 7), "Clock{offset:7}", 0, 0},
      {make(static_cast<EventType>(42), 0, 0, 0, 7), "EventType(42){offset:7}", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.String(), c.text);
    EXPECT_EQ(c.e.Note(), c.note) << c.text;
    EXPECT_EQ(c.e.Velocity(), c.vel) << c.text;
  }
}

TEST(EventQueue, KeepsOffsetOrderAndInsertionOrderAmongEquals) {
  EventQueue q;
  // The tag travels in Data1 and records insertion order. Sorted by offset this gives 0: tag 4, 2:
  // tags 2 and 5, 5: tags 1 and 3.
  for (auto [off, tag] : std::vector<std::pair<int, int>>{{5, 1}, {2, 2}, {5, 3}, {0, 4}, {2, 5}})
    q.Add(make(EventTypeNoteOn, 0, static_cast<uint8_t>(tag), 0, off));
  std::vector<Event> got;
  q.AppendAllEvents(got);
  std::vector<int> tags;
  for (const Event& e : got) tags.push_back(e.Data1);
  EXPECT_EQ(tags, (std::vector<int>{4, 2, 5, 1, 3}));
  q.Clear();
  EXPECT_EQ(q.Len(), 0u);
}

// One VST3 event list that records addEvent.
struct Sink {
  // Must stay the first member: the test casts a Sink pointer to IEventList*, and the callee finds
  // the function table through the first pointer of the object.
  const IEventListVtbl* lpVtbl;
  // The host's global record type, not midi::Event. Copies are kept, so the checks don't depend on
  // the sender's record outliving the call.
  std::vector<::Event> got;
  static tresult Add(void* s, ::Event* e) {
    static_cast<Sink*>(s)->got.push_back(*e);
    return kResultOk;
  }
  // Just the last slot, addEvent, is filled; calling one of the five null slots would crash the
  // test.
  static constexpr IEventListVtbl kVtbl{nullptr, nullptr, nullptr, nullptr, nullptr, &Add};
  Sink() : lpVtbl(&kVtbl) {}
};

TEST(AddOutputNote, BuildsNoteRecords) {
  Sink s;
  auto* list = reinterpret_cast<IEventList*>(&s);
  addOutputNote(list, 9, 2, 64, 127, true);
  addOutputNote(list, 10, 2, 64, 0, false);
  addOutputNote(nullptr, 1, 0, 0, 0, true);
  // The call with a null list must add nothing, hence two records from three calls. ASSERT stops
  // here on a mismatch, before the indexing below.
  ASSERT_EQ(s.got.size(), 2u);
  EXPECT_EQ(s.got[0].type, kNoteOnEvent);
  EXPECT_EQ(s.got[0].sampleOffset, 9);
  EXPECT_EQ(s.got[0].busIndex, 0);
  EXPECT_EQ(s.got[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(s.got[0].noteOn.noteId, -1);
  EXPECT_EQ(s.got[0].noteOn.pitch, 64);
  EXPECT_EQ(s.got[1].type, kNoteOffEvent);
  EXPECT_EQ(s.got[1].noteOff.noteId, -1);
  EXPECT_EQ(s.got[1].noteOff.velocity, 0.0f);
}

class Plain : public framework::Processor {
 public:
  Plain() {
    // ID 3 is the sole registered parameter, so a mapping to another ID has no target.
    reg.Add({param::New(3, "P").Build()}).value();
    buses.eventBuses.push_back(bus::newInfo(bus::kEvent, bus::kInput, 16, "MIDI In", bus::kMain, true));
  }
  bus::Configuration* GetBuses() override { return &buses; }
  int32_t GetLatencySamples() override { return 0; }
  param::Registry* GetParameters() override { return &reg; }
  int32_t GetTailSamples() override { return 0; }
  Result<> Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(process::Context*) override {}
  Result<> SetActive(bool) override { return {}; }
  param::Registry reg;
  bus::Configuration buses;
};

// Maps controller c to parameter c − 4 (so 7 → 3), 99 to the no-parameter ID.
class Mapper : public Plain, public framework::MIDIControllerMapper {
 public:
  std::optional<uint32_t> MIDIControllerAssignment(int32_t, int16_t, int16_t c) override {
    // An engaged optional holding the no-parameter ID, so the query has to reject the value itself
    // and not just an empty answer.
    if (c == 99) return 0xFFFFFFFFu;
    if (c < 4) return std::nullopt;
    return static_cast<uint32_t>(c - 4);
  }
};

TEST(MIDIMapping, AssignmentQuery) {
  Plain plain;
  Mapper mapper;
  EXPECT_EQ(HasMIDIControllerMapping(&plain), 0);
  EXPECT_EQ(HasMIDIControllerMapping(&mapper), 1);
  // A marker value that shows whether a failed query wrote to the output.
  ParamID id = 12345;
  EXPECT_EQ(GetMIDIControllerAssignment(&plain, &plain.buses, 0, 0, 7, &id), kResultFalse);
  struct Case {
    int32_t bus;
    int16_t channel, controller;
    bool withBuses;
    tresult want;
  };
  // The successes use controller 7, giving ID 3, on the first and last channel, 0 and 15.
  // Controller 8 maps to 4, which isn't registered, and 2 has no mapping. The other rows break the
  // bus, channel or controller range, return the no-parameter ID, or omit the buses.
  const std::vector<Case> cases = {
      {0, 0, 7, true, kResultOk},      {0, 15, 7, true, kResultOk},     {1, 0, 7, true, kResultFalse},
      {-1, 0, 7, true, kResultFalse},  {0, 16, 7, true, kResultFalse},  {0, -1, 7, true, kResultFalse},
      {0, 0, 130, true, kResultFalse}, {0, 0, 2, true, kResultFalse},   {0, 0, 99, true, kResultFalse},
      {0, 0, 8, true, kResultFalse},   {0, 0, 7, false, kResultFalse},
  };
  for (const Case& c : cases) {
    id = 12345;
    EXPECT_EQ(GetMIDIControllerAssignment(&mapper, c.withBuses ? &mapper.buses : nullptr, c.bus, c.channel,
                                          c.controller, &id),
              c.want)
        << c.bus << " " << c.channel << " " << c.controller;
    EXPECT_EQ(id, c.want == kResultOk ? 3u : 12345u);
  }
  // The same arguments succeed above, so the null output pointer alone causes this failure.
  EXPECT_EQ(GetMIDIControllerAssignment(&mapper, &mapper.buses, 0, 0, 7, nullptr), kResultFalse);
}

}  // namespace
}  // namespace norvan::midi
