#include "pkg/ui/native/internal/pixfmt/pixfmt.h"

namespace norvan::native::pixfmt {

const Error ErrFormat = Error::Sentinel("pixfmt: unsupported pixel format");

namespace {

// A shift by the type's width or more is undefined in C++; a pixel shifted
// that far has no bits left.
constexpr uint32_t shiftRight(uint32_t v, unsigned s) { return s >= 32 ? 0 : v >> s; }

bool sourceValid(const Image& im) {
  if (im.Width <= 0 || im.Height <= 0) return false;
  const int64_t row = int64_t{im.Width} * 4;
  if (im.Stride < row) return false;
  const int64_t need = int64_t{im.Stride} * (im.Height - 1) + row;
  return need <= static_cast<int64_t>(im.Pix.size());
}

}  // namespace

uint32_t Channel(uint32_t mask, uint8_t value) {
  if (mask == 0) return 0;
  const uint64_t unit = mask & (~mask + 1);
  const uint64_t maximum = mask / unit;
  return static_cast<uint32_t>(unit * ((maximum * value + 127) / 255));
}

uint32_t Visual::Opaque() const { return Depth == 32 ? ~(Red | Green | Bl) : 0; }

uint32_t Visual::Pixel(uint8_t r, uint8_t g, uint8_t b) const {
  return Channel(Red, r) | Channel(Green, g) | Channel(Bl, b) | Opaque();
}

int64_t Visual::Stride(int64_t width) const {
  if (width <= 0) return 0;
  const int64_t pad = ScanlinePad == 0 ? 32 : ScanlinePad;
  const int64_t bits = width * BitsPerPixel;
  return pad * ((bits + pad - 1) / pad) / 8;
}

bool Visual::Fast() const {
  return BitsPerPixel == 32 && !MSBFirst && Red == 0xff0000 && Green == 0x00ff00 && Bl == 0x0000ff;
}

std::vector<int> sampleMap(int srcWidth, int width) {
  std::vector<int> cols(width > 0 ? width : 0);
  for (int x = 0; x < width; ++x)
    cols[x] = srcWidth == width ? x : static_cast<int>(int64_t{srcWidth} * x / width);
  return cols;
}

int sourceRowIndex(int imageHeight, int height, int y) {
  return imageHeight == height ? y : static_cast<int>(int64_t{y} * imageHeight / height);
}

Result<> Visual::Convert(const Image& image, int width, std::span<uint8_t> dst, int height, int y0,
                         int y1) const {
  if (BitsPerPixel != 8 && BitsPerPixel != 16 && BitsPerPixel != 24 && BitsPerPixel != 32)
    return Fail(ErrFormat);
  const int64_t stride = Stride(width);
  // stride * height can pass 2^63 for huge sizes; compare by division so the
  // check cannot wrap into accepting a short buffer.
  const bool tooShort = height > 0 && static_cast<uint64_t>(stride) > dst.size() / static_cast<uint64_t>(height);
  if (width < 0 || height < 0 || tooShort || y0 < 0 || y1 > height || y1 < y0)
    return Fail("pixfmt: destination too small");
  if (!sourceValid(image)) return Fail("pixfmt: invalid source image");

  const bool sameWidth = image.Width == width;
  const std::vector<int> cols = sameWidth ? std::vector<int>{} : sampleMap(image.Width, width);
  const int bytes = BitsPerPixel / 8;
  const bool fast = Fast();
  const uint8_t alpha = Depth == 32 ? 255 : 0;
  // Pixel() per channel value, computed once per call instead of per pixel.
  uint32_t lut[3][256];
  const uint32_t opaque = Opaque();
  if (!fast)
    for (int c = 0; c < 256; ++c) {
      lut[0][c] = Channel(Red, static_cast<uint8_t>(c));
      lut[1][c] = Channel(Green, static_cast<uint8_t>(c));
      lut[2][c] = Channel(Bl, static_cast<uint8_t>(c));
    }
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = image.Pix.data() + int64_t{sourceRowIndex(image.Height, height, y)} * image.Stride;
    uint8_t* d = dst.data() + stride * y;
    if (fast) {
      // Byte shuffling only; the equal-width loop has no column lookup.
      if (sameWidth) {
        for (int x = 0; x < width; ++x, s += 4, d += 4) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
          d[3] = alpha;
        }
      } else {
        for (int x = 0; x < width; ++x, d += 4) {
          const uint8_t* p = s + 4 * cols[x];
          d[0] = p[2];
          d[1] = p[1];
          d[2] = p[0];
          d[3] = alpha;
        }
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s + 4 * (sameWidth ? x : cols[x]);
      const uint32_t v = lut[0][p[0]] | lut[1][p[1]] | lut[2][p[2]] | opaque;
      for (int i = 0; i < bytes; ++i) {
        const int byte = MSBFirst ? bytes - 1 - i : i;
        d[i] = static_cast<uint8_t>(shiftRight(v, 8u * byte));
      }
      d += bytes;
    }
  }
  return {};
}

}  // namespace norvan::native::pixfmt
