/*
 * Turns the linked-in PNG and gzip bytes into a checked dial strip and 31 checked caption masks,
 * or into an error value. Captions pass through Gunzip first and are then cut into records, with
 * each size checked before the bytes it describes are read. Two accessors keep the decoded results
 * for the life of the process. Separately, the raw embedded bytes can be compared with the
 * font-store manifest, which needs no decoding.
 */
#include "plugins/bass/thrumbo/editor/resources/resources.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <memory>

#include "plugins/bass/thrumbo/editor/resources/stb_decode.h"

// The committed assets, linked in by norvan_embed.
extern "C" const char thrumbo_dial_strip_begin[];
extern "C" const char thrumbo_dial_strip_end[];
extern "C" const char thrumbo_captions_begin[];
extern "C" const char thrumbo_captions_end[];

namespace thrumbo::resources {

// The stream carries no texts, so a record gets its key purely from its position here. The order
// must match the resource and the slices taken by Labels, Digits and Menu. The type names appear
// twice: at height 64 as labels and at height 17 as menu items.
const std::array<CaptionSlot, kCaptionRecords> kCaptionSlots = {{
    {"-=Thrumbo=-", 88}, {"Type:", 72},                                                       //
    {"Distort", 64},     {"Divide", 64}, {"Invert", 64}, {"Key Osc.", 64},                   //
    {"level", 88},       {"tune", 88},   {"dry mix", 88}, {"thres", 88}, {"release", 88},    //
    {"freq", 88},        {"order", 88},                                                      //
    {"0", 88},           {"1", 88},      {"2", 88},       {"3", 88},     {"4", 88},          //
    {"5", 88},           {"6", 88},      {"7", 88},       {"8", 88},     {"9", 88},          //
    {".", 88},           {"e", 88},      {"+", 88},       {"-", 88},                         //
    {"Distort", 17},     {"Divide", 17}, {"Invert", 17},  {"Key Osc.", 17},
}};

namespace {

// The linker symbols are declared as arrays, so their names are addresses and their difference is
// the size. The span refers to the module's own data and copies nothing.
std::span<const uint8_t> between(const char* begin, const char* end) {
  return {reinterpret_cast<const uint8_t*>(begin), size_t(end - begin)};
}

// Built byte by byte, so neither the alignment of p nor the host's byte order matters.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// The result lies between 0 and 65535 and is never negative, so callers need only upper limits.
int le16(const uint8_t* p) { return int(p[0]) | int(p[1]) << 8; }

// Far more than the resource needs; a trailer claiming more is refused
// before anything is inflated.
constexpr uint32_t kMaxInflated = 16u << 20;

}  // namespace

std::span<const uint8_t> EmbeddedDialStrip() { return between(thrumbo_dial_strip_begin, thrumbo_dial_strip_end); }
std::span<const uint8_t> EmbeddedCaptions() { return between(thrumbo_captions_begin, thrumbo_captions_end); }

// Every failure carries the same outer message, with the particular reason attached as its cause.
norvan::Result<DialStrip> DecodeDialStrip(std::span<const uint8_t> png) {
  const auto invalid = [](const char* why) {
    return norvan::Fail(norvan::Error::WithCause("invalid embedded Thrumbo dial strip", norvan::Error::New(why)));
  };
  DialStrip strip;
  // The size is read from the header first, so a wrong picture is refused
  // before its pixels are allocated.
  if (!stb::PNGSize(png.data(), png.size(), strip.width, strip.height)) return invalid("not a PNG picture");
  if (strip.width != kDialStripWidth || strip.height != kDialStripHeight) return invalid("wrong picture size");
  if (!stb::DecodePNG(png.data(), png.size(), strip.width, strip.height, strip.rgba)) return invalid("corrupt PNG data");
  // DecodePNG writes the size again, so this checks the dimensions the pixels really have. After
  // it, rgba holds 3120 * 48 * 4 = 599040 bytes.
  if (strip.width != kDialStripWidth || strip.height != kDialStripHeight) return invalid("wrong picture size");
  return strip;
}

norvan::Result<std::vector<uint8_t>> Gunzip(std::span<const uint8_t> gz) {
  // Tested before the length, so a short input with the wrong magic is reported as a bad header.
  // Inputs under 3 bytes fall through to the next check.
  if (gz.size() >= 3 && (gz[0] != 0x1f || gz[1] != 0x8b || gz[2] != 8)) return norvan::Fail("gzip: invalid header");
  // A header of 10 bytes and the 8-byte trailer at the least.
  if (gz.size() < 18) return norvan::Fail("gzip: unexpected end of data");
  // The trailer's length sizes the output; a claim beyond the limit is
  // refused before anything is allocated.
  const uint32_t claimed = le32(&gz[gz.size() - 4]);
  if (claimed > kMaxInflated) return norvan::Fail("gzip: invalid data");
  // The deleter releases the decompressor on each of the returns below.
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                 libdeflate_free_decompressor);
  if (!d) return norvan::Fail("gzip: out of memory");
  // Sized by the claim alone. A stream that inflates to more does not fit and fails; one that
  // inflates to less is caught by comparing got with claimed.
  std::vector<uint8_t> out(claimed);
  size_t used = 0, got = 0;
  // Checks the deflate data, the CRC-32 and the length of the member.
  if (libdeflate_gzip_decompress_ex(d.get(), gz.data(), gz.size(), out.data(), out.size(), &used, &got) !=
          LIBDEFLATE_SUCCESS ||
      got != claimed)
    return norvan::Fail("gzip: invalid data");
  // Reached only if the extra bytes end in the member's own length, as the claim is read from the
  // very end of the input. Other trailing data usually fails above as invalid.
  if (used != gz.size()) return norvan::Fail("gzip: data after the compressed stream");
  return out;
}

// Each record is a 6-byte header of advance, width and height, followed by width * height samples.
// A digit with advance 36, width 40 and height 88 takes 6 + 3520 = 3526 bytes.
norvan::Result<Captions> DecodeCaptions(std::span<const uint8_t> gz) {
  auto raw = Gunzip(gz);
  if (!raw) return norvan::Fail(raw.error());
  std::span<const uint8_t> in(*raw);
  Captions caps;
  caps.records.reserve(kCaptionRecords);
  for (size_t i = 0; i < kCaptionRecords; ++i) {
    // Messages count records from 1, while the slot table counts from 0.
    const int n = int(i) + 1;
    if (in.size() < 6) return norvan::Fail(fmt::format("caption record {}: unexpected end of data", n));
    CaptionRecord r;
    r.key = std::string(kCaptionSlots[i].key);
    r.advance = le16(&in[0]);
    r.width = le16(&in[2]);
    r.height = le16(&in[4]);
    in = in.subspan(6);
    // Heights and widths are checked before anything is allocated: the
    // editor's layout is built on these sizes.
    if (r.height != kCaptionSlots[i].height)
      return norvan::Fail(fmt::format("caption record {}: height {}, want {}", n, r.height, kCaptionSlots[i].height));
    // The height, already matched to its slot, tells menu masks from the others: 17 rows allow a
    // width of 144, the rest 1356.
    const int maxWidth = r.height == kMenuMaskHeight ? kMaxMenuMaskWidth : kMaxCaptionMaskWidth;
    if (r.width > maxWidth) return norvan::Fail(fmt::format("caption record {}: width {} above {}", n, r.width, maxWidth));
    const size_t cells = size_t(r.width) * size_t(r.height);
    if (in.size() < cells) return norvan::Fail(fmt::format("caption record {}: unexpected end of data", n));
    // Copies the samples, because the span points into raw, which is gone once this function
    // returns.
    r.coverage.assign(in.begin(), in.begin() + std::ptrdiff_t(cells));
    in = in.subspan(cells);
    caps.records.push_back(std::move(r));
  }
  // All 31 records have been read, so whatever remains means the stream and the slot table
  // disagree.
  if (!in.empty()) return norvan::Fail("unexpected Thrumbo caption data");
  return caps;
}

// The language initialises a local static once, and other threads wait for it. A failed decode is
// kept too and is not tried again.
const norvan::Result<DialStrip>& DialStripImage() {
  static const norvan::Result<DialStrip> strip = DecodeDialStrip(EmbeddedDialStrip());
  return strip;
}

const norvan::Result<Captions>& CaptionMasks() {
  static const norvan::Result<Captions> masks = DecodeCaptions(EmbeddedCaptions());
  return masks;
}

norvan::Result<> VerifyEmbedded(std::span<const fontstore::Entry> manifest) {
  // Returning here keeps the strip's error ahead of any error in the captions.
  if (auto ok = fontstore::Check(manifest, kDialStripStore, EmbeddedDialStrip()); !ok) return ok;
  return fontstore::Check(manifest, kCaptionStore, EmbeddedCaptions());
}

norvan::Result<> VerifyEmbedded() {
  const auto& manifest = fontstore::Manifest();
  if (!manifest) return norvan::Fail(manifest.error());
  return VerifyEmbedded(*manifest);
}

}  // namespace thrumbo::resources
