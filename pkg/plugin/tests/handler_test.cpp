/*
 * Checks how a slot keeps a reference to the host's handler and forwards edit notifications to it.
 * The tests watch reference counts: a handler starts with the one reference the test holds, a slot
 * adds one, and a notification may add more only while it runs. Later tests call the raw host call
 * helpers with missing tables and functions, then replace handlers while another thread notifies.
 */
#include "pkg/plugin/handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pkg/vst3/errors.h"
#include "tools/vst3-host/host_objects.h"

namespace norvan::controller {
namespace {

using vst3host::ComponentHandler;
using vst3host::MakeRef;
using Kind = ComponentHandler::Kind;

// With handler2 false the object offers no IComponentHandler2, which marking the editor dirty
// needs. The result argument is what the host side answers with.
auto newHandler(bool handler2 = true, tresult result = kResultOk) {
  return MakeRef<ComponentHandler>(ComponentHandler::Options{handler2, result});
}

TEST(HandlerSlot, HoldsExactlyOneReferenceAndReleasesOnReplace) {
  auto a = newHandler(), b = newHandler();
  {
    HandlerSlot slot;
    // After five rounds the count is 2: one reference from the test and one from the slot. A slot
    // that added a reference on each call would reach 6.
    for (int i = 0; i < 5; ++i) slot.Set(a->AsHandler());
    EXPECT_EQ(a->RefCount(), 2) << "the same handler again holds one reference";
    slot.Set(b->AsHandler());
    EXPECT_EQ(a->RefCount(), 1) << "the old handler is released exactly once";
    EXPECT_EQ(b->RefCount(), 2);
    slot.Set(nullptr);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_FALSE(slot.HasHandler());
    // Fills the slot again so that its destructor, at the end of this block, has a reference to
    // give back.
    slot.Set(a->AsHandler());
  }
  EXPECT_EQ(a->RefCount(), 1) << "released when the instance goes";
}

TEST(HandlerSlot, EachNotificationIsOneHostCallOutsideTheLock) {
  auto h = newHandler();
  HandlerSlot slot;
  slot.Set(h->AsHandler());
  bool lockedDuringCall = false;
  // Runs inside each host call. The flag is only ever OR-ed, so one call made under the lock is
  // enough to fail the check at the end.
  h->OnCall([&](const ComponentHandler::Call&) { lockedDuringCall |= slot.LockedForTest(); });

  slot.NotifyBeginEdit(4);
  slot.NotifyPerformEdit(4, 0.25);
  slot.NotifyEndEdit(4);
  slot.NotifyLatencyChanged();
  ASSERT_TRUE(slot.MarkEditorDirty());
  EXPECT_EQ(h->Count(Kind::BeginEdit), 1);
  EXPECT_EQ(h->Count(Kind::PerformEdit), 1);
  EXPECT_EQ(h->Last(Kind::PerformEdit)->value, 0.25);
  EXPECT_EQ(h->Count(Kind::EndEdit), 1);
  EXPECT_EQ(h->Count(Kind::RestartComponent), 1);
  EXPECT_EQ(h->Last(Kind::RestartComponent)->flags, 8);
  EXPECT_EQ(h->Count(Kind::SetDirty), 1);
  EXPECT_FALSE(lockedDuringCall);
  EXPECT_EQ(h->RefCount(), 2) << "per-call references and the queried IComponentHandler2 are all released";
  slot.Clear();
}

TEST(HandlerSlot, CallbackMayReplaceTheHandler) {
  // A host that swaps its handler from inside a notification must neither
  // deadlock nor lose the handler in use.
  auto a = newHandler(), b = newHandler();
  HandlerSlot slot;
  slot.Set(a->AsHandler());
  // The slot drops its reference to a while a is still being called, so the notification needs a
  // reference of its own. The count of a goes from 3 during the call to 2 after the swap and to 1
  // once the call returns.
  a->OnCall([&](const ComponentHandler::Call&) { slot.Set(b->AsHandler()); });
  slot.NotifyBeginEdit(1);
  EXPECT_EQ(a->Count(Kind::BeginEdit), 1);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 2);
  slot.Clear();
}

TEST(HandlerSlot, WithoutHandlerNothingHappensAndDirtyFails) {
  HandlerSlot slot;
  slot.NotifyBeginEdit(1);
  slot.NotifyLatencyChanged();
  auto none = slot.MarkEditorDirty();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "not implemented");

  auto noH2 = newHandler(false);
  slot.Set(noH2->AsHandler());
  auto r = slot.MarkEditorDirty();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(vst3::ErrNotImplemented));

  auto refusing = newHandler(true, kResultFalse);
  slot.Set(refusing->AsHandler());
  EXPECT_FALSE(slot.MarkEditorDirty()) << "a host result other than kResultOk fails";
  // The call did reach the host once; the failure comes from the host's answer and not from a
  // missing interface.
  EXPECT_EQ(refusing->Count(Kind::SetDirty), 1);
  slot.Clear();
  EXPECT_EQ(refusing->RefCount(), 1);
  EXPECT_EQ(noH2->RefCount(), 1);
}

TEST(HostCalls, NullHandlerTableOrSlotGivesResultFalse) {
  EXPECT_EQ(callBeginEdit(nullptr, 1), kResultFalse);
  IComponentHandler noTable{nullptr};
  EXPECT_EQ(callPerformEdit(&noTable, 1, 0), kResultFalse);
  // Value-initialized, so each function pointer in the table is null.
  IComponentHandlerVtbl empty{};
  IComponentHandler noSlots{&empty};
  EXPECT_EQ(callEndEdit(&noSlots, 1), kResultFalse);
  EXPECT_EQ(callRestartComponent(&noSlots, 8), kResultFalse);
  EXPECT_EQ(callSetDirty(&noSlots), kResultFalse);
  auto noH2 = newHandler(false);
  // A working handler without the second interface gives a different code from a broken one, so
  // callers can tell the two apart.
  EXPECT_EQ(callSetDirty(noH2->AsHandler()), kNotImplemented);
  addRefUnknown(nullptr);
  releaseUnknown(nullptr);
}

TEST(HandlerSlot, ConcurrentReplaceAndNotifyKeepCountsBalanced) {
  auto a = newHandler(), b = newHandler();
  HandlerSlot slot;
  std::atomic<bool> stop{false};
  std::jthread notifier([&] {
    while (!stop.load()) slot.NotifyPerformEdit(1, 0.5);
  });
  // Odd rounds set a and even rounds set b, so each round really swaps. The last round, 19999,
  // leaves a in the slot for Clear to release.
  for (int i = 0; i < 20000; ++i) slot.Set((i & 1) ? a->AsHandler() : b->AsHandler());
  stop = true;
  // Joined before the counts are read, since a notification still running could hold an extra
  // reference.
  notifier.join();
  slot.Clear();
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
}

}  // namespace
}  // namespace norvan::controller
