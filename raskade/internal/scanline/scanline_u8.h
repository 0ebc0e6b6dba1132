// One row of coverage: runs of pixels, one coverage byte per pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace raskade::scanline {

struct Span {
  // 32-bit rather than 16-bit so that no canvas width can wrap a position.
  int32_t X = 0;
  int32_t Len = 0;
  // Points into the scanline's own buffer, so it goes stale when a later Reset enlarges that
  // buffer.
  uint8_t* Covers = nullptr;
};

class ScanlineU8 {
 public:
  // Lies far beyond a real index, so the test against lastX_ + 1 fails for the first cell of a row
  // and a span is opened.
  static constexpr int kNoSpan = 0x7FFFFFF0;

  void Reset(int minX, int maxX) {
    // One more than the inclusive range needs: 0 to 9 gives 11. The spans get the same count
    // because entry 0 is unused. Both buffers only grow.
    int64_t maxLen = int64_t(maxX) - minX + 2;
    if (maxLen < 2) maxLen = 2;
    if (int64_t(covers_.size()) < maxLen) {
      covers_.resize(size_t(maxLen));
      spans_.resize(size_t(maxLen));
    }
    lastX_ = kNoSpan;
    minX_ = minX;
    curSpan_ = 0;
  }

  void ResetSpans() {
    lastX_ = kNoSpan;
    curSpan_ = 0;
  }

  // Cells have to come in rising x for runs to join. With minX_ = 10, cells at 12 and 13 make one
  // span of length 2, and a cell at 15 opens the next. A cell outside the buffer is dropped.
  void AddCell(int x, unsigned cover) {
    int64_t i = int64_t(x) - minX_;
    if (i < 0 || i >= int64_t(covers_.size())) return;
    covers_[size_t(i)] = uint8_t(cover);
    if (i == int64_t(lastX_) + 1) {
      spans_[curSpan_].Len++;
    } else {
      OpenSpan(int32_t(x), 1, int(i));
    }
    lastX_ = int(i);
  }

  void AddSpan(int x, int length, unsigned cover) {
    int64_t i = int64_t(x) - minX_;
    int64_t len = length;
    if (i < 0) {
      // Here i is negative: with minX_ = 10, x = 8 and length 5, i is -2 and three pixels remain,
      // starting at index 0.
      len += i;
      if (len <= 0) return;
      i = 0;
    }
    int64_t room = int64_t(covers_.size()) - i;
    if (len > room) len = room;
    if (len <= 0) return;
    std::memset(&covers_[size_t(i)], int(cover), size_t(len));
    if (i == int64_t(lastX_) + 1) {
      spans_[curSpan_].Len += int32_t(len);
    } else {
      OpenSpan(int32_t(minX_ + i), int32_t(len), int(i));
    }
    lastX_ = int(i + len - 1);
  }

  void AddCells(int x, int length, const uint8_t* covers) {
    int64_t i = int64_t(x) - minX_;
    int64_t len = length;
    if (i < 0) {
      len += i;
      if (len <= 0) return;
      // Subtracting the negative i moves covers forward past the clipped pixels.
      covers -= i;
      i = 0;
    }
    int64_t room = int64_t(covers_.size()) - i;
    if (len > room) len = room;
    if (len <= 0) return;
    std::memcpy(&covers_[size_t(i)], covers, size_t(len));
    if (i == int64_t(lastX_) + 1) {
      spans_[curSpan_].Len += int32_t(len);
    } else {
      OpenSpan(int32_t(minX_ + i), int32_t(len), int(i));
    }
    lastX_ = int(i + len - 1);
  }

  void Finalize(int y) { y_ = y; }
  unsigned NumSpans() const { return unsigned(curSpan_); }
  int Y() const { return y_; }
  // Live spans are 1 ... NumSpans(); entry 0 is a placeholder.
  const Span* BeginIterator() const { return spans_.data() + 1; }
  const Span* EndIterator() const { return spans_.data() + 1 + curSpan_; }

  size_t CoverCapacity() const { return covers_.capacity(); }

 private:
  void OpenSpan(int32_t x, int32_t len, int i) {
    ++curSpan_;
    // This can move the spans, so the reference is taken only afterwards. Entries are reused from
    // row to row, which is why all three fields are set.
    if (size_t(curSpan_) >= spans_.size()) spans_.resize(spans_.size() + 1);
    Span& s = spans_[curSpan_];
    s.X = x;
    s.Len = len;
    s.Covers = &covers_[size_t(i)];
  }

  int minX_ = 0;
  int lastX_ = kNoSpan;
  int y_ = 0;
  std::vector<uint8_t> covers_;
  std::vector<Span> spans_;
  int curSpan_ = 0;
};

}  // namespace raskade::scanline
