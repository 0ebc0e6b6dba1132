/*
 * Checks the embedded artwork and the code that decodes it. Some tests pin properties of the
 * committed strip and captions, such as sizes, opacity and pointer direction. Others damage a copy
 * of the good bytes in one place and expect the exact error text. Caption edits are made on the
 * decompressed stream and compressed again, while gzip edits hit the compressed bytes directly, so
 * each group reaches its own layer of checks.
 */
#include "plugins/bass/thrumbo/editor/resources/resources.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/fontstore/sha256.h"

namespace {

namespace res = thrumbo::resources;

// Compresses in one call. Adding 16 to the window bits makes zlib write a gzip header and trailer,
// which Gunzip requires. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<uint8_t> gzip(std::span<const uint8_t> raw) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer must hold the whole result, since deflate is called only once and is expected to
  // reach the end of the stream.
  std::vector<uint8_t> out(deflateBound(&z, uLong(raw.size())) + 32);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The byte offset of record i (0-based) in the decompressed stream.
size_t recordOffset(const std::vector<uint8_t>& raw, size_t i) {
  size_t at = 0;
  // Skips a 6-byte header and width * height samples per record, reading the width at offset 2 and
  // the height at offset 4. The sizes must still be intact, so offsets are taken before a record
  // is edited.
  for (size_t k = 0; k < i; ++k) at += 6 + size_t(raw[at + 2] | raw[at + 3] << 8) * size_t(raw[at + 4] | raw[at + 5] << 8);
  return at;
}

// Low byte first, as the decoder reads it: 145 is stored as 0x91, 0x00.
void put16(std::vector<uint8_t>& raw, size_t at, int v) {
  raw[at] = uint8_t(v);
  raw[at + 1] = uint8_t(v >> 8);
}

TEST(DialStrip, TheCommittedStripDecodesTo65OpaqueKnobsWithTransparentCorners) {
  const auto& strip = res::DialStripImage();
  ASSERT_TRUE(strip) << strip.error().Text();
  // The same address on a second call shows that the result is shared, not decoded again.
  EXPECT_EQ(&res::DialStripImage(), &strip);
  ASSERT_EQ(strip->width, 3120);
  ASSERT_EQ(strip->height, 48);
  ASSERT_EQ(strip->rgba.size(), 3120u * 48 * 4);
  const auto px = [&](int x, int y) { return &strip->rgba[(size_t(y) * 3120 + size_t(x)) * 4]; };
  // A set drops duplicates, so it reaches 65 entries only if no two frames are alike.
  std::set<std::vector<uint8_t>> frames;
  for (int k = 0; k < 65; ++k) {
    const int x0 = 48 * k;
    for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}}) EXPECT_EQ(px(x0 + x, y)[3], 0) << "frame " << k;
    // The middle 20 x 20 pixels lie well inside the knob and must be opaque, while the four corner
    // pixels tested above must be fully transparent.
    for (int y = 14; y < 34; ++y)
      for (int x = 14; x < 34; ++x) ASSERT_EQ(px(x0 + x, y)[3], 255) << "frame " << k << " at " << x << "," << y;
    std::vector<uint8_t> frame;
    for (int y = 0; y < 48; ++y) frame.insert(frame.end(), px(x0, y), px(x0 + 48, y));
    frames.insert(frame);
  }
  EXPECT_EQ(frames.size(), 65u) << "every position draws a different frame";
  // Equal red, green and blue keep the painted panel grey after the strip is blended in.
  for (size_t i = 0; i < strip->rgba.size(); i += 4)
    ASSERT_TRUE(strip->rgba[i] == strip->rgba[i + 1] && strip->rgba[i] == strip->rgba[i + 2]) << "pixel " << i / 4;
}

TEST(DialStrip, PointerTurnsFromLowerLeftThroughTopToLowerRight) {
  const auto& strip = res::DialStripImage();
  ASSERT_TRUE(strip);
  // The brightest pixel of the knob face (radius 4..10 around the centre)
  // lies on the pointer.
  const auto pointer = [&](int k) {
    // Starting at -1 lets even a black pixel become the first best. Of equally bright pixels, the
    // first in row order wins.
    int best = -1, bx = 0, by = 0;
    for (int y = 14; y < 34; ++y)
      for (int x = 14; x < 34; ++x) {
        // Works with doubled offsets to stay in integers: pixel centres sit at x + 0.5 and the
        // frame's centre at 24. The result is four times the squared distance, hence 4 * 16 for
        // radius 4 and 4 * 100 for radius 10.
        int r2 = (2 * x + 1 - 48) * (2 * x + 1 - 48) + (2 * y + 1 - 48) * (2 * y + 1 - 48);
        if (r2 < 4 * 16 || r2 > 4 * 100) continue;
        int v = strip->rgba[(size_t(y) * 3120 + size_t(48 * k + x)) * 4];
        if (v > best) best = v, bx = x, by = y;
      }
    return std::pair{bx - 24, by - 24};
  };
  auto [x0, y0] = pointer(0);
  EXPECT_TRUE(x0 < 0 && y0 > 0) << x0 << "," << y0;
  // Frame 32 is the middle of 0 to 64, so its pointer should stand upright.
  auto [x32, y32] = pointer(32);
  // A pixel's centre is half a pixel right of its index, so adding 0.5 measures from the true
  // centre. Values of x32 from -2 to 1 pass.
  EXPECT_TRUE(std::abs(x32 + 0.5) <= 1.5 && y32 < 0) << x32 << "," << y32;
  auto [x64, y64] = pointer(64);
  EXPECT_TRUE(x64 > 0 && y64 > 0) << x64 << "," << y64;
}

TEST(DialStrip, BadPicturesGiveTheDialStripError) {
  const auto good = res::EmbeddedDialStrip();
  std::vector<uint8_t> wide(good.begin(), good.end());
  // The PNG width is a big-endian number in bytes 16 to 19, so byte 19 is its lowest: 3120 ends in
  // 0x30 and becomes 0x31.
  wide[19] = uint8_t(wide[19] + 1);  // IHDR width 3121
  const std::vector<uint8_t> garbage(200, 0x5A);
  // Covers no data, a picture cut in its middle, one cut shortly after its 33 bytes of signature
  // and header, bytes that are no PNG, and a wrong width. All give the same outer message.
  const std::vector<std::span<const uint8_t>> cases = {
      {}, good.first(good.size() / 2), good.first(40), garbage, wide,
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto r = res::DecodeDialStrip(cases[i]);
    ASSERT_FALSE(r) << "case " << i;
    EXPECT_EQ(r.error().Text(), "invalid embedded Thrumbo dial strip") << "case " << i;
  }
}

TEST(Captions, TheCommittedResourceHasTheKeysHeightsAndMetricsTheLayoutUses) {
  const auto& caps = res::CaptionMasks();
  ASSERT_TRUE(caps) << caps.error().Text();
  EXPECT_EQ(&res::CaptionMasks(), &caps);
  ASSERT_EQ(caps->records.size(), 31u);
  for (size_t i = 0; i < 31; ++i) {
    const auto& r = caps->records[i];
    EXPECT_EQ(r.key, res::kCaptionSlots[i].key);
    EXPECT_EQ(r.height, res::kCaptionSlots[i].height) << r.key;
    // The committed masks are four samples wider than their pen travel.
    EXPECT_EQ(r.width, r.advance + 4) << r.key;
    EXPECT_EQ(r.coverage.size(), size_t(r.width) * size_t(r.height)) << r.key;
    // A sample above 192 shows that the mask holds a visible text and is not merely the right
    // size.
    EXPECT_TRUE(std::ranges::any_of(r.coverage, [](uint8_t c) { return c > 192; })) << r.key << " carries ink";
  }
  EXPECT_EQ(caps->Labels().front().key, "-=Thrumbo=-");
  EXPECT_EQ(caps->Labels().back().key, "order");
  ASSERT_EQ(caps->Digits().size(), 14u);
  // With one advance for all ten digits, exchanging one digit for another leaves a number's pen
  // travel unchanged.
  for (size_t d = 0; d < 10; ++d) EXPECT_EQ(caps->Digits()[d].advance, 36) << d;
  EXPECT_EQ(caps->Digits()[10].key, ".");
  EXPECT_EQ(caps->Digits()[10].advance, 18);
  int widest = 0;
  for (const auto& m : caps->Menu()) widest = std::max(widest, m.width);
  // Far below the limit of 144 that the decoder enforces for menu masks.
  EXPECT_EQ(widest, 52);
  EXPECT_EQ(caps->Menu()[3].key, "Key Osc.");
}

TEST(Captions, ConcurrentFirstUsesShareOneDecoding) {
  // Each thread writes only its own element, so no lock is needed. Even indexes ask for the strip
  // and odd ones for the captions.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = i % 2 ? static_cast<const void*>(&res::CaptionMasks())
                                                      : static_cast<const void*>(&res::DialStripImage()); });
  for (auto& t : threads) t.join();
  // Compares each address with the first of its kind: index 6 with 0, index 7 with 1.
  for (size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]);
}

TEST(Captions, StreamsOutsideTheLayoutsLimitsAreErrors) {
  auto raw = res::Gunzip(res::EmbeddedCaptions());
  ASSERT_TRUE(raw) << raw.error().Text();
  // Offsets of records 1, 14 and 28 as the messages count them: the title, the first digit and the
  // first menu item.
  const size_t r1 = recordOffset(*raw, 0), r14 = recordOffset(*raw, 13), r28 = recordOffset(*raw, 27);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    std::string want;
  };
  // Offsets 2 and 4 within a record are its width and height. The widths are chosen against the
  // limits: 145 is one above the menu's 144, and 65535 is the largest a header can hold.
  const Case cases[] = {
      {"a trailing byte", [](auto& b) { b.push_back(0); }, "unexpected Thrumbo caption data"},
      {"last mask one byte short", [](auto& b) { b.pop_back(); }, "caption record 31: unexpected end of data"},
      {"last header cut", [&](auto& b) { b.resize(recordOffset(b, 30) + 3); },
       "caption record 31: unexpected end of data"},
      {"title one row short", [&](auto& b) { put16(b, r1 + 4, 87); }, "caption record 1: height 87, want 88"},
      {"menu mask of 16 rows", [&](auto& b) { put16(b, r28 + 4, 16); }, "caption record 28: height 16, want 17"},
      {"menu mask too wide", [&](auto& b) { put16(b, r28 + 2, 145); }, "caption record 28: width 145 above 144"},
      {"huge digit mask", [&](auto& b) { put16(b, r14 + 2, 65535); }, "caption record 14: width 65535 above 1356"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> edited = *raw;
    c.edit(edited);
    // Compressing the edited bytes again gives them a correct CRC and length, so Gunzip accepts
    // them and the error comes from the record checks.
    auto r = res::DecodeCaptions(gzip(edited));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
  // The same bytes recompressed decode: only the edits above are refused.
  EXPECT_TRUE(res::DecodeCaptions(gzip(*raw)));
}

TEST(Captions, BrokenGzipStreamsGiveTheirErrors) {
  const auto good = res::EmbeddedCaptions();
  // The copies are made before any byte is changed, so each vector starts as the good stream and
  // gets a single defect.
  std::vector<uint8_t> magic(good.begin(), good.end()), crc = magic, length = magic, body = magic, after = magic;
  magic[1] = 0x8c;
  // A gzip member ends with four bytes of CRC-32 and four of length, so this changes the CRC and
  // the next line the length.
  crc[crc.size() - 8] ^= 1;
  length[length.size() - 4] ^= 1;
  body[body.size() / 2] ^= 0xFF;
  after.insert(after.end(), good.end() - 4, good.end());  // still ends in the right length
  struct Case {
    const char* name;
    std::span<const uint8_t> data;
    std::string want;
  };
  // Cutting one byte shifts the trailer: the last four bytes then mix the CRC's top byte with
  // three length bytes, so the claimed length is wrong. For the appended bytes the claim is still
  // right, so decoding succeeds and the unused rest is what gets reported.
  const Case cases[] = {
      {"empty", {}, "gzip: unexpected end of data"},
      {"header only", good.first(12), "gzip: unexpected end of data"},
      {"wrong magic", magic, "gzip: invalid header"},
      {"crc differs", crc, "gzip: invalid data"},
      {"length differs", length, "gzip: invalid data"},
      {"damaged deflate data", body, "gzip: invalid data"},
      {"cut short", good.first(good.size() - 1), "gzip: invalid data"},
      {"cut in half", good.first(good.size() / 2), "gzip: invalid data"},
      {"bytes after the member", after, "gzip: data after the compressed stream"},
  };
  for (const auto& c : cases) {
    auto r = res::DecodeCaptions(c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
  }
}

TEST(VerifyEmbedded, ChecksTheStripThenTheCaptionsAgainstTheManifest) {
  EXPECT_TRUE(res::VerifyEmbedded()) << res::VerifyEmbedded().error().Text();

  // Builds an entry from the real bytes, so it matches until a test changes a field.
  const auto entry = [](std::string_view store, std::span<const uint8_t> data, std::string staged) {
    return fontstore::Entry{fontstore::Hex(fontstore::SHA256(data)), int64_t(data.size()), std::string(store), staged};
  };
  const auto dial = entry(res::kDialStripStore, res::EmbeddedDialStrip(), "st/dial.png");
  const auto caps = entry(res::kCaptionStore, res::EmbeddedCaptions(), "st/caps.gz");
  auto badDial = dial, badCaps = caps;
  // One entry is wrong in its size and the other in its hash, so both comparisons are exercised.
  badDial.Size += 1;
  badCaps.SHA256 = std::string(64, '0');
  struct Case {
    const char* name;
    std::vector<fontstore::Entry> manifest;
    std::string wantPrefix;  // empty: passes
  };
  // The captions are listed first on purpose: the strip is still the one named when both are
  // wrong, so the order comes from the check and not from the manifest.
  const Case cases[] = {
      {"both listed and right", {caps, dial}, ""},
      {"both wrong: the strip is named", {badCaps, badDial}, "fontstore: staged st/dial.png does not match"},
      {"captions wrong", {dial, badCaps}, "fontstore: staged st/caps.gz does not match"},
      {"captions unlisted", {dial}, "fontstore: " + std::string(res::kCaptionStore) + " is not listed in FONTS.md"},
  };
  for (const auto& c : cases) {
    auto r = res::VerifyEmbedded(c.manifest);
    if (c.wantPrefix.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().Text().starts_with(c.wantPrefix)) << c.name << ": " << r.error().Text();
    }
  }
}

}  // namespace
