#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raskade/internal/buffer/rendering_buffer.h"
#include "raskade/internal/color/color.h"
#include "raskade/internal/pixfmt/pixfmt_rgba.h"
#include "raskade/internal/renderer/renderer_base.h"
#include "raskade/internal/simd/kernels.h"

namespace raskade {
namespace {

using color::RGBA8;

TEST(ColorArithmetic, Identities) {
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(color::Multiply(v, 255), v);
    ASSERT_EQ(color::Multiply(v, 0), 0);
    for (int p = 0; p < 256; p += 5) {
      ASSERT_EQ(color::Lerp(p, v, 255), v);
      ASSERT_EQ(color::Lerp(p, v, 0), p);
    }
  }
  EXPECT_EQ(color::Multiply(128, 255), 128);
  EXPECT_EQ(color::Multiply(100, 100), 39);
  EXPECT_EQ(color::Demultiply(39, 100), 99);  // truncates: 39 * 255 / 100 = 99.45
  EXPECT_EQ(color::Demultiply(200, 100), 255);
  EXPECT_EQ(color::Demultiply(7, 0), 0);
  EXPECT_EQ(color::Prelerp(0, 128, 128), 128);
}

// One destination pixel, one colour, one cover, through the pixel format of
// the engine and through every kernel implementation's plain span.
TEST(PlainBlend, EdgeCases) {
  struct Case {
    RGBA8 dst, c;
    uint8_t cover;
    RGBA8 want;
  } cases[] = {
      {{255, 255, 255, 255}, {0, 0, 0, 255}, 128, {127, 127, 127, 255}},
      {{0, 0, 0, 0}, {255, 0, 0, 255}, 128, {255, 0, 0, 128}},
      {{0, 0, 0, 0}, {100, 100, 100, 100}, 255, {99, 99, 99, 100}},
      {{0, 0, 0, 255}, {255, 255, 255, 128}, 255, {128, 128, 128, 255}},
      {{255, 255, 255, 255}, {0, 0, 0, 255}, 1, {254, 254, 254, 255}},
      {{255, 255, 255, 255}, {0, 0, 0, 255}, 0, {255, 255, 255, 255}},
      {{255, 255, 255, 255}, {0, 0, 0, 255}, 255, {0, 0, 0, 255}},
      {{10, 20, 30, 40}, {200, 100, 50, 0}, 255, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, {200, 100, 50, 0}, 77, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> px{c.dst.R, c.dst.G, c.dst.B, c.dst.A};
    buffer::RenderingBuffer rb(px, 1, 1, 4);
    pixfmt::PixFmtAlphaBlendRGBA pf(rb);
    uint8_t cover = c.cover;
    pf.BlendSolidHspan(0, 0, 1, c.c, std::span<const uint8_t>(&cover, 1));
    EXPECT_EQ(pf.Pixel(0, 0), c.want) << int(c.cover);

    // Runs of 13 identical pixels so that vector bodies and tails both see it.
    for (const simd::Kernels* k : simd::Available()) {
      std::vector<uint8_t> row;
      std::vector<uint8_t> covers(13, c.cover);
      for (int i = 0; i < 13; ++i) row.insert(row.end(), {c.dst.R, c.dst.G, c.dst.B, c.dst.A});
      k->plainSolidHspan(row.data(), covers.data(), 13, c.c);
      for (int i = 0; i < 13; ++i) {
        RGBA8 got{row[4 * i], row[4 * i + 1], row[4 * i + 2], row[4 * i + 3]};
        ASSERT_EQ(got, c.want) << k->name << " pixel " << i;
      }
    }
  }
}

TEST(RendererBase, ClipBoxRules) {
  std::vector<uint8_t> px(10 * 12 * 4);
  buffer::RenderingBuffer rb(px, 10, 12, 40);
  pixfmt::PixFmtAlphaBlendRGBA pf(rb);
  renderer::RendererBase<pixfmt::PixFmtAlphaBlendRGBA> ren(pf);
  EXPECT_EQ(ren.ClipBox(), (renderer::RectI{0, 0, 9, 11}));
  EXPECT_TRUE(ren.ClipBox(5, 5, 5, 9));
  EXPECT_EQ(ren.ClipBox(), (renderer::RectI{5, 5, 5, 9}));
  EXPECT_TRUE(ren.ClipBox(9, 9, 2, 3));
  EXPECT_EQ(ren.ClipBox(), (renderer::RectI{2, 3, 9, 9}));
  EXPECT_TRUE(ren.ClipBox(-4, -4, 40, 40));
  EXPECT_EQ(ren.ClipBox(), (renderer::RectI{0, 0, 9, 11}));
  EXPECT_FALSE(ren.ClipBox(-5, 0, -1, 3));
  EXPECT_EQ(ren.ClipBox(), (renderer::RectI{1, 1, 0, 0}));
  uint8_t covers[10] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  ren.BlendSolidHspan(0, 1, 10, {1, 2, 3, 255}, covers);
  ren.CopyPixel(0, 0, {1, 2, 3, 255});
  ren.BlendHline(0, 1, 9, {1, 2, 3, 255}, 255);
  for (uint8_t b : px) ASSERT_EQ(b, 0);
}

TEST(RendererBase, SpanClippingKeepsCoverAlignment) {
  std::vector<uint8_t> px(8 * 4, 255);
  buffer::RenderingBuffer rb(px, 8, 1, 32);
  pixfmt::PixFmtAlphaBlendRGBA pf(rb);
  renderer::RendererBase<pixfmt::PixFmtAlphaBlendRGBA> ren(pf);
  ren.ClipBox(2, 0, 5, 0);
  const uint8_t covers[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  ren.BlendSolidHspan(-1, 0, 8, {0, 0, 0, 255}, covers);  // pixel x gets covers[x + 1]
  for (int x = 0; x < 8; ++x) {
    int want = (x >= 2 && x <= 5) ? color::Lerp(255, 0, covers[x + 1]) : 255;
    EXPECT_EQ(px[4 * x], want) << x;
    EXPECT_EQ(px[4 * x + 3], 255);
  }
}

// A span without covers is drawn at full cover: copied when the colour is
// opaque, blended otherwise; clipping shortens it as it would a covered one.
TEST(RendererBase, SpanWithoutCoversIsFullCover) {
  struct Case {
    RGBA8 c;
    uint8_t inside;  // R, G and B of the clipped pixels over white
  } cases[] = {{{0, 0, 0, 255}, 0}, {{0, 0, 0, 128}, uint8_t(color::Lerp(255, 0, 128))}};
  for (const Case& c : cases) {
    std::vector<uint8_t> px(8 * 4, 255);
    buffer::RenderingBuffer rb(px, 8, 1, 32);
    pixfmt::PixFmtAlphaBlendRGBA pf(rb);
    renderer::RendererBase<pixfmt::PixFmtAlphaBlendRGBA> ren(pf);
    ren.ClipBox(2, 0, 5, 0);
    ren.BlendSolidHspan(-1, 0, 8, c.c, nullptr);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(px[4 * x], (x >= 2 && x <= 5) ? c.inside : 255) << int(c.c.A) << " x " << x;
      EXPECT_EQ(px[4 * x + 3], 255);
    }
  }
}

// Spans so far left of the box that the clipped length is below the int
// range: they end long before the box and must draw nothing (nor read their
// covers at the box's offset).
TEST(RendererBase, SpanFarLeftOfTheBoxDrawsNothing) {
  struct Case {
    int x, length;
  } cases[] = {{INT32_MIN, 3}, {INT32_MIN + 2, 5}, {INT32_MIN, 1}, {INT32_MIN + 1, 7}};
  for (const Case& c : cases) {
    std::vector<uint8_t> px(17 * 4, 255);
    buffer::RenderingBuffer rb(px, 17, 1, 17 * 4);
    pixfmt::PixFmtAlphaBlendRGBA pf(rb);
    renderer::RendererBase<pixfmt::PixFmtAlphaBlendRGBA> ren(pf);
    ren.ClipBox(9, 0, 16, 0);
    std::vector<uint8_t> covers(size_t(c.length), 255);
    ren.BlendSolidHspan(c.x, 0, c.length, {0, 0, 0, 255}, covers.data());
    for (uint8_t b : px) ASSERT_EQ(b, 255) << c.x << " " << c.length;
  }
}

TEST(RenderingBuffer, RowsAndBottomUpStorage) {
  std::vector<uint8_t> px(3 * 4 * 2);
  buffer::RenderingBuffer down(px, 3, 2, 12), up(px, 3, 2, -12);
  EXPECT_EQ(down.Row(1).data(), px.data() + 12);
  EXPECT_EQ(up.Row(0).data(), px.data() + 12);
  EXPECT_EQ(up.Row(1).data(), px.data());
  EXPECT_EQ(up.StartOffset(), 12);
  EXPECT_TRUE(down.Row(2).empty());
  EXPECT_TRUE(down.Row(-1).empty());
  // A buffer shorter than the rows claim: the last row is short, writers stop.
  std::vector<uint8_t> shortBuf(3 * 4 + 5);
  buffer::RenderingBuffer cut(shortBuf, 3, 2, 12);
  EXPECT_EQ(cut.Row(1).size(), 5u);
  pixfmt::PixFmtAlphaBlendRGBA pf(cut);
  uint8_t covers[3] = {255, 255, 255};
  pf.BlendSolidHspan(0, 1, 3, {9, 9, 9, 255}, covers);
  EXPECT_EQ(shortBuf[12], 9);  // the one whole pixel is drawn
  EXPECT_EQ(shortBuf[16], 0);  // the partial one is not
}

}  // namespace
}  // namespace raskade
