/*
 * Exercises bus lookup, live activation and the speaker arrangement values. The configurations are
 * either the stock stereo one or small lists built by hand, where the order of entries or the lack
 * of a shared flag is the point of the test.
 */
#include "pkg/framework/bus/bus.h"

#include <gtest/gtest.h>

namespace norvan::bus {
namespace {

TEST(Bus, StereoQueries) {
  Configuration c = Stereo();
  EXPECT_EQ(c.GetBusCount(kAudio, kInput), 1);
  EXPECT_EQ(c.GetBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(c.GetBusCount(kEvent, kOutput), 0);
  // A media type that has no list counts as having no buses; it is not an error.
  EXPECT_EQ(c.GetBusCount(7, kInput), 0);

  auto out = c.GetBusInfo(kAudio, kOutput, 0);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->Name, "Stereo Out");
  EXPECT_EQ(out->ChannelCount, 2);
  EXPECT_EQ(out->BusType, kMain);
  EXPECT_TRUE(out->DefaultActive());
  EXPECT_FALSE(c.GetBusInfo(kAudio, kOutput, 1).has_value());
  // A negative index must be turned away before the search, just as one past the end finds
  // nothing.
  EXPECT_FALSE(c.GetBusInfo(kAudio, kOutput, -1).has_value());
  EXPECT_EQ(c.GetBusInfo(kAudio, kInput, 0)->Name, "Stereo In");
}

// Index counts only the buses of the asked direction, in list order.
TEST(Bus, FindBusCountsWithinDirection) {
  Configuration c;
  c.audioBuses.push_back(newInfo(kAudio, kOutput, 2, "O0", kMain, true));
  c.audioBuses.push_back(newInfo(kAudio, kInput, 1, "I0", kMain, true));
  // The second output sits at list position 2 but has output index 1, because the input between
  // the two is not counted.
  c.audioBuses.push_back(newInfo(kAudio, kOutput, 1, "O1", kAux, false));
  ASSERT_NE(c.findBus(kAudio, kOutput, 1), nullptr);
  EXPECT_EQ(c.findBus(kAudio, kOutput, 1)->Name, "O1");
  EXPECT_EQ(c.findBus(kAudio, kInput, 0)->Name, "I0");
  EXPECT_EQ(c.findBus(kAudio, kInput, 1), nullptr);
}

// Activity is shared with earlier snapshots; the default stays what it was.
TEST(Bus, ActivationIsLiveAndDefaultIsKept) {
  Configuration c = Stereo();
  // Taken before the change on purpose: its Active() must follow the flag it shares with the
  // configuration.
  auto before = c.GetBusInfo(kAudio, kInput, 0);
  ASSERT_TRUE(c.SetBusActive(kAudio, kInput, 0, false).has_value());
  EXPECT_FALSE(before->Active());
  auto after = c.GetBusInfo(kAudio, kInput, 0);
  // IsActive is a plain field filled in when the snapshot is made, so only a snapshot taken after
  // the change shows false here.
  EXPECT_FALSE(after->IsActive);
  EXPECT_TRUE(after->DefaultActive());

  // Without a shared flag the record itself carries the activity.
  Configuration plain;
  // The last member is the shared flag; null makes Active() fall back to IsActive, which
  // SetBusActive then has to write directly.
  plain.eventBuses.push_back(Info{kEvent, kInput, 16, "Events", kMain, true, true, nullptr});
  ASSERT_TRUE(plain.SetBusActive(kEvent, kInput, 0, false).has_value());
  EXPECT_FALSE(plain.GetBusInfo(kEvent, kInput, 0)->Active());
}

TEST(Bus, SetBusActiveOnMissingBus) {
  Configuration c = Stereo();
  auto r = c.SetBusActive(kAudio, kOutput, 3, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrBusNotFound()));
  // The text names the arguments as they were passed, while the check above shows that the
  // sentinel is still found as the cause.
  EXPECT_EQ(r.error().Text(), "bus not found: mediaType=0, direction=1, index=3");
}

TEST(Bus, SpeakerArrangements) {
  // The rows at 63 and 64 sit on either side of the shift limit: 63 channels fill all bits but the
  // top one, and 64 must give all bits without shifting by the full width.
  struct Case {
    int32_t channels;
    uint64_t want;
  } cases[] = {{0, 0},        {1, 0x80000}, {2, 3},     {3, 7},     {4, 51},         {5, 55},
               {6, 63},       {7, 1591},    {8, 1599},  {9, 511},   {63, ~0ull >> 1}, {64, ~0ull},
               {1000, ~0ull}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(speakerArrangement(c.channels), c.want) << c.channels;
}

}  // namespace
}  // namespace norvan::bus
