// Stroke generation: turns a contour into the outline of a band of the
// line width with caps at open ends and joins at every corner.
#pragma once

#include <cmath>
#include <vector>

#include "raskade/internal/array/vertex_array.h"
#include "raskade/internal/basics/basics.h"

namespace raskade::vcgen {

// Styles arrive as plain integers from the engine; the fixed underlying type
// makes every int a valid value, and values without a name take the rules'
// fallbacks (butt ends, bevelled corners).
enum LineCap : int { ButtCap = 0, SquareCap = 1, RoundCap = 2 };
enum LineJoin : int { MiterJoin = 0, MiterJoinRevert = 1, RoundJoin = 2, BevelJoin = 3, MiterJoinRound = 4 };
enum InnerJoin : int { InnerBevel = 0, InnerMiter = 1, InnerJag = 2, InnerRound = 3 };

struct PointD {
  double X = 0, Y = 0;
};

// Cap and join geometry for a given half-width.
class MathStroke {
 public:
  // Bound on the points of one round cap or arc. It is reached only by
  // half-widths beyond 100 000 pixels, and keeps absurd or non-finite
  // widths from turning into unbounded work.
  static constexpr int kMaxArcPoints = 1024;

  void SetWidth(double w);
  double Width() const { return width_ * 2; }
  void SetLineCap(LineCap c) { lineCap_ = c; }
  void SetLineJoin(LineJoin j) { lineJoin_ = j; }
  void SetInnerJoin(InnerJoin j) { innerJoin_ = j; }
  void SetMiterLimit(double m) { miterLimit_ = m; }
  void SetInnerMiterLimit(double m) { innerMiterLimit_ = m; }
  void SetApproximationScale(double s) {
    approxScale_ = s;
    UpdateArcStep();
  }
  LineCap GetLineCap() const { return lineCap_; }
  LineJoin GetLineJoin() const { return lineJoin_; }
  double HalfWidth() const { return width_; }
  double WidthAbs() const { return widthAbs_; }
  double WidthEps() const { return widthEps_; }
  int WidthSign() const { return widthSign_; }
  double ApproximationScale() const { return approxScale_; }

  void CalcCap(std::vector<PointD>& out, const VertexDist& v0, const VertexDist& v1, double len) const;
  void CalcJoin(std::vector<PointD>& out, const VertexDist& v0, const VertexDist& v1, const VertexDist& v2,
                double len1, double len2) const;

  // Arc around (x, y) from offset (dx1, dy1) to (dx2, dy2), both endpoints included.
  void CalcArc(std::vector<PointD>& out, double x, double y, double dx1, double dy1, double dx2,
               double dy2) const;

 private:
  void CalcMiter(std::vector<PointD>& out, const VertexDist& v0, const VertexDist& v1, const VertexDist& v2,
                 double dx1, double dy1, double dx2, double dy2, LineJoin lj, double mlimit,
                 double dbevel) const;
  // The angle step of arcs depends only on the width and the scale.
  void UpdateArcStep();
  double ArcStep() const { return arcStep_; }

  double width_ = 0.5;
  double widthAbs_ = 0.5;
  double widthEps_ = 0.5 / 1024.0;
  int widthSign_ = 1;
  double miterLimit_ = 4;
  double innerMiterLimit_ = 1.01;
  double approxScale_ = 1;
  double arcStep_ = 2 * std::acos(0.5 / (0.5 + 0.125));
  double arcStepCos_ = std::cos(arcStep_);
  LineCap lineCap_ = ButtCap;
  LineJoin lineJoin_ = MiterJoin;
  InnerJoin innerJoin_ = InnerMiter;
};

class VCGenStroke {
 public:
  enum Status {
    Initial = 0,
    Ready = 1,
    Cap1 = 2,
    Cap2 = 3,
    Outline1 = 4,
    CloseFirst = 5,
    Outline2 = 6,
    OutVertices = 7,
    EndPoly1 = 8,
    EndPoly2 = 9,
    Stop = 10,
  };

  VCGenStroke();

  MathStroke& Stroker() { return stroker_; }
  const MathStroke& Stroker() const { return stroker_; }
  void SetWidth(double w) { stroker_.SetWidth(w); }
  double Width() const { return stroker_.Width(); }
  void SetLineCap(LineCap c) { stroker_.SetLineCap(c); }
  void SetLineJoin(LineJoin j) { stroker_.SetLineJoin(j); }
  void SetApproximationScale(double s) { stroker_.SetApproximationScale(s); }

  void RemoveAll();
  void AddVertex(double x, double y, unsigned cmd);
  void Rewind(unsigned pathID);
  unsigned Vertex(double* x, double* y);

  size_t SourceCapacity() const { return src_.Capacity(); }

 private:
  const VertexDist& Prev(unsigned i) const;
  const VertexDist& Next(unsigned i) const;

  MathStroke stroker_;
  VertexDistSequence src_;
  std::vector<PointD> out_;
  double shorten_ = 0;
  bool closed_ = false;
  Status status_ = Initial, prevStatus_ = Initial;
  unsigned srcVertex_ = 0, outVertex_ = 0;
};

}  // namespace raskade::vcgen
