// Clips spans and pixels to an inclusive clip box before the pixel format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "raskade/internal/color/color.h"

namespace raskade::renderer {

// Both corners belong to the box, so X1 = X2 is one pixel wide and X1 > X2 is empty.
struct RectI {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  friend bool operator==(const RectI&, const RectI&) = default;
};

template <class PixFmt>
class RendererBase {
 public:
  // Starts with the whole image as the box: a width of 640 gives X2 = 639. Only the address of pf
  // is kept, so it has to outlive the renderer.
  explicit RendererBase(PixFmt& pf) : pf_(&pf), clip_{0, 0, pf.Width() - 1, pf.Height() - 1} {}

  PixFmt& Ren() { return *pf_; }
  int Width() const { return pf_->Width(); }
  int Height() const { return pf_->Height(); }
  const RectI& ClipBox() const { return clip_; }

  // Normalizes, bounds by the image; an empty result admits no pixel.
  bool ClipBox(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Width() - 1);
    y2 = std::min(y2, Height() - 1);
    if (x1 <= x2 && y1 <= y2) {
      clip_ = {x1, y1, x2, y2};
      return true;
    }
    // No x is both >= 1 and <= 0, so Inbox and the span tests reject everything. The earlier box
    // is replaced even though the call returns false.
    clip_ = {1, 1, 0, 0};
    return false;
  }

  bool Inbox(int x, int y) const { return x >= clip_.X1 && y >= clip_.Y1 && x <= clip_.X2 && y <= clip_.Y2; }

  void CopyPixel(int x, int y, color::RGBA8 c) {
    if (Inbox(x, y)) pf_->CopyPixel(x, y, c);
  }
  void BlendPixel(int x, int y, color::RGBA8 c, uint8_t cover) {
    if (Inbox(x, y)) pf_->BlendPixel(x, y, c, cover);
  }
  color::RGBA8 Pixel(int x, int y) const { return Inbox(x, y) ? pf_->Pixel(x, y) : color::RGBA8{}; }

  void CopyHline(int x1, int y, int x2, color::RGBA8 c) {
    if (!ClipHline(x1, y, x2)) return;
    pf_->CopyHline(x1, y, x2 - x1 + 1, c);
  }
  void BlendHline(int x1, int y, int x2, color::RGBA8 c, uint8_t cover) {
    if (!ClipHline(x1, y, x2)) return;
    pf_->BlendHline(x1, y, x2 - x1 + 1, c, cover);
  }

  // Null covers mean full cover over the whole run.
  void BlendSolidHspan(int x, int y, int length, color::RGBA8 c, const uint8_t* covers) {
    if (y > clip_.Y2 || y < clip_.Y1) return;
    if (x < clip_.X1) {
      // In 64 bits: far left of the box the clipped length is below the int range.
      int64_t d = int64_t(clip_.X1) - x;
      if (length - d <= 0) return;
      length = int(length - d);
      // The covers move along with the left edge: with X1 = 10, x = 7 and length 5, d is 3, so two
      // pixels remain and the first one uses covers[3].
      if (covers) covers += d;
      x = clip_.X1;
    }
    // A run that ends exactly at X2 also enters here; its length comes out unchanged.
    if (int64_t(x) + length > clip_.X2) {
      length = clip_.X2 - x + 1;
      if (length <= 0) return;
    }
    pf_->BlendSolidHspan(x, y, length, c,
                         covers ? std::span<const uint8_t>(covers, size_t(length)) : std::span<const uint8_t>());
  }

 private:
  // Changes x1 and x2 in place and leaves both inclusive, hence the + 1 in the callers. For a box
  // from 0 to 9, the ends 5 and -3 become 0 and 5, six pixels.
  bool ClipHline(int& x1, int y, int& x2) const {
    if (x1 > x2) std::swap(x1, x2);
    if (y > clip_.Y2 || y < clip_.Y1 || x1 > clip_.X2 || x2 < clip_.X1) return false;
    x1 = std::max(x1, clip_.X1);
    x2 = std::min(x2, clip_.X2);
    return true;
  }

  PixFmt* pf_;
  RectI clip_;
};

}  // namespace raskade::renderer
