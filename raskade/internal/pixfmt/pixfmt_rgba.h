// RGBA pixel format over a rendering buffer: addresses pixels and lets the
// blender combine colour, coverage and destination.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "raskade/internal/buffer/rendering_buffer.h"
#include "raskade/internal/color/color.h"
#include "raskade/internal/pixfmt/blender.h"
#include "raskade/internal/simd/kernels.h"

namespace raskade::pixfmt {

// Holds pointers to the buffer and to the kernel table picked at construction, and owns neither.
// Drawing calls clip to the width, the height and the bytes the row really has; what falls outside
// is dropped silently.
class PixFmtAlphaBlendRGBA {
 public:
  using Blender = BlenderRGBA8Plain;
  static constexpr int kPixWidth = 4;

  explicit PixFmtAlphaBlendRGBA(const buffer::RenderingBuffer& rbuf)
      : rbuf_(&rbuf), kernels_(&simd::Active()) {}

  int Width() const { return rbuf_->Width(); }
  int Height() const { return rbuf_->Height(); }
  static constexpr int PixWidth() { return kPixWidth; }

  // A position outside the buffer reads as the all-zero colour, which a caller cannot tell from a
  // stored zero pixel.
  color::RGBA8 Pixel(int x, int y) const {
    uint8_t* p = PixPtr(x, y);
    return p ? Blender::GetPlain(p) : color::RGBA8{};
  }

  void CopyPixel(int x, int y, color::RGBA8 c) {
    if (uint8_t* p = PixPtr(x, y)) Blender::SetPlain(p, c.R, c.G, c.B, c.A);
  }

  void BlendPixel(int x, int y, color::RGBA8 c, uint8_t cover) {
    if (c.A == 0) return;
    if (uint8_t* p = PixPtr(x, y)) Blender::BlendPix(p, c.R, c.G, c.B, c.A, cover);
  }

  void CopyHline(int x, int y, int length, color::RGBA8 c) {
    uint8_t* p;
    int count;
    if (!Clip(x, y, length, &p, &count)) return;
    kernels_->fill(p, count, c);
  }

  void BlendHline(int x, int y, int length, color::RGBA8 c, uint8_t cover) {
    if (c.A == 0 || cover == 0) return;
    uint8_t* p;
    int count;
    if (!Clip(x, y, length, &p, &count)) return;
    // An opaque colour at full cover blends to exactly itself, so the faster fill gives the same
    // bytes.
    if (c.A == 255 && cover == 255) return kernels_->fill(p, count, c);
    for (int i = 0; i < count; ++i) Blender::BlendPix(p + 4 * i, c.R, c.G, c.B, c.A, cover);
  }

  // covers empty means no covers: the run is copied or blended at full cover.
  void BlendSolidHspan(int x, int y, int length, color::RGBA8 c, std::span<const uint8_t> covers) {
    if (y < 0 || y >= Height() || length <= 0 || c.A == 0) return;
    // The sum x + length is taken in 64 bits because it can overflow an int. With x = -3, length =
    // 10 and a width of 5, start is 0, skip is 3 and count is min(7, 5) - 0 = 5.
    int64_t start = std::max<int64_t>(x, 0);
    int64_t skip = start - x;
    int64_t count = std::min<int64_t>(int64_t(x) + length, Width()) - start;
    if (count <= 0) return;
    if (!covers.empty()) {
      // covers[0] belongs to the unclipped x, so the covers of pixels cut off at the left are
      // skipped too. A list shorter than the run shortens it: with skip 3 and 4 covers, one pixel
      // is drawn.
      if (skip >= int64_t(covers.size())) return;
      covers = covers.subspan(size_t(skip));
      count = std::min<int64_t>(count, int64_t(covers.size()));
      if (count < 1) return;
    }
    std::span<uint8_t> row = rbuf_->Row(y);
    // Pixels whose bytes are not all inside the row are not written.
    count = std::min<int64_t>(count, int64_t(row.size() / 4) - start);
    // The count is negative when the row ends before start, so this must be tested before the
    // pointer is formed.
    if (count <= 0) return;
    uint8_t* p = row.data() + start * 4;
    // Empty here still means that the caller gave no covers, since a list used up by clipping has
    // returned above.
    if (covers.empty()) {
      if (c.A == 255) return kernels_->fill(p, int(count), c);
      for (int64_t i = 0; i < count; ++i) Blender::BlendPix(p + 4 * i, c.R, c.G, c.B, c.A, 255);
      return;
    }
    kernels_->plainSolidHspan(p, covers.data(), int(count), c);
  }

  const buffer::RenderingBuffer& Buffer() const { return *rbuf_; }

 private:
  uint8_t* PixPtr(int x, int y) const {
    if (x < 0 || x >= Width() || y < 0 || y >= Height()) return nullptr;
    std::span<uint8_t> row = rbuf_->Row(y);
    // All four bytes must lie in the row: x = 2 needs at least 12 bytes.
    if ((int64_t(x) + 1) * 4 > int64_t(row.size())) return nullptr;
    return row.data() + size_t(x) * 4;
  }

  // Shared clipping of the horizontal runs. p and count are written only when it returns true, and
  // count is then at least 1.
  bool Clip(int x, int y, int length, uint8_t** p, int* count) const {
    if (y < 0 || y >= Height() || length <= 0) return false;
    int64_t start = std::max<int64_t>(x, 0);
    int64_t n = std::min<int64_t>(int64_t(x) + length, Width()) - start;
    std::span<uint8_t> row = rbuf_->Row(y);
    n = std::min<int64_t>(n, int64_t(row.size() / 4) - start);
    if (n <= 0) return false;
    *p = row.data() + start * 4;
    *count = int(n);
    return true;
  }

  const buffer::RenderingBuffer* rbuf_;
  const simd::Kernels* kernels_;
};

}  // namespace raskade::pixfmt
