/*
 * Blends an image or a coverage mask into a destination, copying sample for sample when the sizes
 * match and interpolating otherwise. Both entry points return on empty input and clip the target
 * rectangle, but still measure source positions from its unclipped corner, so a partly visible
 * picture keeps its scale and place. When scaling, the column taps are worked out once per call
 * and the row tap once per row, and each pixel mixes the four samples they select.
 */
#include "plugins/bass/thrumbo/editor/composite.h"

#include <algorithm>
#include <span>
#include <vector>

namespace thrumbo {
namespace {

// The source sample left of a destination column's centre and the weight
// (0 … 256) of the one right of it.
struct tap {
  int i0, i1, w;
};

// Destination index d (0 … dn−1) of a span of dn over a source of sn:
// the centre (d + 0.5)·sn/dn − 0.5 in 1/256.
tap tapAt(int d, int dn, int sn) {
  // Halving 4 samples to 2 gives pos 128 for d = 0, an even mix of samples 0 and 1, and 640 for d
  // = 1, an even mix of 2 and 3.
  const int64_t pos = ((2 * int64_t(d) + 1) * sn * 256) / (2 * int64_t(dn)) - 128;
  if (pos <= 0) return {0, 0, 0};
  int i0 = int(pos >> 8);
  int w = int(pos & 255);
  // From the last sample on there is no right neighbour, and i0 + 1 would read past the row or
  // column.
  if (i0 >= sn - 1) return {sn - 1, sn - 1, 0};
  return {i0, i0 + 1, w};
}

// The part of `to` inside the destination.
thrumboRect clipTo(thrumboRect to, int width, int height) {
  // A rectangle wholly outside comes back with its maximum at or below its minimum, so loops over
  // it run zero times.
  return {std::max(to.MinX, 0), std::max(to.MinY, 0), std::min(to.MaxX, width), std::min(to.MaxY, height)};
}

inline uint8_t over(int s, int a, int d) { return uint8_t((s * a + d * (255 - a) + 127) / 255); }

// The column taps of one scaled span, kept per thread so that repeated
// scaling allocates nothing once the widest span has been seen.
std::span<const tap> columnTaps(int from, int to, int dn, int sn) {
  // The returned span is overwritten by the next call on the same thread, so use up one set of
  // taps before asking for another.
  thread_local std::vector<tap> taps;
  if (taps.size() < size_t(to - from)) taps.resize(size_t(to - from));
  for (int d = from; d < to; ++d) taps[d - from] = tapAt(d, dn, sn);
  return std::span<const tap>(taps).first(size_t(to - from));
}

}  // namespace

void compositeRGBA(pixelView dst, thrumboRect to, constPixelView src) {
  if (to.Dx() <= 0 || to.Dy() <= 0 || src.width <= 0 || src.height <= 0 || !dst.data || !src.data) return;
  const thrumboRect c = clipTo(to, dst.width, dst.height);
  if (to.Dx() == src.width && to.Dy() == src.height) {
    for (int y = c.MinY; y < c.MaxY; ++y) {
      const uint8_t* s = src.data + size_t(y - to.MinY) * src.stride + size_t(c.MinX - to.MinX) * 4;
      uint8_t* d = dst.data + size_t(y) * dst.stride + size_t(c.MinX) * 4;
      for (int x = c.MinX; x < c.MaxX; ++x, s += 4, d += 4) {
        const int a = s[3];
        if (a == 0) continue;
        d[0] = over(s[0], a, d[0]);
        d[1] = over(s[1], a, d[1]);
        d[2] = over(s[2], a, d[2]);
        // An opaque destination stays opaque: with d[3] = 255 the sum is a + (255 − a).
        d[3] = uint8_t(a + (d[3] * (255 - a) + 127) / 255);
      }
    }
    return;
  }
  constexpr int64_t W = 65536;  // total weight of the four taps
  // This must come before columnTaps, where a negative width cast to size_t would become a huge
  // allocation.
  if (c.MaxX <= c.MinX) return;
  const std::span<const tap> taps = columnTaps(c.MinX - to.MinX, c.MaxX - to.MinX, to.Dx(), src.width);
  for (int y = c.MinY; y < c.MaxY; ++y) {
    const tap ty = tapAt(y - to.MinY, to.Dy(), src.height);
    const uint8_t* r0 = src.data + size_t(ty.i0) * src.stride;
    const uint8_t* r1 = src.data + size_t(ty.i1) * src.stride;
    uint8_t* d = dst.data + size_t(y) * dst.stride + size_t(c.MinX) * 4;
    for (int x = c.MinX; x < c.MaxX; ++x, d += 4) {
      const tap tx = taps[x - c.MinX];
      const uint8_t* p[4] = {r0 + tx.i0 * 4, r0 + tx.i1 * 4, r1 + tx.i0 * 4, r1 + tx.i1 * 4};
      const int64_t wt[4] = {int64_t(256 - tx.w) * (256 - ty.w), int64_t(tx.w) * (256 - ty.w),
                             int64_t(256 - tx.w) * ty.w, int64_t(tx.w) * ty.w};
      int64_t alpha = 0, pre[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        // A premultiplied sum can reach 255 · 255 · 65536, beyond a signed 32-bit integer, hence
        // the 64-bit sums.
        alpha += wt[k] * p[k][3];
        for (int ch = 0; ch < 3; ++ch) pre[ch] += wt[k] * p[k][ch] * p[k][3];
      }
      if (alpha == 0) continue;
      // out = premultiplied source + destination × (1 − alpha), rounded.
      const int64_t keep = 255 * W - alpha;
      // pre already carries colour × alpha × W, so dividing by 255 · W returns it to 0 … 255, and
      // half the divisor rounds to nearest.
      for (int ch = 0; ch < 3; ++ch) d[ch] = uint8_t((pre[ch] + d[ch] * keep + 255 * W / 2) / (255 * W));
      d[3] = uint8_t((alpha + d[3] * keep / 255 + W / 2) / W);
    }
  }
}

void compositeMask(pixelView dst, thrumboRect to, constPixelView mask) {
  if (to.Dx() <= 0 || to.Dy() <= 0 || mask.width <= 0 || mask.height <= 0 || !dst.data || !mask.data) return;
  const thrumboRect c = clipTo(to, dst.width, dst.height);
  if (to.Dx() == mask.width && to.Dy() == mask.height) {
    for (int y = c.MinY; y < c.MaxY; ++y) {
      // Blending white can only raise a sample, so overlapping masks build up towards 255 without
      // wrapping.
      const uint8_t* m = mask.data + size_t(y - to.MinY) * mask.stride + (c.MinX - to.MinX);
      uint8_t* d = dst.data + size_t(y) * dst.stride + c.MinX;
      for (int x = c.MinX; x < c.MaxX; ++x, ++m, ++d)
        if (*m != 0) *d = over(255, *m, *d);
    }
    return;
  }
  if (c.MaxX <= c.MinX) return;
  const std::span<const tap> taps = columnTaps(c.MinX - to.MinX, c.MaxX - to.MinX, to.Dx(), mask.width);
  for (int y = c.MinY; y < c.MaxY; ++y) {
    const tap ty = tapAt(y - to.MinY, to.Dy(), mask.height);
    const uint8_t* r0 = mask.data + size_t(ty.i0) * mask.stride;
    const uint8_t* r1 = mask.data + size_t(ty.i1) * mask.stride;
    uint8_t* d = dst.data + size_t(y) * dst.stride + c.MinX;
    for (int x = c.MinX; x < c.MaxX; ++x, ++d) {
      const tap tx = taps[x - c.MinX];
      const int top = r0[tx.i0] * (256 - tx.w) + r0[tx.i1] * tx.w;
      const int bottom = r1[tx.i0] * (256 - tx.w) + r1[tx.i1] * tx.w;
      // Each direction contributes a factor of 256, removed together by the shift. Samples 0 and
      // 255 mixed evenly in both rows give (32640 · 256 + 32768) >> 16 = 128.
      const int m = (top * (256 - ty.w) + bottom * ty.w + 32768) >> 16;
      if (m != 0) *d = over(255, m, *d);
    }
  }
}

}  // namespace thrumbo
