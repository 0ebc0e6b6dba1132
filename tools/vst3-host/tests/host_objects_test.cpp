// The host objects through their C faces, as a plug-in calls them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/text.h"

namespace vst3host {
namespace {

// Calls go through the function table with the stream itself as first argument, as a C caller
// makes them. Only a plain pointer is kept, with no reference taken, so the Ref<MemoryStream> must
// outlive this wrapper.
struct StreamCalls {
  IBStream* s;
  tresult Read(void* buf, int32_t n, int32_t* got) { return s->lpVtbl->read(s, buf, n, got); }
  tresult Write(const void* buf, int32_t n, int32_t* put) {
    return s->lpVtbl->write(s, const_cast<void*>(buf), n, put);
  }
  tresult Seek(int64_t pos, int32_t mode, int64_t* result) { return s->lpVtbl->seek(s, pos, mode, result); }
  tresult Tell(int64_t* pos) { return s->lpVtbl->tell(s, pos); }
};

TEST(MemoryStream, ReadsWritesAndSeeksLikeAHostStream) {
  Ref<MemoryStream> m = MemoryStream::New({1, 2, 3, 4, 5});
  StreamCalls s{m->AsStream()};
  uint8_t buf[8] = {};
  int32_t n = -1;
  ASSERT_EQ(s.Read(buf, 3, &n), kResultOk);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(buf[2], 3);
  ASSERT_EQ(s.Read(buf, 8, &n), kResultOk);
  EXPECT_EQ(n, 2);  // short read at the end
  // At the end a read still succeeds, with a count of 0. A caller has to look at the count,
  // because the result code does not signal the end.
  ASSERT_EQ(s.Read(buf, 8, &n), kResultOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s.Read(nullptr, 1, &n), kInvalidArgument);

  int64_t pos = -1;
  // The offset counts from the end: 5 bytes minus 2 gives position 3. A position before the start
  // or an unknown mode is refused.
  ASSERT_EQ(s.Seek(-2, kIBSeekEnd, &pos), kResultOk);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(s.Seek(-1, kIBSeekSet, &pos), kInvalidArgument);
  EXPECT_EQ(s.Seek(0, 7, &pos), kInvalidArgument);
  // Position 10 lies beyond the 5 bytes and is accepted; the result pointer may be null. The
  // one-byte write then makes the size 10 + 1 = 11.
  ASSERT_EQ(s.Seek(10, kIBSeekSet, nullptr), kResultOk);
  const uint8_t x = 9;
  ASSERT_EQ(s.Write(&x, 1, &n), kResultOk);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(m->Bytes().size(), 11u);  // writing past the end leaves a zero gap
  EXPECT_EQ(m->Bytes()[7], 0);
  EXPECT_EQ(m->Bytes()[10], 9);
  ASSERT_EQ(s.Tell(&pos), kResultOk);
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(s.Tell(nullptr), kInvalidArgument);
  // The log holds the sizes asked for, not those delivered, so the two short reads show as 8. The
  // last 1 is the read refused for its null buffer.
  EXPECT_EQ((std::vector<int32_t>{3, 8, 8, 1}), m->ReadRequests());

  void* obj = nullptr;
  // A successful query hands out a reference of its own, which takes the count from 1 to 2 until
  // ReleaseOf gives it back.
  ASSERT_EQ(m->AsStream()->lpVtbl->queryInterface(m->AsStream(), IID_IBStream, &obj), kResultOk);
  EXPECT_EQ(obj, m->AsStream());
  EXPECT_EQ(m->RefCount(), 2u);
  ReleaseOf(obj);
  // obj still holds the old pointer here, so the null check below proves that a failed query
  // overwrites it.
  EXPECT_EQ(m->AsStream()->lpVtbl->queryInterface(m->AsStream(), IID_IPlugView, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST(MemoryStream, MisbehavingStreams) {
  int32_t n = 0;
  int64_t pos = 0;
  uint8_t buf[16] = {};

  // Only seeking and telling are refused; reading in sequence still works and delivers 3 of the 16
  // bytes asked for.
  Ref<MemoryStream> plain = MemoryStream::NonSeekable({1, 2, 3});
  StreamCalls p{plain->AsStream()};
  EXPECT_EQ(p.Seek(0, kIBSeekEnd, &pos), kNotImplemented);
  EXPECT_EQ(p.Tell(&pos), kNotImplemented);
  ASSERT_EQ(p.Read(buf, 16, &n), kResultOk);
  EXPECT_EQ(n, 3);

  // The write reports success although 2 of the 10 bytes are held back. Only the count of 8 tells
  // the caller.
  Ref<MemoryStream> shortWrite = MemoryStream::ShortWrite(2);
  StreamCalls w{shortWrite->AsStream()};
  ASSERT_EQ(w.Write(buf, 10, &n), kResultOk);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(shortWrite->Bytes().size(), 8u);

  // The end is reported at 2^40 while two bytes exist, so a reader that sizes its buffer from a
  // seek to the end would ask for far too much.
  Ref<MemoryStream> huge = MemoryStream::HugeLength(int64_t{1} << 40, {1, 2});
  StreamCalls h{huge->AsStream()};
  ASSERT_EQ(h.Seek(0, kIBSeekEnd, &pos), kResultOk);
  EXPECT_EQ(pos, int64_t{1} << 40);
  ASSERT_EQ(h.Read(buf, 16, &n), kResultOk);
  EXPECT_EQ(n, 0);  // nothing really there

  Ref<MemoryStream> failing = MemoryStream::New({1, 2});
  // Behaviour() can be changed between calls on a live stream. A failing read leaves the count at
  // 0; the second setting returns success with a count of -1, which a reader must not take as a
  // size.
  failing->Behaviour().readResult = kInternalError;
  StreamCalls f{failing->AsStream()};
  EXPECT_EQ(f.Read(buf, 2, &n), kInternalError);
  EXPECT_EQ(n, 0);
  failing->Behaviour().readResult = kResultOk;
  failing->Behaviour().reportRead = -1;
  ASSERT_EQ(f.Read(buf, 2, &n), kResultOk);
  EXPECT_EQ(n, -1);
}

TEST(ParameterChanges, QueuesPointsAndOutputSide) {
  Ref<ParameterChanges> c = MakeRef<ParameterChanges>();
  c->Add(3, 10, 0.25);
  c->Add(5, 0, 1.0);
  c->Add(3, 20, 0.5);
  // Points are grouped by id: index 0 holds id 3 with two points, index 1 holds id 5, and index 2
  // is a null entry that still counts, giving 3.
  c->AddNullQueue();
  IParameterChanges* ic = c->AsChanges();
  ASSERT_EQ(ic->lpVtbl->getParameterCount(ic), 3);
  // Index 2 is inside the count and null all the same, while index 3 is past the end. A reader
  // must check each queue pointer even when its index is in range.
  EXPECT_EQ(ic->lpVtbl->getParameterData(ic, 2), nullptr);
  EXPECT_EQ(ic->lpVtbl->getParameterData(ic, 3), nullptr);
  IParamValueQueue* q = ic->lpVtbl->getParameterData(ic, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->lpVtbl->getParameterId(q), 3u);
  ASSERT_EQ(q->lpVtbl->getPointCount(q), 2);
  int32_t offset = 0;
  double value = 0;
  ASSERT_EQ(q->lpVtbl->getPoint(q, 1, &offset, &value), kResultOk);
  EXPECT_EQ(offset, 20);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(q->lpVtbl->getPoint(q, 2, &offset, &value), kResultFalse);
  // The queue pointer fetched earlier sees this change, so Queue(3) and getParameterData lead to
  // the same queue. Point 0 now fails although it is in range.
  c->Queue(3).FailPoint(0);
  EXPECT_EQ(q->lpVtbl->getPoint(q, 0, &offset, &value), kResultFalse);

  // A plug-in writing output changes finds the existing queue for an id.
  ParamID id = 5;
  int32_t index = -1;
  IParamValueQueue* q5 = ic->lpVtbl->addParameterData(ic, &id, &index);
  EXPECT_EQ(index, 1);
  // Queue 5 already holds the point at offset 0, so the new one gets index 1.
  ASSERT_EQ(q5->lpVtbl->addPoint(q5, 7, 0.125, &index), kResultOk);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(c->Queue(5).Points().back().sampleOffset, 7);
}

TEST(EventList, BoundedOutputListAndNoteLayout) {
  // The argument is the capacity: one event fits and the second is turned away with kResultFalse.
  Ref<EventList> l = MakeRef<EventList>(1);
  IEventList* il = l->AsList();
  Event on = EventList::NoteOn(5, 1, 64, 0.5f, 9);
  ASSERT_EQ(il->lpVtbl->addEvent(il, &on), kResultOk);
  EXPECT_EQ(il->lpVtbl->addEvent(il, &on), kResultFalse);  // full
  Event got;
  ASSERT_EQ(il->lpVtbl->getEvent(il, 0, &got), kResultOk);
  EXPECT_EQ(got.type, kNoteOnEvent);
  EXPECT_EQ(got.sampleOffset, 5);
  EXPECT_EQ(got.noteOn.channel, 1);
  EXPECT_EQ(got.noteOn.pitch, 64);
  EXPECT_EQ(got.noteOn.noteId, 9);
  EXPECT_EQ(il->lpVtbl->getEvent(il, 1, &got), kResultFalse);
  EXPECT_EQ(il->lpVtbl->getEvent(il, 0, nullptr), kInvalidArgument);
}

TEST(ComponentHandler, SecondInterfaceOnlyWhenOffered) {
  for (bool offer : {true, false}) {
    ComponentHandler::Options o;
    o.offerHandler2 = offer;
    Ref<ComponentHandler> h = MakeRef<ComponentHandler>(o);
    IComponentHandler* ih = h->AsHandler();
    void* obj = nullptr;
    tresult r = ih->lpVtbl->queryInterface(ih, IID_IComponentHandler2, &obj);
    if (!offer) {
      EXPECT_EQ(r, kNoInterface);
      EXPECT_EQ(obj, nullptr);
      continue;
    }
    ASSERT_EQ(r, kResultOk);
    auto* h2 = static_cast<IComponentHandler2*>(obj);
    // Both interfaces belong to one object: calls through either land in the same log in call
    // order, and they share one reference count.
    EXPECT_EQ(h2->lpVtbl->setDirty(h2, 1), kResultOk);
    EXPECT_EQ(ih->lpVtbl->restartComponent(ih, kLatencyChanged), kResultOk);
    EXPECT_EQ(h->RefCount(), 2u);
    // The Ref and the queried pointer make 2 references; giving back the queried one leaves the 1
    // held by the Ref.
    EXPECT_EQ(h2->lpVtbl->release(h2), 1u);
    auto calls = h->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, ComponentHandler::Kind::SetDirty);
    EXPECT_EQ(calls[0].flags, 1);
    EXPECT_EQ(calls[1].kind, ComponentHandler::Kind::RestartComponent);
    EXPECT_EQ(calls[1].flags, 8);
  }
}

// A timer of the kind a plug-in registers: counts ticks and may stop
// itself from inside a tick.
struct TestTimer {
  // Must stay the first member, because a TestTimer pointer is cast to ITimerHandler* and the
  // caller finds the function table at its start.
  const ITimerHandlerVtbl* lpVtbl;
  int refs = 1;
  int ticks = 0;
  // Null for a timer that keeps running; otherwise the loop to unregister from during the first
  // tick.
  IRunLoop* stopFrom = nullptr;
};
tresult TimerQuery(void*, const TUID, void** obj) {
  *obj = nullptr;
  return kNoInterface;
}
uint32_t TimerAddRef(void* self) { return ++static_cast<TestTimer*>(self)->refs; }
// Only counts. The timers live on the test's stack, so reaching zero must not delete anything.
uint32_t TimerRelease(void* self) { return --static_cast<TestTimer*>(self)->refs; }
void TimerTick(void* self) {
  auto* t = static_cast<TestTimer*>(self);
  ++t->ticks;
  // This runs while the frame is still inside FireTimers, so the frame has to cope with a timer
  // being removed during its own tick.
  if (t->stopFrom != nullptr) t->stopFrom->lpVtbl->unregisterTimer(t->stopFrom, reinterpret_cast<ITimerHandler*>(t));
}
const ITimerHandlerVtbl kTimerVtbl = {TimerQuery, TimerAddRef, TimerRelease, TimerTick};

TEST(PlugFrame, RunLoopTimersAndResize) {
  Ref<PlugFrame> frame = MakeRef<PlugFrame>();
  IPlugFrame* f = frame->AsFrame();
  void* obj = nullptr;
  ASSERT_EQ(f->lpVtbl->queryInterface(f, IID_IRunLoop, &obj), kResultOk);
  auto* loop = static_cast<IRunLoop*>(obj);

  TestTimer a{&kTimerVtbl};
  TestTimer b{&kTimerVtbl};
  b.stopFrom = loop;
  ASSERT_EQ(loop->lpVtbl->registerTimer(loop, reinterpret_cast<ITimerHandler*>(&a), 40), kResultOk);
  ASSERT_EQ(loop->lpVtbl->registerTimer(loop, reinterpret_cast<ITimerHandler*>(&b), 40), kResultOk);
  EXPECT_EQ(a.refs, 2);
  // Both timers tick in the first round, and b removes itself, which drops its count from 2 to 1.
  // The second round reaches only a, hence a total of 2 ticks for a and 1 for b.
  EXPECT_EQ(frame->FireTimers(), 2);
  EXPECT_EQ(frame->FireTimers(), 1);  // b stopped itself
  EXPECT_EQ(b.refs, 1);
  EXPECT_EQ(b.ticks, 1);
  EXPECT_EQ(a.ticks, 2);
  EXPECT_EQ(loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<ITimerHandler*>(&a)), kResultOk);
  // A second removal finds nothing and must not release again, so a.refs stays at 1.
  EXPECT_EQ(loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<ITimerHandler*>(&a)), kResultFalse);
  EXPECT_EQ(a.refs, 1);

  ViewRect r{0, 0, 300, 200};
  ASSERT_EQ(f->lpVtbl->resizeView(f, nullptr, &r), kResultOk);
  ASSERT_EQ(frame->Resizes().size(), 1u);
  EXPECT_EQ(frame->Resizes()[0].rect.right, 300);
  ReleaseOf(loop);

  PlugFrame::Options noLoop;
  noLoop.offerRunLoop = false;
  Ref<PlugFrame> bare = MakeRef<PlugFrame>(noLoop);
  EXPECT_EQ(bare->AsFrame()->lpVtbl->queryInterface(bare->AsFrame(), IID_IRunLoop, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

struct TestFdHandler {
  const IEventHandlerVtbl* lpVtbl;
  int refs = 1;
  int calls = 0;
};
const IEventHandlerVtbl kFdVtbl = {
    [](void*, const TUID, void** obj) -> tresult {
      *obj = nullptr;
      return kNoInterface;
    },
    [](void* self) -> uint32_t { return ++static_cast<TestFdHandler*>(self)->refs; },
    [](void* self) -> uint32_t { return --static_cast<TestFdHandler*>(self)->refs; },
    [](void* self, FileDescriptor fd) {
      char c;
      // Takes a single byte per call, so the descriptor stays readable after the first of the two
      // bytes and the loop has to call again.
      if (read(fd, &c, 1) == 1) ++static_cast<TestFdHandler*>(self)->calls;
    },
};

// Run() serves what is due and nothing else: a short timer ticks, a long one
// does not, a readable descriptor reaches its handler once per byte.
TEST(PlugFrame, RunServesTimersAndDescriptors) {
  Ref<PlugFrame> frame = MakeRef<PlugFrame>();
  IRunLoop* loop = frame->AsRunLoop();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TestTimer fast{&kTimerVtbl}, slow{&kTimerVtbl};
  TestFdHandler reader{&kFdVtbl};
  ASSERT_EQ(loop->lpVtbl->registerTimer(loop, reinterpret_cast<ITimerHandler*>(&fast), 2), kResultOk);
  ASSERT_EQ(loop->lpVtbl->registerTimer(loop, reinterpret_cast<ITimerHandler*>(&slow), 600000), kResultOk);
  ASSERT_EQ(loop->lpVtbl->registerEventHandler(loop, reinterpret_cast<IEventHandler*>(&reader), fds[0]), kResultOk);
  ASSERT_EQ(write(fds[1], "xy", 2), 2);
  // The 20 seconds are only an upper limit; Run returns true once the condition holds. With a zero
  // limit and a condition that is never met it returns false.
  EXPECT_TRUE(frame->Run(std::chrono::seconds(20), [&] { return fast.ticks >= 3 && reader.calls >= 2; }));
  EXPECT_EQ(slow.ticks, 0);
  EXPECT_EQ(reader.calls, 2);
  EXPECT_FALSE(frame->Run(std::chrono::milliseconds(0), [] { return false; }));
  EXPECT_EQ(loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<ITimerHandler*>(&fast)), kResultOk);
  EXPECT_EQ(loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<ITimerHandler*>(&slow)), kResultOk);
  EXPECT_EQ(frame->TimersUnregistered(), 2);
  // Handlers are taken off the loop before the descriptors are closed and before the stack objects
  // they point to disappear.
  EXPECT_EQ(loop->lpVtbl->unregisterEventHandler(loop, reinterpret_cast<IEventHandler*>(&reader)), kResultOk);
  EXPECT_EQ(reader.refs, 1);
  close(fds[0]);
  close(fds[1]);
}

TEST(Text, UTF16FieldsAndResultNames) {
  String128 field;
  // Fills the field with non-zero units, so a terminator that PutString128 failed to write would
  // show up in the text read back.
  std::memset(field, 0xFF, sizeof field);
  PutString128(field, "Dry Mix \xC2\xB5s \xF0\x9F\x8E\xB5");
  EXPECT_EQ(FromUTF16(field), "Dry Mix \xC2\xB5s \xF0\x9F\x8E\xB5");

  // 126 ASCII units then a pair: the pair does not fit and is dropped whole.
  std::string longText(126, 'a');
  longText += "\xF0\x9F\x8E\xB5";
  PutString128(field, longText);
  EXPECT_EQ(FromUTF16(field), std::string(126, 'a'));

  const TChar lone[] = {u'a', 0xD800, u'b', 0};
  // The unpaired surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split
  // because a b straight after \xBD would be read as another hex digit.
  EXPECT_EQ(FromUTF16(lone), "a\xEF\xBF\xBD"
                             "b");
  const char raw[4] = {'a', 'b', 'c', 'd'};  // no terminator
  EXPECT_EQ(FromChar8(raw, 4), "abcd");
  EXPECT_EQ(ResultName(kNoInterface), "kNoInterface");
  EXPECT_EQ(ResultName(42), "tresult 42");
  const uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(Hex(bytes, 2), "0AFF");
}

}  // namespace
}  // namespace vst3host
