/*
 * Checks the state format from both sides: saved bytes are read back at fixed offsets, and loads
 * are fed streams put together by hand, many of them cut short or falsified. The byte helpers and
 * the stream builder encode the format on their own, so a matching mistake in the saver and the
 * loader does not cancel out. Most tests hold a registry and custom block in a fixture, get a
 * manager from it, and compare parameter values before and after the call. Failures are compared
 * by exact text, so rewording an error message breaks tests here.
 */
#include "pkg/framework/state/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pkg/framework/state/tests/small_state.h"
#include "pkg/vst3/errors.h"

namespace norvan::state {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::kFreq;
using testing::kGain;
using testing::kLevelDb;
using testing::kMix;
using testing::kSteps;
using testing::kTime;
using testing::NewSmallRegistry;
using testing::TwoByteCustom;

// The small registry and its custom block, as one instance would hold them.
struct Fixture {
  std::unique_ptr<param::Registry> reg = NewSmallRegistry();
  TwoByteCustom custom;
  // Builds a new manager on each call that points at this fixture's registry and custom block, so
  // the fixture must outlive it.
  Manager manager() { return NewManager(reg.get(), &custom); }
  // Values come in the registry's own order, so two snapshots can be compared directly, element by
  // element.
  std::vector<double> values() const {
    std::vector<double> v;
    for (auto* p : reg->All()) v.push_back(p->GetNormalized());
    return v;
  }
};

// Shifting puts the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
// 01.
void putU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putF64(Bytes& b, double v) { putU64(b, std::bit_cast<uint64_t>(v)); }

// Does no bounds check, so the caller must know that at + 4 bytes exist; the save tests assert
// success, or the size, before they read.
uint32_t getU32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}
double getF64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return std::bit_cast<double>(v);
}

struct Record {
  uint32_t id;
  double value;
};

// A state stream built by hand. `custom` null: marker 0.
constexpr int32_t kRecordCount = std::numeric_limits<int32_t>::min();

// Writes whatever it is told, including versions and counts that a loader must refuse. Tests then
// cut or patch the result to reach one particular read.
Bytes stream(uint32_t version, const std::vector<Record>& records, const Bytes* custom,
             int32_t count = kRecordCount) {
  Bytes b = {'N', 'O', 'R', 'V', 'A', 'N'};
  putU32(b, version);
  // INT32_MIN stands for "use the real number of records". Any other count is written as given, so
  // -5 or 0x7FFFFFFF can contradict the records that follow.
  putU32(b, static_cast<uint32_t>(count != kRecordCount ? count : static_cast<int32_t>(records.size())));
  for (const auto& r : records) {
    putU32(b, r.id);
    putF64(b, r.value);
  }
  putU32(b, custom ? 1 : 0);
  if (custom) {
    // Only the length field differs between the versions: for the block {1, 3}, version 2 puts 02
    // and seven zero bytes before the payload, version 1 nothing.
    if (version >= 2) putU64(b, custom->size());
    b.insert(b.end(), custom->begin(), custom->end());
  }
  return b;
}

// Offsets follow from the field sizes: the header takes 6 + 4 + 4 = 14 bytes, eight records of 12
// end at 110, the marker ends at 114, the length at 122, and two custom bytes make 124. Adding a
// parameter to the small registry moves everything after the records.
TEST(StateSave, Layout) {
  Fixture f;
  f.custom.flags = 15;  // only the persistent bits are saved
  f.reg->Get(kGain)->SetNormalized(0.125);
  auto bytes = f.manager().SaveBytes();
  ASSERT_TRUE(bytes);
  const Bytes& b = *bytes;
  ASSERT_EQ(b.size(), 124u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "NORVAN");
  EXPECT_EQ(getU32(b, 6), 2u);
  EXPECT_EQ(getU32(b, 10), 8u);
  auto all = f.reg->All();
  for (uint32_t i = 0; i < 8; ++i) {
    // Record i starts at 14 + 12 * i with its ID, and its value follows 4 bytes later, hence the
    // 18 below.
    EXPECT_EQ(getU32(b, 14 + 12 * i), i);
    EXPECT_EQ(getF64(b, 18 + 12 * i), all[i]->GetNormalized()) << i;
  }
  EXPECT_EQ(getF64(b, 18 + 12 * 1), 0.125);
  EXPECT_EQ(getU32(b, 110), 1u);  // marker
  EXPECT_EQ(getU32(b, 114), 2u);  // length, low word
  EXPECT_EQ(getU32(b, 118), 0u);  // length, high word
  EXPECT_EQ(b[122], 1);
  EXPECT_EQ(b[123], 3);
}

TEST(StateSave, WithoutCustomFunctionsWritesMarkerZero) {
  Fixture f;
  auto bytes = NewManager(f.reg.get(), nullptr).SaveBytes();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 14u + 8 * 12 + 4);
  EXPECT_EQ(getU32(*bytes, bytes->size() - 4), 0u);
}

TEST(StateLoad, RoundTripRestoresValuesAndCustomBytes) {
  Fixture src;
  src.custom.flags = 2;
  // Indexed by registration order, which equals the ID here. The stepped controls get values that
  // lie on a step, such as 33/64 for the one with 64 steps.
  const double set[] = {1, 0.5, 0.25, 0.75, 0.1, 0.9, 33.0 / 64, 0};
  for (int i = 0; i < 8; ++i) src.reg->GetByIndex(i)->SetNormalized(set[i]);
  auto bytes = src.manager().SaveBytes();
  ASSERT_TRUE(bytes);

  Fixture dst;
  ASSERT_TRUE(dst.manager().LoadBytes(*bytes));
  EXPECT_EQ(dst.values(), src.values());
  // The block stores only the low bits, here 2; the 12 is added by the test loader, which proves
  // that it ran.
  EXPECT_EQ(dst.custom.flags.load(), 2u | 12u);
  EXPECT_EQ(dst.custom.loads, 1);
}

// Tries each proper prefix, from 0 bytes to one short of the full state. Every length gets a new
// target, so a change made by one failed load cannot hide in the snapshot of the next. Both
// end-of-data errors are accepted, since a cut may fall between fields or inside one.
TEST(StateLoad, EveryTruncationFailsAndChangesNothing) {
  Fixture src;
  src.reg->Get(kMix)->SetNormalized(0.9);
  auto bytes = src.manager().SaveBytes();
  ASSERT_TRUE(bytes);
  for (size_t len = 0; len < bytes->size(); ++len) {
    Fixture dst;
    auto before = dst.values();
    auto r = dst.manager().LoadBytes(std::span<const uint8_t>(bytes->data(), len));
    ASSERT_FALSE(r) << len;
    EXPECT_TRUE(r.error().Is(vst3::ErrEOF) || r.error().Is(vst3::ErrUnexpectedEOF)) << len << ": " << r.error().Text();
    EXPECT_EQ(dst.values(), before) << len;
  }
}

TEST(StateLoad, ErrorTexts) {
  Fixture f;
  const Bytes good = {1, 0};
  const Bytes badCustom = {2, 0};
  const Bytes shortCustom = {1};
  Bytes wrongMagic = stream(2, {}, nullptr);
  wrongMagic[0] = 'M';
  Bytes truncatedValue = stream(2, {{2, 0.5}}, &good);
  // Keeps the 14 header bytes, the 4-byte ID and 3 of the 8 value bytes, so the read fails inside
  // the value.
  truncatedValue.resize(14 + 4 + 3);
  Bytes noMarker = stream(2, {{2, 0.5}}, nullptr);
  noMarker.resize(noMarker.size() - 4);
  Bytes tooLong = stream(2, {}, nullptr);
  // Replaces the closing marker 0 with marker 1 and a length one above the limit. No payload
  // follows, so the limit has to be checked before the block is read to get the expected text.
  tooLong.resize(tooLong.size() - 4);
  putU32(tooLong, 1);
  putU64(tooLong, 67108865);
  Bytes hugeLength = tooLong;
  std::fill(hugeLength.end() - 8, hugeLength.end(), 0xFF);
  Bytes idCut = stream(2, {{1, 0.5}}, nullptr, 0x7FFFFFFF);
  // Leaves 2 of the 4 marker bytes. With the inflated count the loader takes them for the next
  // record's ID and runs out in the middle.
  idCut.resize(idCut.size() - 2);
  Bytes shortLength = tooLong;
  // Drops 5 of the 8 length bytes, leaving 3.
  shortLength.resize(shortLength.size() - 5);

  // A null sentinel means that only the text is compared, as for the error the test loader makes
  // up itself.
  struct Case {
    const char* what;
    Bytes in;
    std::string text;
    const Error* sentinel;
  } cases[] = {
      {"empty", {}, "read state header: EOF", &vst3::ErrEOF},
      {"short header", {'N', 'O', 'R'}, "read state header: unexpected EOF", &vst3::ErrUnexpectedEOF},
      {"magic", wrongMagic, "invalid state format: bad magic header", &ErrInvalidFormat},
      {"no version", {'N', 'O', 'R', 'V', 'A', 'N'}, "read state version: EOF", &vst3::ErrEOF},
      {"version 0", stream(0, {}, nullptr), "unsupported state version: 0 (supported: 1..2)", &ErrUnsupportedVersion},
      {"version 3", stream(3, {}, nullptr), "unsupported state version: 3 (supported: 1..2)", &ErrUnsupportedVersion},
      {"version max", stream(0xFFFFFFFF, {}, nullptr), "unsupported state version: 4294967295 (supported: 1..2)",
       &ErrUnsupportedVersion},
      {"negative count", stream(2, {}, nullptr, -5), "invalid state format: negative parameter count -5",
       &ErrInvalidFormat},
      // The marker is read as the next ID, then the data ends.
      {"huge count", stream(2, {{1, 0.5}}, nullptr, 0x7FFFFFFF), "read parameter 0 value: EOF", &vst3::ErrEOF},
      {"huge count, id cut", idCut, "read parameter id: unexpected EOF", &vst3::ErrUnexpectedEOF},
      {"truncated value", truncatedValue, "read parameter 2 value: unexpected EOF", &vst3::ErrUnexpectedEOF},
      {"no marker", noMarker, "read custom state marker: EOF", &vst3::ErrEOF},
      {"length over limit", tooLong, "invalid state format: custom state length 67108865 exceeds limit 67108864",
       &ErrInvalidFormat},
      {"length all ones", hugeLength,
       "invalid state format: custom state length 18446744073709551615 exceeds limit 67108864", &ErrInvalidFormat},
      {"truncated length", shortLength, "read custom state length: unexpected EOF", &vst3::ErrUnexpectedEOF},
      {"custom rejects", stream(2, {{2, 0.5}}, &badCustom), "load custom state: test: invalid custom state",
       nullptr},
      {"custom too short", stream(2, {{2, 0.5}}, &shortCustom), "load custom state: unexpected EOF",
       &vst3::ErrUnexpectedEOF},
      {"v1 custom too short", stream(1, {{2, 0.5}}, &shortCustom), "load custom state: unexpected EOF",
       &vst3::ErrUnexpectedEOF},
  };
  for (auto& c : cases) {
    // All cases share one fixture, which works because a failed load must leave the values as they
    // were.
    auto before = f.values();
    auto r = f.manager().LoadBytes(c.in);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Text(), c.text) << c.what;
    if (c.sentinel) {
      EXPECT_TRUE(r.error().Is(*c.sentinel)) << c.what;
    }
    EXPECT_EQ(f.values(), before) << c.what;
  }
  // The test loader counts a load only after accepting its bytes, so the rejected and short blocks
  // above leave this at 0.
  EXPECT_EQ(f.custom.loads, 0);
}

TEST(StateLoad, RecordsAreSanitizedAndUnknownIDsSkipped) {
  Fixture f;
  const Bytes custom = {1, 1};
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  auto in = stream(2,
                   {{kGain, 0.5},
                    {999, 0.7},                       // unknown: skipped
                    {kMix, nan},            // keeps its value
                    {kFreq, 0.2},
                    {kFreq, 0.4},           // later record wins
                    {kLevelDb, 0.3},
                    {kLevelDb, nan},      // ignored, so 0.3 stays
                    {kTime, 7},          // clamped
                    {kSteps, -std::numeric_limits<double>::infinity()}},
                   &custom);
  // Taken before the load, because a NaN record must leave the parameter at whatever it held.
  double dryBefore = f.reg->Get(kMix)->GetNormalized();
  double orderBefore = f.reg->Get(kSteps)->GetNormalized();
  ASSERT_TRUE(f.manager().LoadBytes(in));
  EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.5);
  EXPECT_EQ(f.reg->Get(kMix)->GetNormalized(), dryBefore);
  EXPECT_EQ(f.reg->Get(kFreq)->GetNormalized(), 0.4);
  EXPECT_EQ(f.reg->Get(kLevelDb)->GetNormalized(), 0.3);
  EXPECT_EQ(f.reg->Get(kTime)->GetNormalized(), 1);
  EXPECT_EQ(f.reg->Get(kSteps)->GetNormalized(), orderBefore);
  // Custom byte 1 with the loader's 12 added.
  EXPECT_EQ(f.custom.flags.load(), 13u);
}

TEST(StateLoad, VersionOneCustomRunsToTheEnd) {
  Fixture f;
  Bytes custom = {1, 3, 0xDE, 0xAD, 0xBE, 0xEF};  // the loader takes 2, the rest is ignored
  ASSERT_TRUE(f.manager().LoadBytes(stream(1, {{kGain, 0.75}}, &custom)));
  EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.75);
  EXPECT_EQ(f.custom.flags.load(), 15u);
  // A version 1 stream without a block.
  ASSERT_TRUE(f.manager().LoadBytes(stream(1, {{kGain, 0.25}}, nullptr)));
  EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.25);
}

TEST(StateLoad, FramedBlockBoundsTheLoaderAndSkipsLeftovers) {
  Fixture f;
  Bytes custom = {1, 2, 9, 9, 9};  // 3 bytes the loader does not read
  Bytes in = stream(2, {{kGain, 0.6}}, &custom);
  // The block's length is 5, so these two bytes lie beyond anything the format describes and must
  // not cause an error.
  in.insert(in.end(), {0xFF, 0xFF});  // after the payload: not read
  ASSERT_TRUE(f.manager().LoadBytes(in));
  EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.6);
  EXPECT_EQ(f.custom.flags.load(), 14u);

  // The frame ends before the loader is satisfied: it sees the end of data.
  Bytes one = {1};
  Bytes cut = stream(2, {}, &one);
  // If the loader were handed the whole stream instead of the frame, it would read {1, 3}, a valid
  // block, and the load would wrongly succeed.
  cut.push_back(3);  // belongs to the stream, not to the 1-byte block
  auto r = f.manager().LoadBytes(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "load custom state: unexpected EOF");

  // A declared length longer than the stream is fine once the loader is done.
  Bytes longer = stream(2, {{kGain, 0.1}}, &custom);
  // Hits the low byte of the length: counting back from the end, 5 payload bytes and then the 8
  // length bytes.
  longer[longer.size() - custom.size() - 8] = 200;  // length 200, 5 bytes present
  ASSERT_TRUE(f.manager().LoadBytes(longer));
  EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.1);
}

TEST(StateLoad, NoCustomLoader) {
  Fixture f;
  Manager m = NewManager(f.reg.get(), nullptr);
  const Bytes custom = {1, 3};
  for (uint32_t version : {1u, 2u}) {
    // Reset for each version, so that finding 0.8 afterwards can only come from this round's load.
    f.reg->Get(kGain)->SetNormalized(0);
    auto r = m.LoadBytes(stream(version, {{kGain, 0.8}}, &custom));
    ASSERT_FALSE(r) << version;
    EXPECT_TRUE(r.error().Is(ErrNoCustomLoader));
    EXPECT_EQ(r.error().Text(), "state contains custom data but no custom load function is registered");
    EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.8) << "applied anyway, version " << version;
  }
  // The block must be there in full when nobody reads it.
  Bytes cut = stream(2, {{kGain, 0.3}}, &custom);
  // The length still says 2 but one byte remains. Unlike the missing loader alone, this counts as
  // a read failure, so the parameters must stay untouched.
  cut.pop_back();
  auto r = m.LoadBytes(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "skip custom state: EOF");
  // Still 0.8 from the version 2 round above; the 0.3 in the cut stream was not applied.
  EXPECT_EQ(f.reg->Get(kGain)->GetNormalized(), 0.8);
  // No block at all: plain success.
  EXPECT_TRUE(m.LoadBytes(stream(2, {{kGain, 0.3}}, nullptr)));
}

TEST(StateManager, NilRegistry) {
  Manager m;
  vst3::BufferWriter w;
  EXPECT_TRUE(m.Save(w).error().Is(ErrNilRegistry));
  EXPECT_EQ(m.LoadBytes(stream(2, {}, nullptr)).error().Text(), "state manager requires a parameter registry");
}

// Fails (or accepts too little) at the n-th write.
struct FailingWriter final : vst3::Writer {
  // Counted from 0; -1 matches no call, which makes the writer accept everything.
  int failAt;
  bool shortInstead = false;
  int calls = 0;
  Bytes bytes;
  explicit FailingWriter(int n) : failAt(n) {}
  Result<size_t> Write(std::span<const uint8_t> buf) override {
    // The counter moves on even for the failing call, so only that one call fails. Its bytes are
    // not recorded.
    if (calls++ == failAt) {
      if (shortInstead) return buf.size() - 1;
      return Fail("disk full");
    }
    bytes.insert(bytes.end(), buf.begin(), buf.end());
    return buf.size();
  }
};

TEST(StateSave, EveryWriteStepNamesItsFailure) {
  Fixture f;
  // One entry for each Write call, in order: 3 for the header fields, 2 for each of 8 parameters
  // and 3 for the custom part, 22 in all. The index doubles as the failing call's number, so
  // splitting a step into two writes, or reordering steps, breaks the match.
  std::vector<std::string> expected = {"write state header", "write state version", "write parameter count"};
  for (uint32_t id = 0; id < 8; ++id) {
    expected.push_back("write parameter " + std::to_string(id) + " id");
    expected.push_back("write parameter " + std::to_string(id) + " value");
  }
  expected.insert(expected.end(), {"write custom state marker", "write custom state length", "write custom state"});
  for (size_t i = 0; i < expected.size(); ++i) {
    FailingWriter w(static_cast<int>(i));
    auto r = f.manager().Save(w);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().Text(), expected[i] + ": disk full") << i;
  }
  FailingWriter shortW(0);
  // The first write then reports 5 of the 6 magic bytes as taken, which Save must turn into an
  // error although the writer itself reported none.
  shortW.shortInstead = true;
  auto r = f.manager().Save(shortW);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "write state header: short write");
  EXPECT_TRUE(r.error().Is(vst3::ErrShortWrite));
}

TEST(StateSave, CustomSaveFailureWritesNothingOfTheBlock) {
  Fixture f;
  Manager m = f.manager();
  m.customSave = [](vst3::Writer&) -> Result<> { return Fail("no room"); };
  FailingWriter w(-1);
  auto r = m.Save(w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "save custom state: no room");
  // That is 110 bytes: the custom function has to run before the marker is written, so its failure
  // cannot leave a marker that announces a block.
  EXPECT_EQ(w.bytes.size(), 14u + 8 * 12);  // the records, no marker
}

}  // namespace
}  // namespace norvan::state
