// The editor's embedded artwork: the dial strip (a PNG of 65 knob frames)
// and the caption resource (31 gzip-compressed coverage masks). Both are
// linked into the module at build time and decoded lazily, once per
// process, on first use; decoding checks everything the editor's layout
// relies on, so a bad resource is an error value, never a bad read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/fontstore/fontstore.h"
#include "pkg/base/error.h"

namespace thrumbo::resources {

inline constexpr int kDialFrameSize = 48;
inline constexpr int kDialFrames = 65;
inline constexpr int kDialStripWidth = kDialFrameSize * kDialFrames;  // 3120
inline constexpr int kDialStripHeight = kDialFrameSize;

// Font-store paths of the two files (see FONTS.md).
inline constexpr std::string_view kDialStripStore = "plugins/bass/thrumbo/editor/resources/thrumbo-dial.png";
inline constexpr std::string_view kCaptionStore = "plugins/bass/thrumbo/editor/resources/thrumbo-captions.gz";

// Frame k of the strip is the 48 x 48 square at x = 48 k.
struct DialStrip {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, rows top first, stride width * 4
};

// One pre-rendered text: white-on-black coverage, width x height samples,
// row-major; advance is the pen travel in samples.
struct CaptionRecord {
  std::string key;  // the text the mask shows
  int advance = 0, width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

inline constexpr size_t kCaptionLabels = 13;    // records 1-13
inline constexpr std::string_view kCaptionDigits = "0123456789.e+-";  // records 14-27
inline constexpr size_t kCaptionMenuItems = 4;  // records 28-31
inline constexpr size_t kCaptionRecords = kCaptionLabels + 14 + kCaptionMenuItems;
inline constexpr int kMenuMaskHeight = 17;
// Widest menu mask: a menu image is mask width + 21 pixels wide and a menu
// opens only up to 165.
inline constexpr int kMaxMenuMaskWidth = 165 - 21;
// Widest caption mask, in samples: four times the panel's 339-pixel width.
inline constexpr int kMaxCaptionMaskWidth = 4 * 339;

// The keys and heights of the 31 records, in resource order.
struct CaptionSlot {
  std::string_view key;
  int height;
};
extern const std::array<CaptionSlot, kCaptionRecords> kCaptionSlots;

struct Captions {
  std::vector<CaptionRecord> records;  // kCaptionSlots order
  // "-=Thrumbo=-", "Type:", the four type names, the seven dial labels.
  std::span<const CaptionRecord> Labels() const { return std::span(records).first(kCaptionLabels); }
  // One mask per character of kCaptionDigits, in that order.
  std::span<const CaptionRecord> Digits() const { return std::span(records).subspan(kCaptionLabels, 14); }
  // The type menu items 0..3 at screen resolution, 17 rows each.
  std::span<const CaptionRecord> Menu() const { return std::span(records).last(kCaptionMenuItems); }
};

// The embedded bytes, as linked in.
std::span<const uint8_t> EmbeddedDialStrip();
std::span<const uint8_t> EmbeddedCaptions();

// Decoders. A strip that is not a PNG of exactly 3120 x 48 gives "invalid
// embedded Thrumbo dial strip"; the caption stream gives its gzip error, the
// record that breaks the layout's limits, or "unexpected Thrumbo caption
// data" for bytes after the last record.
norvan::Result<DialStrip> DecodeDialStrip(std::span<const uint8_t> png);
norvan::Result<Captions> DecodeCaptions(std::span<const uint8_t> gz);
// One gzip member (RFC 1952): the decompressed bytes, CRC-32 and length
// checked, nothing allowed after it.
norvan::Result<std::vector<uint8_t>> Gunzip(std::span<const uint8_t> gz);

// The embedded resources, decoded on first call under a one-time guard and
// shared by every editor of the process; the same object on every call.
const norvan::Result<DialStrip>& DialStripImage();
const norvan::Result<Captions>& CaptionMasks();

// The load-time check: the dial strip, then the caption resource, against
// the manifest (the embedded one without an argument). The first mismatch
// is the error.
norvan::Result<> VerifyEmbedded(std::span<const fontstore::Entry> manifest);
norvan::Result<> VerifyEmbedded();

}  // namespace thrumbo::resources
