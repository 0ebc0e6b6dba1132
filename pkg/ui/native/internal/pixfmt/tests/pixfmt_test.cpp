#include "pkg/ui/native/internal/pixfmt/pixfmt.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using norvan::native::pixfmt::Channel;
using norvan::native::pixfmt::ErrFormat;
using norvan::native::pixfmt::Image;
using norvan::native::pixfmt::sampleMap;
using norvan::native::pixfmt::Visual;

constexpr Visual kFast24{24, 32, 32, false, 0xff0000, 0x00ff00, 0x0000ff};
constexpr Visual kFast32{32, 32, 32, false, 0xff0000, 0x00ff00, 0x0000ff};
constexpr Visual k565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};

// A w x h RGBA image whose pixel (x, y) is (x, y, x + y, 255), for telling
// sampled columns and rows apart.
struct Pattern {
  std::vector<uint8_t> pix;
  Image im;
  Pattern(int w, int h, int stride = 0) {
    if (stride == 0) stride = 4 * w;
    pix.assign(static_cast<size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &pix[static_cast<size_t>(y) * stride + 4 * x];
        p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
      }
    im = Image{pix, w, h, stride};
  }
};

std::vector<uint8_t> convertPixel(const Visual& v, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t src[4] = {r, g, b, 255};
  std::vector<uint8_t> dst(v.Stride(1), 0xAA);
  auto res = v.Convert(Image{src, 1, 1, 4}, 1, dst, 1, 0, 1);
  EXPECT_TRUE(res.has_value()) << res.error().Text();
  dst.resize(v.BitsPerPixel / 8);
  return dst;
}

TEST(PixfmtTest, OnePixelOnEachLayout) {
  struct Case {
    const char* name;
    Visual v;
    uint8_t r, g, b;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"fast depth 24", kFast24, 255, 0, 0, {0x00, 0x00, 0xFF, 0x00}},
      {"fast depth 32", kFast32, 255, 0, 0, {0x00, 0x00, 0xFF, 0xFF}},
      {"fast keeps channel order", kFast24, 1, 2, 3, {3, 2, 1, 0}},
      {"565 LSB first", k565, 255, 128, 0, {0x00, 0xFC}},
      {"565 MSB first", {16, 16, 32, true, 0xF800, 0x07E0, 0x001F}, 255, 128, 0, {0xFC, 0x00}},
      {"555 rounds each channel", {15, 16, 32, false, 0x7C00, 0x03E0, 0x001F}, 128, 64, 255, {0x1F, 0x41}},
      {"24 bpp MSB first", {24, 24, 32, true, 0xff0000, 0x00ff00, 0x0000ff}, 1, 2, 3, {1, 2, 3}},
      {"24 bpp swapped masks", {24, 24, 32, false, 0x0000ff, 0x00ff00, 0xff0000}, 1, 2, 3, {1, 2, 3}},
      {"32 bpp MSB first, depth 32 alpha bits", {32, 32, 32, true, 0xff0000, 0x00ff00, 0x0000ff}, 1, 2, 3,
       {0xFF, 1, 2, 3}},
      {"32 bpp BGR masks (general path)", {24, 32, 32, false, 0x0000ff, 0x00ff00, 0xff0000}, 1, 2, 3,
       {1, 2, 3, 0}},
      {"8 bpp 3-3-2", {8, 8, 8, false, 0xE0, 0x1C, 0x03}, 255, 0, 255, {0xE3}},
  };
  for (const Case& c : cases) EXPECT_EQ(convertPixel(c.v, c.r, c.g, c.b), c.want) << c.name;
}

TEST(PixfmtTest, ChannelRescalesWithRoundingAndHandlesFullMasks) {
  EXPECT_EQ(Channel(0, 255), 0u);
  EXPECT_EQ(Channel(0xF800, 255), 0xF800u);
  EXPECT_EQ(Channel(0xF800, 128), 0x8000u);  // 31 * 128 / 255 = 15.56 -> 16
  EXPECT_EQ(Channel(0x07E0, 128), 0x0400u);  // 63 * 128 / 255 = 31.6 -> 32
  // A mask of all 32 bits must neither overflow nor lose the top bit.
  EXPECT_EQ(Channel(0xFFFFFFFFu, 255), 0xFFFFFFFFu);
  EXPECT_EQ(Channel(0x80000000u, 255), 0x80000000u);
  EXPECT_EQ(Channel(0x80000000u, 127), 0u);
}

TEST(PixfmtTest, StrideFollowsBitsAndPad) {
  struct Case {
    uint8_t bpp, pad;
    int width;
    int64_t want;
  };
  const Case cases[] = {
      {24, 32, 12, 36}, {8, 32, 12, 12}, {8, 32, 13, 16}, {8, 0, 13, 16}, {8, 8, 13, 13},
      {16, 32, 3, 8},   {32, 32, 339, 1356}, {24, 32, 0, 0}, {24, 32, -5, 0},
  };
  for (const Case& c : cases) {
    Visual v{24, c.bpp, c.pad, false, 0xff0000, 0xff00, 0xff};
    EXPECT_EQ(v.Stride(c.width), c.want) << int(c.bpp) << " bpp pad " << int(c.pad) << " width " << c.width;
  }
}

TEST(PixfmtTest, NearestNeighbourColumnsAndRows) {
  EXPECT_EQ(sampleMap(8, 4), (std::vector<int>{0, 2, 4, 6}));
  EXPECT_EQ(sampleMap(2, 5), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(sampleMap(3, 3), (std::vector<int>{0, 1, 2}));

  // A source twice as large on both axes: destination (x, y) shows source
  // (2x, 2y); the fast path writes B, G, R.
  Pattern src(8, 6);
  std::vector<uint8_t> dst(kFast24.Stride(4) * 3);
  ASSERT_TRUE(kFast24.Convert(src.im, 4, dst, 3, 0, 3).has_value());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &dst[y * 16 + 4 * x];
      EXPECT_EQ(p[2], 2 * x) << x << "," << y;
      EXPECT_EQ(p[1], 2 * y) << x << "," << y;
    }

  // A narrower, padded source repeats its columns and rows; the padding is
  // never read.
  Pattern narrow(2, 2, 12);
  std::vector<uint8_t> wide(kFast24.Stride(4) * 4);
  ASSERT_TRUE(kFast24.Convert(narrow.im, 4, wide, 4, 0, 4).has_value());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &wide[y * 16 + 4 * x];
      const int sx = x / 2, sy = y / 2;
      EXPECT_EQ(p[0], sx + sy) << x << "," << y;
      EXPECT_EQ(p[1], sy) << x << "," << y;
      EXPECT_EQ(p[2], sx) << x << "," << y;
    }
}

TEST(PixfmtTest, ConvertsOnlyTheRequestedRows) {
  Pattern src(4, 4);
  for (const Visual& v : {kFast24, k565}) {
    const size_t stride = v.Stride(4);
    std::vector<uint8_t> dst(stride * 4, 0x5A);
    ASSERT_TRUE(v.Convert(src.im, 4, dst, 4, 1, 3).has_value());
    for (size_t i = 0; i < dst.size(); ++i) {
      const bool inside = i >= stride && i < 3 * stride;
      if (!inside) {
        EXPECT_EQ(dst[i], 0x5A) << "byte " << i << " outside rows 1..2 was written";
      }
    }
    std::vector<uint8_t> whole(stride * 4);
    ASSERT_TRUE(v.Convert(src.im, 4, whole, 4, 0, 4).has_value());
    EXPECT_TRUE(std::equal(dst.begin() + stride, dst.begin() + 3 * stride, whole.begin() + stride));
    // An empty range converts nothing and succeeds.
    std::vector<uint8_t> untouched(stride * 4, 0x5A);
    EXPECT_TRUE(v.Convert(src.im, 4, untouched, 4, 2, 2).has_value());
    EXPECT_EQ(untouched, std::vector<uint8_t>(stride * 4, 0x5A));
  }
}

TEST(PixfmtTest, RejectsBadFormatsRangesAndSourcesWithoutWriting) {
  Pattern good(4, 4);
  std::vector<uint8_t> shortPix(4 * 4 * 4 - 1);
  struct Case {
    const char* name;
    Visual v;
    Image src;
    size_t dstLen;
    int width, height, y0, y1;
    const char* want;
  };
  const size_t full = kFast24.Stride(4) * 4;
  const Case cases[] = {
      {"12 bits per pixel", {12, 12, 32, false, 0xF00, 0xF0, 0xF}, good.im, 64, 4, 4, 0, 4,
       "pixfmt: unsupported pixel format"},
      {"0 bits per pixel", {}, good.im, 64, 4, 4, 0, 4, "pixfmt: unsupported pixel format"},
      {"destination one byte short", kFast24, good.im, full - 1, 4, 4, 0, 4, "pixfmt: destination too small"},
      {"y1 past the height", kFast24, good.im, full, 4, 4, 0, 5, "pixfmt: destination too small"},
      {"negative y0", kFast24, good.im, full, 4, 4, -1, 2, "pixfmt: destination too small"},
      {"y1 before y0", kFast24, good.im, full, 4, 4, 3, 2, "pixfmt: destination too small"},
      {"negative height", kFast24, good.im, full, 4, -1, 0, 0, "pixfmt: destination too small"},
      // Row size times height is past 2^63 bytes: the size check must not wrap.
      {"destination size beyond 64 bits", kFast24, good.im, 64, std::numeric_limits<int>::max(),
       std::numeric_limits<int>::max(), 0, 1, "pixfmt: destination too small"},
      {"source of width 0", kFast24, Image{good.pix, 0, 4, 16}, full, 4, 4, 0, 4, "pixfmt: invalid source image"},
      {"source of height 0", kFast24, Image{good.pix, 4, 0, 16}, full, 4, 4, 0, 4, "pixfmt: invalid source image"},
      {"source stride below 4 x width", kFast24, Image{good.pix, 4, 4, 15}, full, 4, 4, 0, 4,
       "pixfmt: invalid source image"},
      {"source one byte short", kFast24, Image{shortPix, 4, 4, 16}, full, 4, 4, 0, 4, "pixfmt: invalid source image"},
      {"source checked for an empty range too", kFast24, Image{shortPix, 4, 4, 16}, full, 4, 4, 1, 1,
       "pixfmt: invalid source image"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(c.dstLen, 0x77);
    auto r = c.v.Convert(c.src, c.width, dst, c.height, c.y0, c.y1);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Text(), c.want) << c.name;
    EXPECT_EQ(dst, std::vector<uint8_t>(c.dstLen, 0x77)) << c.name;
  }
  auto r = Visual{12, 12, 32, false, 0, 0, 0}.Convert(good.im, 4, {}, 4, 0, 4);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(ErrFormat));
}

}  // namespace
