// Polygon intake, fill rule, gamma and the row sweep that turns cells into
// scanlines of 8-bit coverage.
#pragma once

#include <cmath>
#include <cstdint>

#include "raskade/internal/path/path.h"
#include "raskade/internal/rasterizer/cells.h"
#include "raskade/internal/scanline/scanline_u8.h"

namespace raskade::rasterizer {

enum FillingRule { FillNonZero = 0, FillEvenOdd = 1 };

// Pixel coordinates to subpixels, rounding half away from zero. Values far
// beyond the representable range are clamped first so that the conversion is
// always defined; NaN has no position and becomes 0 (the rasterizer drops a
// shape that holds one).
struct IntConv {
  static int64_t Upscale(double v) {
    double s = v * kSubpixelScale;
    if (s != s) return 0;
    if (s > 2147483647.0) s = 2147483647.0;
    if (s < -2147483647.0) s = -2147483647.0;
    return s >= 0 ? int64_t(s + 0.5) : int64_t(s - 0.5);
  }
  static int64_t Downscale(int64_t v) { return v / kSubpixelScale; }
};

// The pass-through clipper: lines go to the cell store as they are.
class RasterizerSlNoClip {
 public:
  void ResetClipping() {}
  void ClipBox(int64_t, int64_t, int64_t, int64_t) {}
  void MoveTo(int64_t x, int64_t y) {
    x1_ = x;
    y1_ = y;
  }
  void LineTo(RasterizerCellsAASimple& cells, int64_t x, int64_t y) {
    cells.Line(x1_, y1_, x, y);
    x1_ = x;
    y1_ = y;
  }

 private:
  int64_t x1_ = 0, y1_ = 0;
};

class RasterizerScanlineAA {
 public:
  enum Status { StatusInitial = 0, StatusMoveTo = 1, StatusLineTo = 2, StatusClosed = 3 };

  RasterizerScanlineAA();

  void Reset() {
    outline_.Reset();
    status_ = StatusInitial;
    invalid_ = false;
  }
  // Resets, then limits the work to the cells of the box (pixel units);
  // coverage inside the box is exactly what it is without the box.
  void ClipBox(double x1, double y1, double x2, double y2);
  void ResetClipping() {
    Reset();
    outline_.ClearWindow();
  }
  void FillingRule(rasterizer::FillingRule rule) { fillingRule_ = rule; }
  void AutoClose(bool flag) { autoClose_ = flag; }

  template <class F>
  void SetGamma(F&& f) {
    for (int i = 0; i < 256; ++i) {
      double v = 255.0 * f(double(i) / 255.0);
      if (!(v > 0)) v = 0;  // NaN counts as 0
      if (v > 255) v = 255;
      gamma_[i] = uint8_t(int(v));
    }
  }
  const uint8_t* Gamma() const { return gamma_; }

  void MoveToD(double x, double y);
  void LineToD(double x, double y);
  // Subpixel coordinates, passed on as they are.
  void MoveTo(int64_t x, int64_t y);
  void LineTo(int64_t x, int64_t y);
  void ClosePolygon();
  void AddVertex(unsigned cmd, double x, double y) {
    unsigned c = cmd & path::CmdMask;
    if (c == path::CmdMoveTo) {
      MoveToD(x, y);
    } else if (c >= path::CmdLineTo && c < path::CmdEndPoly) {
      LineToD(x, y);
    } else if (path::IsClose(cmd)) {
      ClosePolygon();
    }
  }
  template <class Source>
  void AddPath(Source& src, unsigned pathID = 0) {
    double x, y;
    src.Rewind(pathID);
    unsigned cmd;
    while (!path::IsStop(cmd = src.Vertex(&x, &y))) AddVertex(cmd, x, y);
  }

  bool RewindScanlines();
  bool SweepScanline(scanline::ScanlineU8& sl);

  int MinX() const { return outline_.MinX(); }
  int MaxX() const { return outline_.MaxX(); }
  int MinY() const { return outline_.MinY(); }
  int MaxY() const { return outline_.MaxY(); }
  const RasterizerCellsAASimple& Outline() const { return outline_; }

  unsigned CalculateAlpha(int64_t area) const {
    int64_t c = area >> 9;
    if (c < 0) c = -c;
    if (fillingRule_ == FillEvenOdd) {
      c &= 511;
      if (c > 256) c = 512 - c;
    }
    if (c > 255) c = 255;
    return gamma_[c];
  }

 private:
  RasterizerCellsAASimple outline_;
  RasterizerSlNoClip clipper_;
  uint8_t gamma_[256];
  rasterizer::FillingRule fillingRule_ = FillNonZero;
  bool autoClose_ = true;
  // A NaN coordinate has no position; the shape that holds one draws nothing.
  bool invalid_ = false;
  int64_t startX_ = 0, startY_ = 0;
  Status status_ = StatusInitial;
  int scanY_ = 0;
};

}  // namespace raskade::rasterizer
