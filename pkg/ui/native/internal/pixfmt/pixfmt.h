// Conversion of RGBA rows into the pixel format of an X11 TrueColor visual.
//
// The window layer fills a Visual from the server's setup data when a window
// opens and calls Convert on every present. Images that differ in size from
// the destination are resampled by nearest neighbour.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pkg/base/error.h"

namespace norvan::native::pixfmt {

// "pixfmt: unsupported pixel format"
extern const Error ErrFormat;

// An RGBA image as the editor paints it: rows top first, 4 bytes a pixel.
struct Image {
  std::span<const uint8_t> Pix;
  int Width = 0;
  int Height = 0;
  int Stride = 0;  // bytes from one row to the next
};

// One 8-bit channel value rescaled to the width of `mask` and shifted into it.
uint32_t Channel(uint32_t mask, uint8_t value);

struct Visual {
  uint8_t Depth = 0;         // significant bits per pixel
  uint8_t BitsPerPixel = 0;  // storage bits per pixel
  uint8_t ScanlinePad = 0;   // row alignment in bits, 0 meaning 32
  bool MSBFirst = false;     // pixel bytes most significant first
  uint32_t Red = 0, Green = 0, Bl = 0;

  // Bits that mark a pixel opaque: those outside the masks at depth 32.
  uint32_t Opaque() const;
  uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) const;
  // Length of one destination row in bytes; 0 for a negative width.
  int64_t Stride(int64_t width) const;
  // 32-bit little-endian with the standard masks: converted by byte shuffling.
  bool Fast() const;

  // Converts destination rows [y0, y1) of a width x height picture held in
  // `dst`. Rows outside the range are left as they are; on error `dst` is
  // unchanged.
  Result<> Convert(const Image& image, int width, std::span<uint8_t> dst, int height, int y0, int y1) const;
};

// Source column for each destination column.
std::vector<int> sampleMap(int srcWidth, int width);
// Index of the source row that destination row y samples.
int sourceRowIndex(int imageHeight, int height, int y);

}  // namespace norvan::native::pixfmt
