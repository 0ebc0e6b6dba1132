#include "raskade/internal/rasterizer/cells.h"

#include <algorithm>

namespace raskade::rasterizer {

namespace {

constexpr int64_t kCoordLimit = 0x7FFFFFFF;
// Edges at least this wide (16384 pixels) are split so that the products of
// the stepping stay in range.
constexpr int64_t kDxLimit = int64_t(16384) << kSubpixelShift;
// Larger than any cell a clamped coordinate can reach.
constexpr int64_t kNoWindow = int64_t(1) << 30;
// Makes every reachable cell column non-negative for the sort keys.
constexpr int64_t kKeyBias = int64_t(1) << 30;

// Advances a stepping accumulator (lift, rem, mod against the divisor d) by
// n steps at once and returns the summed steps; the accumulator ends where
// n single steps would leave it.
int64_t Advance(int64_t n, int64_t lift, int64_t rem, int64_t& mod, int64_t d) {
  int64_t t = (mod + d) + n * rem;
  int64_t carry = t / d;
  mod = t - carry * d - d;
  return n * lift + carry;
}

}  // namespace

// The product is taken in 64 bits: in 32 it wraps for limits of 2^20 blocks
// and more (2^20 itself to no cells at all). Beyond what the 32-bit cell
// count holds, the limit stops at the last whole block it can count.
RasterizerCellsAASimple::RasterizerCellsAASimple(uint32_t cellBlockLimit)
    : cellLimit_(uint32_t(std::min<uint64_t>(uint64_t(cellBlockLimit) * kCellBlockSize,
                                             uint64_t(0xFFFFFFFFu) & ~uint64_t(kCellBlockSize - 1)))) {
  ClearWindow();
}

void RasterizerCellsAASimple::Reset() {
  numCells_ = 0;
  curX_ = curY_ = 0x7FFFFFFF;
  curCover_ = curArea_ = 0;
  minX_ = minY_ = 0x7FFFFFFF;
  maxX_ = maxY_ = -0x7FFFFFFF - 1;
  sorted_ = false;
}

void RasterizerCellsAASimple::SetWindow(int x1, int y1, int x2, int y2) {
  winX1_ = x1;
  winY1_ = y1;
  winX2_ = x2;
  winY2_ = y2;
}

void RasterizerCellsAASimple::ClearWindow() {
  winX1_ = winY1_ = -kNoWindow;
  winX2_ = winY2_ = kNoWindow;
}

// Cells outside the window, and growth of the store.
void RasterizerCellsAASimple::StoreCurrCellSlow() {
  if (curY_ < winY1_ || curY_ > winY2_) return;
  int64_t x = curX_;
  if (x < winX1_) {
    x = winX1_ - 1;
  } else if (x > winX2_) {
    x = winX2_ + 1;
  }
  if (x != curX_ && numCells_ > 0) {
    // Folded cells only carry cover; merging them keeps far-off edges cheap.
    CellAA& last = cells_[numCells_ - 1];
    if (last.X == x && last.Y == curY_) {
      last.Cover += curCover_;
      last.Area += curArea_;
      return;
    }
  }
  if (numCells_ >= cellLimit_) return;  // the shape is drawn incomplete
  if (numCells_ == cells_.size()) {
    size_t grow = std::max<size_t>(cells_.size(), kCellBlockSize);
    cells_.resize(std::min<size_t>(cells_.size() + grow, cellLimit_));
  }
  AppendCell(x);
}

void RasterizerCellsAASimple::RenderHLine(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  int64_t ex1 = x1 >> kSubpixelShift;
  int64_t ex2 = x2 >> kSubpixelShift;
  int64_t fx1 = x1 & kSubpixelMask;
  int64_t fx2 = x2 & kSubpixelMask;

  if (y1 == y2) {
    SetCurrCell(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    int64_t delta = y2 - y1;
    curCover_ += delta;
    curArea_ += (fx1 + fx2) * delta;
    return;
  }

  int64_t p, first, incr;
  int64_t dx = x2 - x1;
  if (dx >= 0) {
    p = (kSubpixelScale - fx1) * (y2 - y1);
    first = kSubpixelScale;
    incr = 1;
  } else {
    p = fx1 * (y2 - y1);
    first = 0;
    incr = -1;
    dx = -dx;
  }
  int64_t delta = p / dx;
  int64_t mod = p % dx;
  if (mod < 0) {
    delta--;
    mod += dx;
  }
  curCover_ += delta;
  curArea_ += (fx1 + first) * delta;
  ex1 += incr;
  SetCurrCell(ex1, ey);
  y1 += delta;

  if (ex1 != ex2) {
    p = kSubpixelScale * (y2 - y1 + delta);
    int64_t lift = p / dx;
    int64_t rem = p % dx;
    if (rem < 0) {
      lift--;
      rem += dx;
    }
    mod -= dx;
    while (ex1 != ex2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dx;
        delta++;
      }
      curCover_ += delta;
      curArea_ += kSubpixelScale * delta;
      y1 += delta;
      ex1 += incr;
      SetCurrCell(ex1, ey);
    }
  }
  delta = y2 - y1;
  curCover_ += delta;
  curArea_ += (fx2 + kSubpixelScale - first) * delta;
}

void RasterizerCellsAASimple::Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  x1 = std::clamp(x1, -kCoordLimit, kCoordLimit);
  y1 = std::clamp(y1, -kCoordLimit, kCoordLimit);
  x2 = std::clamp(x2, -kCoordLimit, kCoordLimit);
  y2 = std::clamp(y2, -kCoordLimit, kCoordLimit);

  int64_t dx = x2 - x1;
  if (dx >= kDxLimit || dx <= -kDxLimit) {
    int64_t cx = (x1 + x2) >> 1;
    int64_t cy = (y1 + y2) >> 1;
    Line(x1, y1, cx, cy);
    Line(cx, cy, x2, y2);
    return;
  }

  int64_t ey1 = y1 >> kSubpixelShift;
  int64_t ey2 = y2 >> kSubpixelShift;
  // Entirely above or below the window: nothing of it can be seen.
  if ((ey1 < winY1_ && ey2 < winY1_) || (ey1 > winY2_ && ey2 > winY2_)) return;
  // Entirely beside the window: only its cover per row matters, which a
  // vertical edge just outside the window carries exactly.
  int64_t ex1 = x1 >> kSubpixelShift;
  int64_t ex2 = x2 >> kSubpixelShift;
  if (ex1 > winX2_ && ex2 > winX2_) {
    x1 = x2 = (winX2_ + 1) * kSubpixelScale;
    dx = 0;
  } else if (ex1 < winX1_ && ex2 < winX1_) {
    x1 = x2 = (winX1_ - 1) * kSubpixelScale;
    dx = 0;
  }

  int64_t fy1 = y1 & kSubpixelMask;
  int64_t fy2 = y2 & kSubpixelMask;
  SetCurrCell(x1 >> kSubpixelShift, ey1);

  if (ey1 == ey2) {
    RenderHLine(ey1, x1, fy1, x2, fy2);
    return;
  }

  int64_t first = kSubpixelScale;
  int64_t incr = 1;

  if (dx == 0) {
    int64_t ex = x1 >> kSubpixelShift;
    int64_t twoFx = (x1 & kSubpixelMask) << 1;
    if (y2 <= y1) {
      first = 0;
      incr = -1;
    }
    int64_t delta = first - fy1;
    curCover_ += delta;
    curArea_ += twoFx * delta;

    // Rows strictly between the end rows, limited to the window.
    int64_t lo = incr > 0 ? ey1 + 1 : ey2 + 1;
    int64_t hi = incr > 0 ? ey2 - 1 : ey1 - 1;
    lo = std::max(lo, winY1_);
    hi = std::min(hi, winY2_);
    delta = first + first - kSubpixelScale;
    int64_t area = twoFx * delta;
    if (incr > 0) {
      for (int64_t y = lo; y <= hi; ++y) {
        SetCurrCell(ex, y);
        curCover_ = delta;
        curArea_ = area;
      }
    } else {
      for (int64_t y = hi; y >= lo; --y) {
        SetCurrCell(ex, y);
        curCover_ = delta;
        curArea_ = area;
      }
    }
    SetCurrCell(ex, ey2);
    delta = fy2 - kSubpixelScale + first;
    curCover_ += delta;
    curArea_ += twoFx * delta;
    return;
  }

  int64_t dy = y2 - y1;
  int64_t p;
  if (dy > 0) {
    p = (kSubpixelScale - fy1) * dx;
  } else {
    p = fy1 * dx;
    first = 0;
    incr = -1;
    dy = -dy;
  }
  int64_t delta = p / dy;
  int64_t mod = p % dy;
  if (mod < 0) {
    delta--;
    mod += dy;
  }
  int64_t xFrom = x1 + delta;
  RenderHLine(ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  SetCurrCell(xFrom >> kSubpixelShift, ey1);

  if (ey1 != ey2) {
    p = kSubpixelScale * dx;
    int64_t lift = p / dy;
    int64_t rem = p % dy;
    if (rem < 0) {
      lift--;
      rem += dy;
    }
    mod -= dy;

    int64_t left = (ey2 - ey1) * incr;
    int64_t skip = incr > 0 ? winY1_ - ey1 : ey1 - winY2_;
    if (skip > 0) {
      if (skip > left) skip = left;
      xFrom += Advance(skip, lift, rem, mod, dy);
      ey1 += incr * skip;
      SetCurrCell(xFrom >> kSubpixelShift, ey1);
    }
    while (ey1 != ey2) {
      if (incr > 0 ? ey1 > winY2_ : ey1 < winY1_) {
        // Past the window: the remaining rows are invisible.
        xFrom += Advance((ey2 - ey1) * incr, lift, rem, mod, dy);
        ey1 = ey2;
        SetCurrCell(xFrom >> kSubpixelShift, ey1);
        break;
      }
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dy;
        delta++;
      }
      int64_t xTo = xFrom + delta;
      RenderHLine(ey1, xFrom, kSubpixelScale - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      SetCurrCell(xFrom >> kSubpixelShift, ey1);
    }
  }
  RenderHLine(ey1, xFrom, kSubpixelScale - first, x2, fy2);
}

void RasterizerCellsAASimple::SortCells() {
  if (sorted_) return;
  StoreCurrCell();
  curX_ = curY_ = 0x7FFFFFFF;
  curCover_ = curArea_ = 0;

  if (numCells_ == 0 || maxY_ < minY_) {
    sortedY_.clear();
    sortedCells_.clear();
    sorted_ = true;
    return;
  }

  // Counting sort by row, then each row by X.
  size_t rows = size_t(int64_t(maxY_) - minY_ + 1);
  // Grown in steps, so that a slightly larger next shape reuses them.
  size_t rowCap = (rows + 255) & ~size_t(255);
  if (countsScratch_.capacity() < rows) countsScratch_.reserve(rowCap);
  if (sortedY_.capacity() < rows) sortedY_.reserve(rowCap);
  if (sortedCells_.capacity() < numCells_) sortedCells_.reserve(cells_.size());
  if (keys_.capacity() < numCells_) keys_.reserve(cells_.size());
  countsScratch_.assign(rows, 0);
  for (uint32_t i = 0; i < numCells_; ++i) countsScratch_[size_t(cells_[i].Y - minY_)]++;
  sortedY_.resize(rows);
  uint32_t start = 0;
  for (size_t r = 0; r < rows; ++r) {
    sortedY_[r].Start = start;
    sortedY_[r].Num = countsScratch_[r];
    countsScratch_[r] = start;
    start += sortedY_[r].Num;
  }
  // Rows are sorted as 8-byte keys (column, then storage index) and the
  // cells gathered once at the end: cheaper than moving whole cells around.
  keys_.resize(numCells_);
  for (uint32_t i = 0; i < numCells_; ++i) {
    const CellAA& c = cells_[i];
    keys_[countsScratch_[size_t(c.Y - minY_)]++] = (uint64_t(uint32_t(c.X + kKeyBias)) << 32) | i;
  }
  for (size_t r = 0; r < rows; ++r) {
    uint32_t n = sortedY_[r].Num;
    if (n < 2) continue;
    uint64_t* k = keys_.data() + sortedY_[r].Start;
    if (n <= 16) {
      for (uint32_t i = 1; i < n; ++i) {
        uint64_t v = k[i];
        uint32_t j = i;
        for (; j > 0 && k[j - 1] > v; --j) k[j] = k[j - 1];
        k[j] = v;
      }
    } else {
      std::sort(k, k + n);
    }
  }
  sortedCells_.resize(numCells_);
  for (uint32_t i = 0; i < numCells_; ++i) sortedCells_[i] = cells_[uint32_t(keys_[i])];
  sorted_ = true;
}

}  // namespace raskade::rasterizer
