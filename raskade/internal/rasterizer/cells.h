// Cell store of the scanline rasterizer: per pixel cell the signed cover and
// area of the edges that cross it, in subpixels of 1/256.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace raskade::rasterizer {

inline constexpr int kSubpixelShift = 8;
inline constexpr int kSubpixelScale = 1 << kSubpixelShift;
inline constexpr int kSubpixelMask = kSubpixelScale - 1;

struct CellAA {
  int32_t X = 0x7FFFFFFF;
  int32_t Y = 0x7FFFFFFF;
  int64_t Cover = 0;
  int64_t Area = 0;
};

struct SortedY {
  uint32_t Start = 0;
  uint32_t Num = 0;
};

// Cells are traced exactly as if nothing were clipped. A window of visible
// cells only bounds the work: cells above or below it are never stored,
// cells left or right of it are folded into the columns just outside it
// (only their cover reaches visible pixels), and long edges skip the rows
// outside it in one step. Pixels inside the window come out bit for bit as
// without the window.
class RasterizerCellsAASimple {
 public:
  static constexpr int kCellBlockShift = 12;
  static constexpr uint32_t kCellBlockSize = 1u << kCellBlockShift;

  explicit RasterizerCellsAASimple(uint32_t cellBlockLimit = 256);

  void Reset();
  // Sets the visible cell window (inclusive); cleared by ClearWindow.
  void SetWindow(int x1, int y1, int x2, int y2);
  void ClearWindow();

  void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  void SortCells();

  std::span<const CellAA> ScanlineCellsView(int y) const {
    if (!sorted_ || y < minY_ || y > maxY_) return {};
    const SortedY& r = sortedY_[size_t(y - minY_)];
    return {sortedCells_.data() + r.Start, r.Num};
  }

  int MinX() const { return minX_; }
  int MaxX() const { return maxX_; }
  int MinY() const { return minY_; }
  int MaxY() const { return maxY_; }
  uint32_t TotalCells() const { return numCells_; }
  bool Sorted() const { return sorted_; }
  uint32_t CellLimit() const { return cellLimit_; }

 private:
  void SetCurrCell(int64_t x, int64_t y) {
    if (x != curX_ || y != curY_) {
      StoreCurrCell();
      curX_ = x;
      curY_ = y;
      curCover_ = 0;
      curArea_ = 0;
    }
  }
  void StoreCurrCell() {
    if ((curArea_ | curCover_) == 0) return;
    if (curX_ >= winX1_ && curX_ <= winX2_ && curY_ >= winY1_ && curY_ <= winY2_ && numCells_ < cells_.size()) {
      AppendCell(curX_);
      return;
    }
    StoreCurrCellSlow();
  }
  // The current cell's cover and area at column x, in a slot the store has.
  void AppendCell(int64_t x) {
    CellAA& c = cells_[numCells_++];
    c.X = int32_t(x);
    c.Y = int32_t(curY_);
    c.Cover = curCover_;
    c.Area = curArea_;
    if (c.X < minX_) minX_ = c.X;
    if (c.X > maxX_) maxX_ = c.X;
    if (c.Y < minY_) minY_ = c.Y;
    if (c.Y > maxY_) maxY_ = c.Y;
  }
  void StoreCurrCellSlow();
  void RenderHLine(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2);

  uint32_t cellLimit_;
  uint32_t numCells_ = 0;
  std::vector<CellAA> cells_;
  std::vector<CellAA> sortedCells_;
  std::vector<SortedY> sortedY_;
  std::vector<uint32_t> countsScratch_;
  std::vector<uint64_t> keys_;

  int64_t curX_ = 0x7FFFFFFF, curY_ = 0x7FFFFFFF, curCover_ = 0, curArea_ = 0;
  int minX_ = 0x7FFFFFFF, minY_ = 0x7FFFFFFF;
  int maxX_ = -0x7FFFFFFF - 1, maxY_ = -0x7FFFFFFF - 1;
  bool sorted_ = false;

  // Visible window in cells, inclusive.
  int64_t winX1_, winY1_, winX2_, winY2_;
};

}  // namespace raskade::rasterizer
