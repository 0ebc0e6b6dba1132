// Note events and the MIDI controller mapping as a host meets them: the note
// probe (tests/notes/probe) reports on its output what its input queue held
// in each piece of a block and echoes the notes back, and the host reads the
// events it got through its own output list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/bundle/bundle_fixture.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module.h"

namespace {

using vst3host::AudioBlock;
using vst3host::EventList;
using vst3host::Instance;

constexpr int32_t kBlock = 512;

// One event as the probe saw it: its offset in the piece and its fields.
struct Seen {
  int32_t offset;
  int type, channel, data1, data2;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{offset " << s.offset << ", type " << s.type << ", ch " << s.channel << ", " << s.data1 << ", "
            << s.data2 << "}";
}

// What the probe reported for the piece that starts at `start`.
std::vector<Seen> SeenIn(AudioBlock& b, int32_t start) {
  std::vector<Seen> out;
  const int n = static_cast<int>(b.Out(0, 0)[start]);
  for (int k = 0; k < n; ++k) {
    const auto where = static_cast<int32_t>(b.Out(0, 0)[start + 1 + k]);
    const auto code = static_cast<uint32_t>(b.Out(0, 1)[start + 1 + k]);
    out.push_back({where >> 4, where & 15, static_cast<int>(code >> 16), static_cast<int>((code >> 8) & 255),
                   static_cast<int>(code & 255)});
  }
  return out;
}

// A host output event's note fields in the same shape.
struct Sent {
  int32_t sampleOffset;
  int type, channel, pitch;
  float velocity;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{at " << s.sampleOffset << ", type " << s.type << ", ch " << s.channel << ", pitch " << s.pitch
            << ", vel " << s.velocity << "}";
}

std::vector<Sent> SentTo(const EventList& list) {
  std::vector<Sent> out;
  for (const Event& e : list.Events()) {
    // Every note the plug-in sends is on bus 0, with no position, flags,
    // tuning, length or note ID of its own.
    EXPECT_EQ(e.busIndex, 0);
    EXPECT_EQ(e.ppqPosition, 0);
    EXPECT_EQ(e.flags, 0);
    if (e.type == kNoteOnEvent) {
      EXPECT_EQ(e.noteOn.tuning, 0.0f);
      EXPECT_EQ(e.noteOn.length, 0);
      EXPECT_EQ(e.noteOn.noteId, -1);
      out.push_back({e.sampleOffset, e.type, e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity});
    } else if (e.type == kNoteOffEvent) {
      EXPECT_EQ(e.noteOff.tuning, 0.0f);
      EXPECT_EQ(e.noteOff.noteId, -1);
      out.push_back({e.sampleOffset, e.type, e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity});
    } else {
      ADD_FAILURE() << "event type " << e.type;
    }
  }
  return out;
}

class NoteProbe : public testsupport::BundleTest {
 protected:
  NoteProbe() : BundleTest(NOTE_PROBE_MODULE) {}

  // An instance of class `index`, started for 512-sample blocks.
  Instance Started(size_t index) {
    EXPECT_GE(classes_.size(), 2u);
    Instance inst = NewInstanceOf(classes_.at(index).cid);
    EXPECT_TRUE(inst.Start(48000, kBlock));
    return inst;
  }

  AudioBlock block{{2}, {2}, kBlock};
};

TEST_F(NoteProbe, InputNotesReachTheirPieceInHostOrderWithMIDIValues) {
  Instance inst = Started(0);
  EventList& in = block.InputEvents();
  in.Add(EventList::NoteOn(300, 2, 60, 1.0f, 77));
  in.Add(EventList::NoteOn(10, 0, 61, 0.5f));   // 63.5 rounds away from zero
  in.Add(EventList::NoteOff(10, 0, 62, 0.0f));  // same offset: stays second
  in.Add(EventList::NoteOn(20, 0x103, 0x1C5, 1.5f));  // channel and pitch cut to 8 bits; velocity clamped
  in.Add(EventList::NoteOff(30, 1, 40, -0.25f));
  in.Add(EventList::NoteOff(40, 1, 41, std::numeric_limits<float>::quiet_NaN()));
  in.Add(EventList::NoteOn(50, 1, 42, 0.503937f));  // 63.9999…: 64
  in.Add(EventList::NoteOn(kBlock, 0, 63, 1.0f));  // past the block: no piece takes it
  in.Add(EventList::NoteOn(-1, 0, 64, 1.0f));
  Event other{};
  other.type = kPolyPressureEvent;
  other.sampleOffset = 5;
  other.polyPressure.pitch = 65;
  in.Add(other);  // only notes cross
  other.type = kDataEvent;
  in.Add(other);
  block.InputChanges().Add(0, 256, 0.5);  // cuts the block at 256

  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  const std::vector<Seen> first = {{10, 1, 0, 61, 64}, {10, 0, 0, 62, 0},  {20, 1, 3, 0xC5, 127},
                                   {30, 0, 1, 40, 0},  {40, 0, 1, 41, 0}, {50, 1, 1, 42, 64}};
  EXPECT_EQ(SeenIn(block, 0), first);
  const std::vector<Seen> second = {{44, 1, 2, 60, 127}};
  EXPECT_EQ(SeenIn(block, 256), second);

  // The echoes go back at block offsets. Pitch 0xC5 is no MIDI note and
  // stays behind.
  const std::vector<Sent> sent = {
      {10, kNoteOnEvent, 0, 61, 64 / 127.0f}, {10, kNoteOffEvent, 0, 62, 0.0f}, {30, kNoteOffEvent, 1, 40, 0.0f},
      {40, kNoteOffEvent, 1, 41, 0.0f},       {50, kNoteOnEvent, 1, 42, 64 / 127.0f},
      {300, kNoteOnEvent, 2, 60, 1.0f}};
  EXPECT_EQ(SentTo(block.OutputEvents()), sent);

  // Nothing is kept for the next block.
  in.Clear();
  block.InputChanges().Clear();
  block.OutputEvents().Clear();
  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  EXPECT_TRUE(SeenIn(block, 0).empty());
  EXPECT_TRUE(block.OutputEvents().Events().empty());
}

TEST_F(NoteProbe, OutputNotesOutsideTheirPieceOrMIDIRangeAreNotSent) {
  Instance inst = Started(0);
  block.InputEvents().Add(EventList::NoteOn(5, 0, 1, 1.0f));    // trigger in the piece [0, 256)
  block.InputEvents().Add(EventList::NoteOn(300, 0, 1, 1.0f));  // and in [256, 512)
  block.InputChanges().Add(0, 256, 0.5);
  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  // Of each piece's notes only the first and the last sample's are sent.
  const std::vector<Sent> sent = {{0, kNoteOnEvent, 0, 0, 0.0f},
                                  {255, kNoteOffEvent, 15, 127, 1.0f},
                                  {256, kNoteOnEvent, 0, 0, 0.0f},
                                  {511, kNoteOffEvent, 15, 127, 1.0f}};
  EXPECT_EQ(SentTo(block.OutputEvents()), sent);

  // Uncut, the block is one piece of 512 samples.
  block.InputChanges().Clear();
  block.OutputEvents().Clear();
  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  const std::vector<Sent> whole = {{0, kNoteOnEvent, 0, 0, 0.0f},
                                   {0, kNoteOnEvent, 0, 0, 0.0f},
                                   {511, kNoteOffEvent, 15, 127, 1.0f},
                                   {511, kNoteOffEvent, 15, 127, 1.0f}};
  EXPECT_EQ(SentTo(block.OutputEvents()), whole);
}

TEST_F(NoteProbe, AnInactiveEventOutputBusOrNoOutputListSendsNothing) {
  Instance inst = Started(0);
  block.InputEvents().Add(EventList::NoteOn(7, 0, 60, 1.0f));
  ASSERT_EQ(inst.ActivateBus(kEvent, kOutput, 0, false), kResultOk);
  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  EXPECT_TRUE(block.OutputEvents().Events().empty());
  EXPECT_EQ(SeenIn(block, 0), (std::vector<Seen>{{7, 1, 0, 60, 127}}));

  ASSERT_EQ(inst.ActivateBus(kEvent, kOutput, 0, true), kResultOk);
  ProcessData& data = block.Data(kBlock);
  data.outputEvents = nullptr;
  ASSERT_EQ(inst.Process(data), kResultOk);
  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  EXPECT_EQ(SentTo(block.OutputEvents()), (std::vector<Sent>{{7, kNoteOnEvent, 0, 60, 1.0f}}));
}

// The host's events reach the processor's input queue whatever buses it
// declares.
TEST_F(NoteProbe, WithoutAnEventInputBusTheNotesStillReachTheInputQueue) {
  Instance inst = Started(1);
  ASSERT_EQ(inst.BusCount(kEvent, kInput), 0);
  block.InputEvents().Add(EventList::NoteOn(300, 4, 50, 1.0f));
  block.InputChanges().Add(0, 256, 0.5);
  ASSERT_EQ(inst.Process(block.Data(kBlock)), kResultOk);
  EXPECT_TRUE(SeenIn(block, 0).empty());
  EXPECT_EQ(SeenIn(block, 256), (std::vector<Seen>{{44, 1, 4, 50, 127}}));
  EXPECT_EQ(SentTo(block.OutputEvents()), (std::vector<Sent>{{300, kNoteOnEvent, 4, 50, 1.0f}}));
}

TEST_F(NoteProbe, MIDIControllerAssignmentsThroughTheHostInterface) {
  Instance plain = Started(1);
  EXPECT_FALSE(plain.midi()) << "no mapping, no interface";

  Instance inst = Started(0);
  ASSERT_TRUE(inst.midi()) << "the component answers IMidiMapping";
  IMidiMapping* m = inst.midi().get();
  // The mapping is a face of the one component object.
  void* back = nullptr;
  ASSERT_EQ(vst3host::AsUnknown(m)->lpVtbl->queryInterface(m, IID_IComponent, &back), kResultOk);
  EXPECT_EQ(back, static_cast<void*>(inst.component().get()));
  vst3host::ReleaseOf(back);

  struct Case {
    int32_t bus;
    int16_t channel, controller;
    tresult want;
    ParamID id;  // when found
  };
  const Case cases[] = {
      {0, 0, 1, kResultOk, 7},        {0, 15, 1, kResultOk, 7},       {0, 15, 129, kResultOk, 0},
      {0, 14, 129, kResultFalse, 0},  {0, 0, 0, kResultFalse, 0},     {0, 0, 2, kResultFalse, 0},
      {0, 0, 3, kResultFalse, 0},     {0, 0, 130, kResultFalse, 0},   {0, 16, 1, kResultFalse, 0},
      {0, -1, 1, kResultFalse, 0},    {0, 0, -1, kResultFalse, 0},    {1, 0, 1, kResultFalse, 0},
      {-1, 0, 1, kResultFalse, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << c.bus << " channel " << c.channel << " controller " << c.controller);
    ParamID id = 4242;
    EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m, c.bus, c.channel, c.controller, &id), c.want);
    EXPECT_EQ(id, c.want == kResultOk ? c.id : 4242u) << "written only when found";
  }
  EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m, 0, 0, 1, nullptr), kInvalidArgument);
}

}  // namespace
