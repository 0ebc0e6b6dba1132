// A view of pixel rows over borrowed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace raskade::buffer {

class RenderingBuffer {
 public:
  RenderingBuffer() = default;
  RenderingBuffer(std::span<uint8_t> buf, int width, int height, int stride) {
    Attach(buf, width, height, stride);
  }

  void Attach(std::span<uint8_t> buf, int width, int height, int stride) {
    buf_ = buf;
    width_ = width;
    height_ = height;
    stride_ = stride;
    elementStride_ = stride;
    startOffset_ = 0;
    if (stride < 0 && height > 0) startOffset_ = int64_t(height - 1) * -int64_t(stride);
    start_ = buf;
    if (stride < 0 && startOffset_ >= 0 && size_t(startOffset_) < buf.size()) start_ = buf.subspan(size_t(startOffset_));
  }

  // Row y, or an empty span when y is outside the image or the row's first
  // byte lies outside the buffer; a row may come back shorter than
  // |stride| when the buffer ends early, and writers check its length.
  std::span<uint8_t> Row(int y) const {
    if (y < 0 || y >= height_) return {};
    int64_t first = int64_t(y) * elementStride_ + startOffset_;
    if (first < 0 || uint64_t(first) >= buf_.size()) return {};
    int64_t step = elementStride_ < 0 ? -int64_t(elementStride_) : int64_t(elementStride_);
    uint64_t end = uint64_t(first) + uint64_t(step);
    if (end > buf_.size()) end = buf_.size();
    return buf_.subspan(size_t(first), size_t(end - uint64_t(first)));
  }

  std::span<uint8_t> Buf() const { return buf_; }
  std::span<uint8_t> Start() const { return start_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  int64_t StartOffset() const { return startOffset_; }

 private:
  std::span<uint8_t> buf_;
  std::span<uint8_t> start_;
  int width_ = 0, height_ = 0, stride_ = 0, elementStride_ = 0;
  int64_t startOffset_ = 0;
};

}  // namespace raskade::buffer
