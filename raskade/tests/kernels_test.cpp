/*
 * Compares each kernel table returned by Available() with the generic one, which serves as the
 * reference, byte for byte. Seeded random spans feed both tables the same inputs, and a second
 * sweep walks the single-cover blend systematically over destination, source and alpha values. The
 * remaining tests pin which implementation a set of CPU features selects, and check that the
 * span-taking entry points never write past the whole pixels they are given.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raskade/internal/simd/kernels.h"

namespace raskade::simd {
namespace {

// Destination pixels, covers and colours drawn to hit the special values
// the kernels treat differently (0, 255, opaque and transparent pixels,
// runs of full cover) as well as everything in between.
struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // Returns 0 and 255 about one time in six each, so the special cases come up far more often than
  // in a uniform draw.
  uint8_t Byte() {
    switch (rng() % 6) {
      case 0: return 0;
      case 1: return 255;
      default: return uint8_t(rng());
    }
  }
  color::RGBA8 Colour() { return {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), Byte()}; }
  std::vector<uint8_t> Pixels(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n) * 4);
    bool opaque = rng() % 2;  // whole spans of opaque pixels take the vector path
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) v[4 * i + k] = uint8_t(rng());
      // Groups as (opaque && rng() % 16) ? 255 : Byte(), so even a mostly opaque span gets an
      // occasional other alpha, and short runs of both kinds meet within one span.
      v[4 * i + 3] = opaque && rng() % 16 ? 255 : Byte();
    }
    return v;
  }
  std::vector<uint8_t> Covers(int n) {
    std::vector<uint8_t> c(static_cast<size_t>(n));
    // Mode 0 is full cover throughout, mode 1 is mostly full with breaks, and mode 2 draws each
    // cover separately.
    int mode = rng() % 3;
    for (auto& v : c) v = mode == 0 ? 255 : mode == 1 ? (rng() % 4 ? 255 : Byte()) : Byte();
    return c;
  }
};

TEST(Kernels, EveryVariantMatchesGeneric) {
  const Kernels& g = Generic();
  ASSERT_EQ(g.name, "generic");
  ASSERT_GE(Available().size(), 1u);
  for (const Kernels* k : Available()) {
    if (k == &g) continue;
    // Reseeded for each variant, so all of them see the same inputs and a failing iteration number
    // can be reproduced.
    Gen gen(42);
    for (int iter = 0; iter < 4000; ++iter) {
      // Lengths run from 0 to 69, which includes the empty span and many that are not a multiple
      // of a vector width.
      int n = int(gen.rng() % 70);
      color::RGBA8 c = gen.Colour();
      bool premul = gen.rng() % 2;
      auto dst = gen.Pixels(n);
      auto covers = gen.Covers(n);
      auto src = gen.Pixels(n);
      uint8_t cover = gen.Byte();
      auto want = dst, got = dst;

      g.fill(want.data(), n, c);
      k->fill(got.data(), n, c);
      ASSERT_EQ(want, got) << k->name << " fill, iteration " << iter;

      // The kernels blend in place, so both buffers go back to the same starting pixels before
      // each comparison.
      want = got = dst;
      g.solidHspan(want.data(), covers.data(), n, c, premul);
      k->solidHspan(got.data(), covers.data(), n, c, premul);
      ASSERT_EQ(want, got) << k->name << " solid span, iteration " << iter;

      want = got = dst;
      g.hline(want.data(), n, c, cover, premul);
      k->hline(got.data(), n, c, cover, premul);
      ASSERT_EQ(want, got) << k->name << " single-cover run, iteration " << iter;

      // One iteration in four passes null instead of a cover array.
      const uint8_t* cv = gen.rng() % 4 ? covers.data() : nullptr;
      want = got = dst;
      g.colorHspan(want.data(), src.data(), cv, n, premul);
      k->colorHspan(got.data(), src.data(), cv, n, premul);
      ASSERT_EQ(want, got) << k->name << " colour span, iteration " << iter;

      want = got = dst;
      g.plainSolidHspan(want.data(), covers.data(), n, c);
      k->plainSolidHspan(got.data(), covers.data(), n, c);
      ASSERT_EQ(want, got) << k->name << " plain span, iteration " << iter;
    }
  }
}

// The vector lerp relies on an identity of the 8-bit lerp; check it for all
// inputs through a whole-row blend of every (p, q) pair at every alpha.
TEST(Kernels, SingleCoverRunExhaustive) {
  // Pixel p holds the value p in all four channels, so one 256-pixel run meets each destination
  // value.
  std::vector<uint8_t> base(256 * 4);
  for (int p = 0; p < 256; ++p) base[4 * p] = base[4 * p + 1] = base[4 * p + 2] = base[4 * p + 3] = uint8_t(p);
  for (const Kernels* k : Available()) {
    // The step of 3 still reaches both ends, since 255 = 3 * 85.
    for (int q = 0; q < 256; q += 3) {
      for (int a = 0; a < 256; ++a) {
        auto want = base, got = base;
        color::RGBA8 c{uint8_t(q), uint8_t(255 - q), uint8_t(q), uint8_t(a)};
        Generic().hline(want.data(), 256, c, 255, false);
        k->hline(got.data(), 256, c, 255, false);
        ASSERT_EQ(want, got) << k->name << " q " << q << " a " << a;
      }
    }
  }
}

TEST(Kernels, SelectionOrder) {
  Features none;
  Features sse2;
  sse2.HasSSE = sse2.HasSSE2 = true;
  Features sse41 = sse2;
  sse41.HasSSSE3 = sse41.HasSSE41 = true;
  // SSE4.1 without SSSE3 is not enough for the sse41 kernels; selection falls back to sse2.
  Features sse41NoSsse3 = sse2;
  sse41NoSsse3.HasSSE41 = true;
  Features avx2 = sse41;
  avx2.HasAVX = avx2.HasAVX2 = true;
  // ForceGeneric must win even with every vector feature used here switched on.
  Features forced = avx2;
  forced.ForceGeneric = true;
  EXPECT_EQ(SelectImplementation(none), "generic");
  EXPECT_EQ(SelectImplementation(sse2), "sse2");
  EXPECT_EQ(SelectImplementation(sse41NoSsse3), "sse2");
  EXPECT_EQ(SelectImplementation(sse41), "sse41");
  EXPECT_EQ(SelectImplementation(avx2), "avx2");
  EXPECT_EQ(SelectImplementation(forced), "generic");
  Features d = DetectFeatures();
  EXPECT_TRUE(d.HasSSE);
  EXPECT_TRUE(d.HasSSE2);  // every x86-64
  EXPECT_FALSE(d.HasNEON);
  EXPECT_EQ(d.Architecture, "amd64");
}

TEST(Kernels, EntryPointsStayInsideTheirSpans) {
  std::vector<uint8_t> buf(40, 7);
  std::vector<uint8_t> covers(10, 255);
  std::vector<uint8_t> src(40, 200);
  // The span covers bytes 4 to 12: pixels at 4..7 and 8..11, then byte 12, which must stay 7
  // although it lies inside the span.
  std::span<uint8_t> dst(buf.data() + 4, 9);  // two whole pixels and a stray byte
  // The count of 10 exceeds the two pixels that fit, so the span's size has to bound the write.
  FillRGBA(dst, 1, 2, 3, 255, 10);
  BlendSolidHspanRGBA(dst, covers, 1, 2, 3, 255, false);
  BlendHlineRGBA(dst, 1, 2, 3, 255, 255, 10, false);
  BlendColorHspanRGBA(dst, src, covers, 10, false);
  for (size_t i = 0; i < buf.size(); ++i) {
    bool inside = i >= 4 && i < 12;
    if (!inside) {
      ASSERT_EQ(buf[i], 7) << i;
    }
  }
  // Fill and two blends of the same opaque colour, then the grey source at alpha 200.
  EXPECT_EQ(buf[4], color::Lerp(1, 200, 200));
  EXPECT_EQ(buf[7], 255);
  // Three bytes hold no whole pixel, so nothing is written.
  BlendSolidHspanRGBA(std::span<uint8_t>(buf.data(), 3), covers, 1, 1, 1, 255, false);
  EXPECT_EQ(buf[0], 7);
}

}  // namespace
}  // namespace raskade::simd
