// Interface IDs must match their published GUID text byte for byte in the
// Linux layout; one wrong byte and a host silently finds no interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "include/vst3/audio_processor.h"
#include "include/vst3/base.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/events.h"
#include "include/vst3/factory.h"
#include "include/vst3/stream.h"
#include "include/vst3/view.h"

namespace {

// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" into 16 bytes in text order.
std::string GuidBytes(const char* text) {
  // Each pass eats a dash or exactly two characters, so every group between dashes must hold an
  // even number of hex digits. "5BC32507-D060" gives 5B C3 25 07 D0 60.
  std::string out;
  for (const char* p = text; *p != 0;) {
    if (*p == '-') {
      ++p;
      continue;
    }
    unsigned v = 0;
    std::sscanf(p, "%2x", &v);
    out.push_back(static_cast<char>(v));
    p += 2;
  }
  return out;
}

// iid points at 16 raw bytes, not at a C string: they may hold zeros and have no terminator.
struct IidCase {
  const char* name;
  const char* iid;
  const char* guid;
};

TEST(Vst3Iid, MatchesPublishedGuidText) {
  // The table is written out by hand, so an interface is checked only once it has a row here.
  const IidCase cases[] = {
      {"FUnknown", IID_FUnknown, "00000000-0000-0000-C000-000000000046"},
      {"IPluginFactory", IID_IPluginFactory, "7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F"},
      {"IPluginBase", IID_IPluginBase, "22888DDB-156E-45AE-8358-B34808190625"},
      {"IComponent", IID_IComponent, "E831FF31-F2D5-4301-928E-BBEE25697802"},
      {"IAudioProcessor", IID_IAudioProcessor, "42043F99-B7DA-453C-A569-E79D9AAEC33D"},
      {"IEditController", IID_IEditController, "DCD7BBE3-7742-448D-A874-AACC979C759E"},
      {"IUnitInfo", IID_IUnitInfo, "3D4BD6B5-913A-4FD2-A886-E768A5EB92C1"},
      {"IMidiMapping", IID_IMidiMapping, "DF0FF9F7-49B7-4669-B63A-B7327ADBF5E5"},
      {"IPlugView", IID_IPlugView, "5BC32507-D060-49EA-A615-1B522B755B29"},
      {"IPlugViewContentScaleSupport", IID_IPlugViewContentScaleSupport, "65ED9690-8AC4-4525-8AAD-EF7A72EA703F"},
      {"ITimerHandler", IID_ITimerHandler, "10BDD94F-4142-4774-821F-AD8FECA72CA9"},
      {"IRunLoop", IID_IRunLoop, "18C35366-9776-4F1A-9C5B-83857A871389"},
      {"IComponentHandler2", IID_IComponentHandler2, "F040B4B3-A360-45EC-ABCD-C045B4D5A2CC"},
      {"IBStream", IID_IBStream, "C3BF6EA2-3099-4752-9B6B-F9901EE33E9B"},
  };
  for (const IidCase& c : cases) {
    // The length has to be given: the FUnknown ID starts with zero bytes, and a string built from
    // the bare pointer would end at the first of them.
    EXPECT_EQ(std::string(c.iid, 16), GuidBytes(c.guid)) << c.name;
  }
}

TEST(Vst3Iid, EqualityComparesAllSixteenBytes) {
  TUID other;
  std::memcpy(other, IID_IComponent, 16);
  EXPECT_TRUE(vst3_iid_equal(other, IID_IComponent));
  // Flipping the lowest bit of the last byte catches a comparison that stops before byte 15.
  other[15] ^= 1;
  EXPECT_FALSE(vst3_iid_equal(other, IID_IComponent));
  // A null first argument must compare as unequal instead of being read.
  EXPECT_FALSE(vst3_iid_equal(nullptr, IID_IComponent));
}

TEST(Vst3Constants, ValuesHostsDependOn) {
  // The expected values are literals on purpose. Host and plug-in are built separately and share
  // only the numbers, so renumbering a constant has to fail here.
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kOutOfMemory, 6);
  EXPECT_EQ(kUnicode, 16);
  EXPECT_EQ(kLatencyChanged, 8);
  EXPECT_EQ(kSpeakerArrStereo, 3u);
  // Mono is a speaker bit of its own, bit 19, and not the left bit of stereo.
  EXPECT_EQ(kSpeakerArrMono, 1u << 19);
  EXPECT_EQ(kCountCtrlNumber, 130);
  // The arrangements are the unions of their speakers.
  EXPECT_EQ(kSpeakerArrStereo, kSpeakerL | kSpeakerR);
  EXPECT_EQ(kSpeakerArrMono, kSpeakerM);
  EXPECT_EQ(kSpeakerArr40Music, kSpeakerL | kSpeakerR | kSpeakerLs | kSpeakerRs);
  // This builds on the line above: 5.1 is the four-speaker set plus centre and LFE, so a wrong bit
  // in that set can show up in both checks.
  EXPECT_EQ(kSpeakerArr51, kSpeakerArr40Music | kSpeakerC | kSpeakerLfe);
  EXPECT_EQ(kSpeakerArrStereoSurround, kSpeakerLs | kSpeakerRs);
  EXPECT_EQ(kSpeakerArr30Cine, kSpeakerL | kSpeakerR | kSpeakerC);
}

}  // namespace
