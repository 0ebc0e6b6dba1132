/*
 * Tests how the handler slot owns a host's component handler and forwards notifications to it. The
 * fake handler's reference count is the main evidence: it starts at 1, a slot holding it makes 2,
 * and each test that checks it at the end expects 1 once the slot has let go. The remaining tests
 * cover missing handlers, tables and functions, re-entry from a callback, and replacement while
 * another thread notifies.
 */
#include "pkg/framework/controller/handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pkg/framework/controller/tests/fake_handler.h"
#include "pkg/vst3/errors.h"

namespace norvan::controller {
namespace {

using testing::FakeHandler;

TEST(HandlerSlot, HoldsExactlyOneReferenceAndReleasesOnReplace) {
  FakeHandler a, b;
  {
    HandlerSlot slot;
    for (int i = 0; i < 5; ++i) slot.Set(a.get());
    EXPECT_EQ(a.refs, 2) << "the same handler again holds one reference";
    slot.Set(b.get());
    EXPECT_EQ(a.refs, 1) << "the old handler is released exactly once";
    EXPECT_EQ(b.refs, 2);
    slot.Set(nullptr);
    EXPECT_EQ(b.refs, 1);
    EXPECT_FALSE(slot.HasHandler());
    // Left set on purpose, so that the slot's destructor has a reference to release at the end of
    // the block.
    slot.Set(a.get());
  }
  EXPECT_EQ(a.refs, 1) << "released when the instance goes";
}

TEST(HandlerSlot, EachNotificationIsOneHostCallOutsideTheLock) {
  FakeHandler h;
  HandlerSlot slot;
  slot.Set(h.get());
  bool lockedDuringCall = false;
  // Uses |= so that one locked call among the five notifications is enough to fail the check
  // below.
  h.during = [&] { lockedDuringCall |= slot.LockedForTest(); };

  slot.NotifyBeginEdit(4);
  slot.NotifyPerformEdit(4, 0.25);
  slot.NotifyEndEdit(4);
  slot.NotifyLatencyChanged();
  ASSERT_TRUE(slot.MarkEditorDirty());
  EXPECT_EQ(h.begin, 1);
  EXPECT_EQ(h.perform, 1);
  EXPECT_EQ(h.lastValue, 0.25);
  EXPECT_EQ(h.end, 1);
  EXPECT_EQ(h.restart, 1);
  EXPECT_EQ(h.lastRestartFlags, 8);
  EXPECT_EQ(h.dirty, 1);
  EXPECT_FALSE(lockedDuringCall);
  // The test's own reference plus the slot's make 2; a higher count would mean that a call or the
  // query for the second interface leaked one.
  EXPECT_EQ(h.refs, 2) << "per-call references and the queried IComponentHandler2 are all released";
  slot.Clear();
}

TEST(HandlerSlot, CallbackMayReplaceTheHandler) {
  // A host that swaps its handler from inside a notification must neither
  // deadlock nor lose the handler in use.
  FakeHandler a, b;
  HandlerSlot slot;
  slot.Set(a.get());
  // Set runs while NotifyBeginEdit is still inside the old handler, so the notification must not
  // hold the slot's lock and needs its own reference to that handler.
  a.during = [&] { slot.Set(b.get()); };
  slot.NotifyBeginEdit(1);
  EXPECT_EQ(a.begin, 1);
  // Both the slot's reference and the one held for the call are gone by now.
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 2);
  slot.Clear();
}

TEST(HandlerSlot, WithoutHandlerNothingHappensAndDirtyFails) {
  HandlerSlot slot;
  slot.NotifyBeginEdit(1);
  slot.NotifyLatencyChanged();
  auto none = slot.MarkEditorDirty();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "not implemented");

  // This handler refuses the query for the second interface, which is reported with the same error
  // as having no handler.
  FakeHandler noH2(false);
  slot.Set(noH2.get());
  auto r = slot.MarkEditorDirty();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(vst3::ErrNotImplemented));

  FakeHandler refusing;
  refusing.dirtyResult = kResultFalse;
  slot.Set(refusing.get());
  EXPECT_FALSE(slot.MarkEditorDirty()) << "a host result other than kResultOk fails";
  EXPECT_EQ(refusing.dirty, 1);
  // Needed before the end of the test: the slot was declared before the handlers, so they are
  // destroyed first and its destructor would otherwise release a dead object.
  slot.Clear();
  EXPECT_EQ(refusing.refs, 1);
  EXPECT_EQ(noH2.refs, 1);
}

TEST(HostCalls, NullHandlerTableOrSlotGivesResultFalse) {
  EXPECT_EQ(callBeginEdit(nullptr, 1), kResultFalse);
  // Three stages of an incomplete host object follow: no handler, a handler without a table, and a
  // table whose slots are all null.
  IComponentHandler noTable{nullptr};
  EXPECT_EQ(callPerformEdit(&noTable, 1, 0), kResultFalse);
  IComponentHandlerVtbl empty{};
  IComponentHandler noSlots{&empty};
  EXPECT_EQ(callEndEdit(&noSlots, 1), kResultFalse);
  EXPECT_EQ(callRestartComponent(&noSlots, 8), kResultFalse);
  EXPECT_EQ(callSetDirty(&noSlots), kResultFalse);
  FakeHandler noH2(false);
  // A handler that answers the query with a refusal gives a different result from one that cannot
  // be asked at all.
  EXPECT_EQ(callSetDirty(noH2.get()), kNotImplemented);
  addRefUnknown(nullptr);
  releaseUnknown(nullptr);
}

TEST(HandlerSlot, ConcurrentReplaceAndNotifyKeepCountsBalanced) {
  FakeHandler a, b;
  HandlerSlot slot;
  std::atomic<bool> stop{false};
  std::thread notifier([&] {
    while (!stop.load()) slot.NotifyPerformEdit(1, 0.5);
  });
  // Alternates so that each Set really replaces the handler while the other thread may be calling
  // the old one; setting the same handler again would not test this.
  for (int i = 0; i < 20000; ++i) slot.Set((i & 1) ? a.get() : b.get());
  stop = true;
  notifier.join();
  // The last pass has i = 19999 and leaves a in the slot, so it has to be released before the
  // counts are compared.
  slot.Clear();
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);
}

}  // namespace
}  // namespace norvan::controller
