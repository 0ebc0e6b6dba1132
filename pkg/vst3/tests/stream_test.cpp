/*
 * Tests the stream wrapper against two kinds of stream, plus the error texts and the byte readers
 * and writers around it. FakeStream is set up field by field to fail, read short or report false
 * counts, and it logs the counts it reported so that a test can check which reads took place. The
 * memory stream is driven through its function table, as a host would do it, with AsMemoryStream
 * used to look at size, capacity and reference count. One test then joins the wrapper and the
 * memory stream.
 */
#include "pkg/vst3/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "pkg/vst3/memstream.h"

namespace norvan::vst3 {
namespace {

// A host stream whose misbehaviour each test chooses. Its contents are
// generated (byte i is i & 0xFF), so it can claim to be huge.
struct FakeStream {
  // Must stay the first member, because self() casts the interface pointer straight to the whole
  // struct.
  IBStream iface{&kVtbl};
  int64_t size = 0;
  int64_t pos = 0;
  bool canTell = true;
  bool canSeek = true;
  int seekFailAfter = -1;      // seeks that succeed before all later ones fail
  tresult readResult = kResultOk;
  int32_t readCap = std::numeric_limits<int32_t>::max();  // largest count per read
  int32_t readCountOverride = 0;  // non-zero: report this count
  tresult writeResult = kResultOk;
  int32_t writeReport = -1;  // >= 0: report this count
  std::vector<int32_t> reads;  // counts reported
  std::vector<uint8_t> written;

  static FakeStream* self(void* s) { return reinterpret_cast<FakeStream*>(s); }
  static tresult qi(void*, const TUID, void**) { return kNoInterface; }
  static uint32_t ref(void*) { return 1; }
  static tresult read(void* s, void* buf, int32_t n, int32_t* got) {
    FakeStream* f = self(s);
    if (f->readResult != kResultOk) return f->readResult;
    // A position past the end would give a negative count; it reads as 0 bytes instead.
    int64_t avail = std::max<int64_t>(0, f->size - f->pos);
    int32_t k = static_cast<int32_t>(std::min<int64_t>({n, avail, f->readCap}));
    auto* b = static_cast<uint8_t*>(buf);
    for (int32_t i = 0; i < k; ++i) b[i] = static_cast<uint8_t>((f->pos + i) & 0xFF);
    f->pos += k;
    *got = f->readCountOverride ? f->readCountOverride : k;
    // Logs the count as reported, which under an override differs from the k bytes really copied.
    // A failing read returns earlier and leaves no entry.
    f->reads.push_back(*got);
    return kResultOk;
  }
  static tresult write(void* s, void* buf, int32_t n, int32_t* wrote) {
    FakeStream* f = self(s);
    if (f->writeResult != kResultOk) return f->writeResult;
    // Copies no more than the caller's buffer holds, even when the reported count is larger.
    int32_t k = f->writeReport >= 0 ? std::min(f->writeReport, n) : n;
    f->written.insert(f->written.end(), static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + k);
    *wrote = f->writeReport >= 0 ? f->writeReport : n;
    return kResultOk;
  }
  static tresult seek(void* s, int64_t pos, int32_t mode, int64_t* result) {
    FakeStream* f = self(s);
    if (!f->canSeek) return kNotImplemented;
    if (f->seekFailAfter == 0) return kInternalError;
    // Counts down to 0, where the check above fails every later seek. A start value of 1 lets one
    // seek through; -1 never reaches 0.
    if (f->seekFailAfter > 0) f->seekFailAfter--;
    // Any mode other than set and current counts from the end.
    int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? f->pos : f->size;
    f->pos = base + pos;
    if (result) *result = f->pos;
    return kResultOk;
  }
  static tresult tell(void* s, int64_t* pos) {
    FakeStream* f = self(s);
    if (!f->canTell) return kNotImplemented;
    *pos = f->pos;
    return kResultOk;
  }
  // One function serves for both addRef and release: the fake lives on the test's stack, so
  // nothing is counted or freed.
  static constexpr IBStreamVtbl kVtbl = {qi, ref, ref, read, write, seek, tell};

  StreamWrapper wrap() { return StreamWrapper(&iface); }
};

// The second argument is the stream position of the first byte. Read from 10, the byte at index
// 250 must be 260 & 0xFF = 4.
bool isPattern(const std::vector<uint8_t>& bytes, int64_t from) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != static_cast<uint8_t>((from + static_cast<int64_t>(i)) & 0xFF)) return false;
  return true;
}

TEST(Errors, KindsAndTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{-1, "not implemented"}, {-2, "invalid argument"}, {-3, "nil stream"},   {-4, "short read"},
               {-5, "invalid length"},  {-6, "stream failure"},   {-7, "short write"}, {0, "unknown error"},
               {-8, "unknown error"},   {3, "unknown error"}};
  for (const auto& c : cases) {
    Error e = ErrorFromCode(c.code);
    EXPECT_EQ(e.Text(), c.text) << c.code;
    // Codes -1 to -7 come back unchanged; 0, -8 and 3 lie outside that range and all give code 0.
    EXPECT_EQ(e.Code(), c.code >= -7 && c.code <= -1 ? c.code : 0) << c.code;
  }
  // Wrapping an error with context must not change its kind.
  EXPECT_TRUE(ErrShortWrite.Wrap("write state header").Is(ErrorFromCode(-7)));
}

// The result code is printed as eight unsigned hex digits, so a negative one shows its two's
// complement bits. The kind is the same whatever the operation or the code.
TEST(Errors, StreamErrorTextAndKind) {
  struct Case {
    const char* op;
    int32_t code;
    const char* text;
  } cases[] = {{"read", kResultFalse, "vst3: stream read failed with tresult 0x00000001"},
               {"write", kNoInterface, "vst3: stream write failed with tresult 0xFFFFFFFF"},
               {"tell", kInternalError, "vst3: stream tell failed with tresult 0x00000004"},
               {"seek", static_cast<int32_t>(0x8000000A), "vst3: stream seek failed with tresult 0x8000000A"}};
  for (const auto& c : cases) {
    Error e = StreamError(c.op, c.code);
    EXPECT_EQ(e.Text(), c.text);
    EXPECT_TRUE(e.Is(ErrStreamFailure));
    EXPECT_EQ(e.Code(), -6);
  }
}

// The constructor accepts a null stream where NewStreamWrapper gives no wrapper, so each method
// has to refuse it by itself.
TEST(StreamWrapper, NilStream) {
  StreamWrapper w(nullptr);
  EXPECT_FALSE(NewStreamWrapper(nullptr).has_value());
  uint8_t b[4];
  EXPECT_TRUE(w.Read(b).error().Is(ErrNilStream));
  EXPECT_TRUE(w.Write(b).err->Is(ErrNilStream));
  EXPECT_TRUE(w.Seek(0, kIBSeekSet).error().Is(ErrNilStream));
  EXPECT_TRUE(w.Tell().error().Is(ErrNilStream));
  EXPECT_TRUE(w.ReadAll().error().Is(ErrNilStream));
}

TEST(StreamWrapper, ReadFailures) {
  uint8_t b[16];
  {
    FakeStream f;
    f.size = 100;
    auto w = f.wrap();
    auto n = w.Read(std::span<uint8_t>(b, 0));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0);
    EXPECT_TRUE(f.reads.empty());  // no host call for nothing
  }
  {
    FakeStream f;
    f.readResult = kInternalError;
    auto r = f.wrap().Read(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "vst3: stream read failed with tresult 0x00000004");
    EXPECT_TRUE(r.error().Is(ErrStreamFailure));
  }
  // With a 16-byte buffer, -1 fails the test for a negative count, while 17 and the largest
  // int32_t fail the test against the bytes asked for. The fake still copies just 16 bytes.
  for (int32_t bogus : {-1, 17, std::numeric_limits<int32_t>::max()}) {
    FakeStream f;
    f.size = 100;
    f.readCountOverride = bogus;  // negative, or more than the buffer holds
    auto r = f.wrap().Read(b);
    ASSERT_FALSE(r) << bogus;
    EXPECT_TRUE(r.error().Is(ErrInvalidLength)) << bogus;
  }
  {
    FakeStream f;
    f.size = 100;
    f.readCap = 3;
    auto r = f.wrap().Read(b);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 3);  // short reads are not errors
  }
}

// A short count comes back along with its error, while a failed result code is reported with the
// code in the text.
TEST(StreamWrapper, WriteReportsShortCountAndFailures) {
  std::vector<uint8_t> ten(10, 7);
  {
    FakeStream f;
    f.writeReport = 8;
    auto r = f.wrap().Write(ten);
    EXPECT_EQ(r.count, 8);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->Text(), "short write");
    EXPECT_EQ(r.err->Code(), -7);
  }
  {
    FakeStream f;
    f.writeResult = kResultFalse;
    auto r = f.wrap().Write(ten);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->Text(), "vst3: stream write failed with tresult 0x00000001");
  }
  {
    FakeStream f;
    auto r = f.wrap().Write(ten);
    EXPECT_TRUE(r);
    EXPECT_EQ(r.count, 10);
    EXPECT_EQ(f.written, ten);
    auto s = StreamWrapper(&f.iface);
    StreamWriter sw(s);
    // The writer does not retry a short write: 2 of 10 bytes taken is an error that WriteAll
    // passes on.
    f.writeReport = 2;
    auto viaWriter = WriteAll(sw, ten);
    ASSERT_FALSE(viaWriter);
    EXPECT_TRUE(viaWriter.error().Is(ErrShortWrite));
  }
}

// Both calls answer kNotImplemented, whose value 3 appears in the text.
TEST(StreamWrapper, SeekAndTellFailures) {
  FakeStream f;
  f.canSeek = false;
  f.canTell = false;
  auto w = f.wrap();
  EXPECT_EQ(w.Seek(0, kIBSeekSet).error().Text(), "vst3: stream seek failed with tresult 0x00000003");
  EXPECT_EQ(w.Tell().error().Text(), "vst3: stream tell failed with tresult 0x00000003");
}

// Tell gives 10 and the seek to the end gives 100, so 90 bytes are allocated. The read starts at
// 10 again only because ReadAll seeks back first.
TEST(ReadAll, SeekableFromTheMiddle) {
  FakeStream f;
  f.size = 100;
  f.pos = 10;
  auto bytes = f.wrap().ReadAll();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 90u);
  EXPECT_TRUE(isPattern(*bytes, 10));
  EXPECT_EQ(f.pos, 100);
}

// The measured lengths are 0 and -50. Both give an empty result without a read, and the seek back
// restores the position, even one past the end.
TEST(ReadAll, AtTheEndIsEmptyAndKeepsPosition) {
  for (int64_t pos : {100, 150}) {  // at, or seeked past, the end
    FakeStream f;
    f.size = 100;
    f.pos = pos;
    auto bytes = f.wrap().ReadAll();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
    EXPECT_EQ(f.pos, pos);
    EXPECT_TRUE(f.reads.empty());
  }
}

TEST(ReadAll, WithoutTellReadsInChunks) {
  FakeStream f;
  f.size = 10000;
  f.canTell = false;
  auto bytes = f.wrap().ReadAll();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 10000u);
  EXPECT_TRUE(isPattern(*bytes, 0));
  // 10000 is two full chunks and 1808 bytes. The short third chunk ends the loop, so no read of 0
  // follows.
  EXPECT_EQ(f.reads, (std::vector<int32_t>{4096, 4096, 1808}));
}

// ReadAll measures 4000 bytes, but its second seek fails, and the chunked fallback reads from
// wherever the stream then stands.
TEST(ReadAll, FailedSeekBackFallsBackToChunks) {
  FakeStream f;
  f.size = 5000;
  f.pos = 1000;
  f.seekFailAfter = 1;  // the seek to the end works, the seek back does not
  auto bytes = f.wrap().ReadAll();
  ASSERT_TRUE(bytes);
  // The host stream stayed at its end: nothing left to read from there.
  EXPECT_TRUE(bytes->empty());
}

TEST(ReadAll, ChunkedExactMultipleEndsAtZeroRead) {
  FakeStream f;
  f.size = 8192;
  // Tell still works here, so the fallback is taken one step later, at the seek to the end.
  f.canSeek = false;
  auto bytes = f.wrap().ReadAll();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 8192u);
  EXPECT_EQ(f.reads, (std::vector<int32_t>{4096, 4096, 0}));
}

TEST(ReadAll, StopsAtAnEarlyZeroReadWhenSeekable) {
  FakeStream f;
  f.size = 100;
  // With a known length, short reads are added up until all 100 bytes are in. On the chunked path
  // the first read of 30 would have ended the loop.
  f.readCap = 30;
  auto bytes = f.wrap().ReadAll();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 100u);
  EXPECT_EQ(f.reads, (std::vector<int32_t>{30, 30, 30, 10}));
}

TEST(ReadAll, TooLargeIsInvalidLength) {
  {
    FakeStream f;
    f.size = 300000000;
    auto r = f.wrap().ReadAll();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "invalid length");
    EXPECT_TRUE(f.reads.empty());  // refused before allocating or reading
  }
  {
    FakeStream f;
    f.size = 300000000;
    // Without a length the limit is found while reading: 65536 chunks of 4096 bytes make exactly
    // 268435456, and the next chunk is refused.
    f.canTell = false;
    auto r = f.wrap().ReadAll();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrInvalidLength));
  }
  {
    // Exactly the limit still loads through the seekable path's length check.
    FakeStream f;
    // The limit applies to the bytes left, not to the stream's size: the end lies 10 over it, but
    // reading starts at 10.
    f.size = 268435456 + 10;
    f.pos = 10;
    // Hands out 1048576 bytes at a time, so the buffer fills over 256 reads.
    f.readCap = 1 << 20;
    auto r = f.wrap().ReadAll();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 268435456u);
  }
}

// The true distance is 2^64 - 6, which would wrap to -6 in 64 bits and pass for an empty stream.
// The overflow check turns it into a length over the limit instead.
TEST(ReadAll, HostPositionsThatOverflow) {
  FakeStream f;
  f.size = std::numeric_limits<int64_t>::max();
  f.pos = std::numeric_limits<int64_t>::min() + 5;
  auto r = f.wrap().ReadAll();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrInvalidLength));
}

// Measuring succeeds and the first read fails; the error must come back, not the zero-filled
// buffer already allocated.
TEST(ReadAll, ReadErrorIsReturned) {
  FakeStream f;
  f.size = 100;
  f.readResult = kResultFalse;
  auto r = f.wrap().ReadAll();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrStreamFailure));
}

// ---- memory stream ----

struct MemStream {
  // Holds the reference the stream was created with and gives it back in the destructor, so a test
  // must release only the references it added itself.
  IBStream* s;
  explicit MemStream(bool seekable) : s(NewMemoryStream(seekable)) {}
  ~MemStream() {
    if (s) s->lpVtbl->release(s);
  }
  MemoryStream* m() const { return AsMemoryStream(s); }
};

TEST(MemoryStream, WriteBeyondEndLeavesZeroGap) {
  MemStream ms(true);
  int64_t at = 0;
  ASSERT_EQ(ms.s->lpVtbl->seek(ms.s, 100, kIBSeekSet, &at), kResultOk);
  EXPECT_EQ(at, 100);
  uint8_t one = 0xAB;
  int32_t wrote = 0;
  ASSERT_EQ(ms.s->lpVtbl->write(ms.s, &one, 1, &wrote), kResultOk);
  EXPECT_EQ(wrote, 1);
  EXPECT_EQ(ms.m()->size, 101);
  // The write needs 100 + 1 = 101 bytes, and capacity doubles from 64 to 128.
  EXPECT_EQ(ms.m()->capacity, 128);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ms.m()->data[i], 0) << i;
  EXPECT_EQ(ms.m()->data[100], 0xAB);
  uint8_t buf[8];
  // Starts at -1 so that the 0 checked below must have been stored by the read, which begins at
  // the end of the stream.
  int32_t got = -1;
  EXPECT_EQ(ms.s->lpVtbl->read(ms.s, buf, 8, &got), kResultOk);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, -1, kIBSeekSet, &at), kInvalidArgument);
}

TEST(MemoryStream, ArgumentChecks) {
  MemStream ms(true);
  int32_t n = 0;
  int64_t pos = 0;
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(ms.s->lpVtbl->read(ms.s, b, -1, &n), kInvalidArgument);
  EXPECT_EQ(ms.s->lpVtbl->read(ms.s, nullptr, 1, &n), kInvalidArgument);
  EXPECT_EQ(ms.s->lpVtbl->write(ms.s, nullptr, 1, &n), kInvalidArgument);
  EXPECT_EQ(ms.s->lpVtbl->write(ms.s, b, -4, &n), kInvalidArgument);
  // A null buffer is accepted when there is nothing to copy.
  EXPECT_EQ(ms.s->lpVtbl->write(ms.s, nullptr, 0, &n), kResultOk);
  EXPECT_EQ(ms.m()->capacity, 0);  // a zero-byte write changes nothing
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, 0, 3, &pos), kInvalidArgument);
  EXPECT_EQ(ms.s->lpVtbl->tell(ms.s, nullptr), kInvalidArgument);
  ASSERT_EQ(ms.s->lpVtbl->write(ms.s, b, 4, &n), kResultOk);
  // The stream holds 4 bytes, so 4 - 5 lands before the start and is refused, while 4 - 1 gives
  // position 3. A refused seek leaves the position alone.
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, -5, kIBSeekEnd, &pos), kInvalidArgument);
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, -1, kIBSeekEnd, &pos), kResultOk);
  EXPECT_EQ(pos, 3);
  // 3 plus the largest int64_t overflows, which is reported as a bad argument.
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, std::numeric_limits<int64_t>::max(), kIBSeekCur, &pos), kInvalidArgument);
  // The result pointer is optional. The move goes from 3 to 5, one past the end, and is allowed.
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, 2, kIBSeekCur, nullptr), kResultOk);
  ASSERT_EQ(ms.s->lpVtbl->tell(ms.s, &pos), kResultOk);
  EXPECT_EQ(pos, 5);
  // Far past the end: growth stops at the limit instead of overflowing.
  ASSERT_EQ(ms.s->lpVtbl->seek(ms.s, std::numeric_limits<int64_t>::max() - 1, kIBSeekSet, &pos), kResultOk);
  // The position is one below the largest int64_t, so adding 4 would overflow and the write is
  // refused before any growth.
  EXPECT_EQ(ms.s->lpVtbl->write(ms.s, b, 4, &n), kOutOfMemory);
  ASSERT_EQ(ms.s->lpVtbl->seek(ms.s, int64_t{1} << 42, kIBSeekSet, &pos), kResultOk);
  // Here the sum fits, but doubling stops at 2^41, short of the 2^42 + 4 bytes needed.
  EXPECT_EQ(ms.s->lpVtbl->write(ms.s, b, 4, &n), kOutOfMemory);
  // Neither refused write touched the 4 bytes stored earlier.
  EXPECT_EQ(ms.m()->size, 4);
}

TEST(MemoryStream, NonSeekable) {
  MemStream ms(false);
  int64_t pos = 0;
  EXPECT_EQ(ms.s->lpVtbl->seek(ms.s, 0, kIBSeekSet, &pos), kNotImplemented);
  EXPECT_EQ(ms.s->lpVtbl->tell(ms.s, &pos), kNotImplemented);
  // The seekable check comes before the null check, so a null pointer gets the same answer.
  EXPECT_EQ(ms.s->lpVtbl->tell(ms.s, nullptr), kNotImplemented);
}

TEST(MemoryStream, QueryInterfaceAndCounting) {
  MemStream ms(true);
  // Any non-null value will do: a refused query must reset it to null.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(ms.s->lpVtbl->queryInterface(ms.s, IID_IBStream, nullptr), kInvalidArgument);
  EXPECT_EQ(ms.s->lpVtbl->queryInterface(ms.s, IID_ISizeableStream, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(ms.s->lpVtbl->queryInterface(ms.s, IID_FUnknown, &obj), kResultOk);
  EXPECT_EQ(obj, ms.s);
  ASSERT_EQ(ms.s->lpVtbl->queryInterface(ms.s, IID_IBStream, &obj), kResultOk);
  // One reference from creation and one for each of the two successful queries; the refused ones
  // add none.
  EXPECT_EQ(ms.m()->refCount, 3u);
  EXPECT_EQ(ms.s->lpVtbl->release(ms.s), 2u);
  EXPECT_EQ(ms.s->lpVtbl->addRef(ms.s), 3u);
  EXPECT_EQ(ms.s->lpVtbl->release(ms.s), 2u);
  EXPECT_EQ(ms.s->lpVtbl->release(ms.s), 1u);  // the fixture's reference frees it
}

TEST(MemoryStream, RoundTripThroughTheWrapper) {
  MemStream ms(true);
  StreamWrapper w(ms.s);
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(w.Write(data));
  // Doubling from 64 passes 4096, which is too small for 5000 bytes, and ends at 8192.
  EXPECT_EQ(ms.m()->capacity, 8192);
  ASSERT_TRUE(w.Seek(0, kIBSeekSet));
  auto back = w.ReadAll();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);

  // Tell fails on this stream, so ReadAll goes to the chunked path, whose first read at position
  // 5000 returns 0 bytes.
  MemStream plain(false);
  StreamWrapper pw(plain.s);
  ASSERT_TRUE(pw.Write(data));
  // Not seekable: ReadAll reads from the current position, which is the end.
  auto rest = pw.ReadAll();
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rest->empty());
}

// ---- readers and records ----

TEST(IO, ReadFullEndOfDataErrors) {
  // Running out before the first byte gives "EOF"; running out after 3 of 4 bytes gives
  // "unexpected EOF". Asking for exactly what is there succeeds.
  const uint8_t src[] = {1, 2, 3};
  uint8_t b[4];
  BytesReader empty(std::span<const uint8_t>(src, 0));
  EXPECT_EQ(ReadFull(empty, b).error().Text(), "EOF");
  BytesReader partial(src);
  EXPECT_EQ(ReadFull(partial, b).error().Text(), "unexpected EOF");
  BytesReader ok(src);
  EXPECT_TRUE(ReadFull(ok, std::span<uint8_t>(b, 3)));
  EXPECT_EQ(std::memcmp(b, src, 3), 0);
}

TEST(IO, LimitedReaderAndDiscard) {
  const uint8_t src[] = {1, 2, 3, 4, 5, 6};
  BytesReader r(src);
  LimitedReader lim(r, 4);
  uint8_t b[8];
  auto n = lim.Read(b);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  // The limit of 4 is used up, so this read gives 0 bytes although the reader below still holds 2.
  EXPECT_EQ(*lim.Read(b), 0u);
  EXPECT_EQ(r.Remaining(), 2u);
  // Only 2 bytes remain, so discarding 3 fails.
  EXPECT_EQ(DiscardN(r, 3).error().Text(), "EOF");
  BytesReader r2(src);
  EXPECT_TRUE(DiscardN(r2, 5));
  EXPECT_EQ(r2.Remaining(), 1u);
  EXPECT_TRUE(DiscardAll(r2));
  EXPECT_EQ(r2.Remaining(), 0u);
}

TEST(IO, LittleEndianRecords) {
  BufferWriter w;
  ASSERT_TRUE(WriteU32(w, 0x04030201));
  ASSERT_TRUE(WriteI32(w, -2));
  ASSERT_TRUE(WriteU64(w, 0x0807060504030201ull));
  ASSERT_TRUE(WriteF64(w, 1.0));
  // The records take 4 + 4 + 8 + 8 = 24 bytes, lowest byte first. -2 is 0xFFFFFFFE, and 1.0 as a
  // double is 0x3FF0000000000000, so its last two bytes are F0 and 3F.
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8,
                                         0, 0, 0, 0, 0,    0,    0xF0, 0x3F};
  EXPECT_EQ(w.Bytes(), expected);
  BytesReader r(w.Bytes());
  EXPECT_EQ(*ReadU32(r), 0x04030201u);
  EXPECT_EQ(*ReadI32(r), -2);
  EXPECT_EQ(*ReadU64(r), 0x0807060504030201ull);
  EXPECT_EQ(*ReadF64(r), 1.0);
  // All 24 bytes have been read back, so a further record finds no data.
  EXPECT_EQ(ReadU32(r).error().Text(), "EOF");
}

}  // namespace
}  // namespace norvan::vst3
