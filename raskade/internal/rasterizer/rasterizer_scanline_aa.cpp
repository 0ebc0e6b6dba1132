/*
 * Takes polygon contours as move, line and close calls, turns them into cells and sweeps these row
 * by row into coverage spans. Points pass through the clipper into outline_, while status_ and the
 * start point track the open contour. RewindScanlines must come before SweepScanline, as it closes
 * the contour, sorts the cells and sets the first row. Once the cells are sorted, the next move-to
 * starts a new shape.
 */
#include "raskade/internal/rasterizer/rasterizer_scanline_aa.h"

#include <algorithm>

namespace raskade::rasterizer {

RasterizerScanlineAA::RasterizerScanlineAA() : outline_(256) {
  // The identity table leaves coverage unchanged until SetGamma replaces it.
  for (int i = 0; i < 256; ++i) gamma_[i] = uint8_t(i);
}

void RasterizerScanlineAA::ClipBox(double x1, double y1, double x2, double y2) {
  Reset();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  clipper_.ClipBox(IntConv::Upscale(x1), IntConv::Upscale(y1), IntConv::Upscale(x2), IntConv::Upscale(y2));
  // Cells that touch the box, in whole pixels; NaN bounds leave the work unbounded
  // by the box but still correct.
  auto cell = [](double v, bool upper) {
    if (!(v == v)) return upper ? (1 << 30) : -(1 << 30);
    v = std::clamp(v, -double(1 << 30), double(1 << 30));
    // The upper bound is exclusive: 10.0 gives cell 9, while 10.2 gives cell 10.
    return upper ? int(std::ceil(v)) - 1 : int(std::floor(v));
  };
  outline_.SetWindow(cell(x1, false), cell(y1, false), cell(x2, true), cell(y2, true));
}

void RasterizerScanlineAA::MoveToD(double x, double y) {
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  // Must follow the Reset above, which clears the flag.
  if (std::isnan(x) || std::isnan(y)) invalid_ = true;
  startX_ = IntConv::Upscale(x);
  startY_ = IntConv::Upscale(y);
  clipper_.MoveTo(startX_, startY_);
  status_ = StatusMoveTo;
}

void RasterizerScanlineAA::LineToD(double x, double y) {
  // With no contour begun, the clipper's point and the start are whatever
  // an earlier shape left: the line-to begins the contour instead, as the
  // stroke generator takes such a path.
  if (status_ == StatusInitial) return MoveToD(x, y);
  if (std::isnan(x) || std::isnan(y)) invalid_ = true;
  clipper_.LineTo(outline_, IntConv::Upscale(x), IntConv::Upscale(y));
  status_ = StatusLineTo;
}

void RasterizerScanlineAA::MoveTo(int64_t x, int64_t y) {
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  startX_ = x;
  startY_ = y;
  clipper_.MoveTo(x, y);
  status_ = StatusMoveTo;
}

void RasterizerScanlineAA::LineTo(int64_t x, int64_t y) {
  if (status_ == StatusInitial) return MoveTo(x, y);
  clipper_.LineTo(outline_, x, y);
  status_ = StatusLineTo;
}

void RasterizerScanlineAA::ClosePolygon() {
  if (status_ == StatusLineTo || status_ == StatusMoveTo) {
    clipper_.LineTo(outline_, startX_, startY_);
    // A second close then adds no line.
    status_ = StatusClosed;
  }
}

bool RasterizerScanlineAA::RewindScanlines() {
  // Closing comes before sorting because the closing line may still add cells.
  if (autoClose_) ClosePolygon();
  outline_.SortCells();
  if (invalid_ || outline_.TotalCells() == 0) return false;
  scanY_ = outline_.MinY();
  return true;
}

bool RasterizerScanlineAA::SweepScanline(scanline::ScanlineU8& sl) {
  if (invalid_) return false;
  for (;;) {
    if (scanY_ > outline_.MaxY()) return false;
    sl.ResetSpans();
    auto cells = outline_.ScanlineCellsView(scanY_);
    const CellAA* c = cells.data();
    const CellAA* end = c + cells.size();
    int64_t cover = 0;
    while (c != end) {
      int x = c->X;
      int64_t area = c->Area;
      cover += c->Cover;
      ++c;
      // Several edges can cross one pixel, so cells of equal X are summed before alpha is taken.
      while (c != end && c->X == x) {
        area += c->Area;
        cover += c->Cover;
        ++c;
      }
      if (area != 0) {
        // Cover is scaled to the units of area, which are doubled. A full-height edge at mid-pixel
        // has cover 256 and area 2 * 128 * 256 = 65536, so (131072 - 65536) >> 9 gives 128.
        unsigned alpha = CalculateAlpha((cover << 9) - area);
        if (alpha) sl.AddCell(x, alpha);
        x++;
      }
      // Pixels up to the next cell have no edge inside and share the running cover. After a cell
      // with area at 3 and the next at 7, the span starts at 4 with length 3.
      if (c != end && c->X > x) {
        unsigned alpha = CalculateAlpha(cover << 9);
        if (alpha) sl.AddSpan(x, c->X - x, alpha);
      }
    }
    if (sl.NumSpans()) {
      sl.Finalize(scanY_);
      ++scanY_;
      return true;
    }
    // A row without visible spans is skipped rather than returned empty.
    ++scanY_;
  }
}

}  // namespace raskade::rasterizer
