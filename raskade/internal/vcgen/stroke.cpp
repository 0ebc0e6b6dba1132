/*
 * Turns one path into the outline of its stroke, handed out one vertex per call. AddVertex
 * collects points in a sequence that drops near-coincident ones and stores each distance to the
 * next, which the cap and join formulas divide by. Vertex then runs a state machine that has
 * MathStroke compute one cap or join into out_ and drains it before moving on. An open path gives
 * one ring, a closed one gives two. The order of calls is RemoveAll, AddVertex for the points and
 * the end command, Rewind, then Vertex until CmdStop.
 */
#include "raskade/internal/vcgen/stroke.h"

#include <algorithm>

namespace raskade::vcgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Distance(double x1, double y1, double x2, double y2) {
  double dx = x2 - x1;
  double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

double CrossProduct(double x1, double y1, double x2, double y2, double x, double y) {
  return (x - x2) * (y2 - y1) - (y - y2) * (x2 - x1);
}

// Treats both pairs as infinite lines and solves for r, the position along a to b. Nearly parallel
// lines return false and leave x and y as they were.
bool CalcIntersection(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy,
                      double* x, double* y) {
  double num = (ay - cy) * (dx - cx) - (ax - cx) * (dy - cy);
  double den = (dy - cy) * (bx - ax) - (dx - cx) * (by - ay);
  if (std::fabs(den) < 1e-30) return false;
  double r = num / den;
  *x = ax + r * (bx - ax);
  *y = ay + r * (by - ay);
  return true;
}

// floor(span / step) as a point count, bounded; NaN counts as no points.
int ArcCount(double q) {
  if (!(q >= 0)) return 0;
  // Comparing first keeps an infinite or huge q out of the cast to int.
  if (q > MathStroke::kMaxArcPoints) return MathStroke::kMaxArcPoints;
  return int(q);
}

}  // namespace

// Tests the pair already stored, not the new vertex, so the last pair stays unchecked until Close.
// For A, A, C the second A is dropped when C arrives.
void VertexDistSequence::Add(const VertexDist& v) {
  if (v_.size() > 1) {
    VertexDist& a = v_[v_.size() - 2];
    const VertexDist& b = v_.back();
    double d = Distance(a.X, a.Y, b.X, b.Y);
    if (d <= kEpsilon) {
      v_.pop_back();
    } else {
      a.Dist = d;
    }
  }
  // Blocks of 64, doubling: a fixed step would copy the whole contour once
  // per 64 points, quadratic in its length.
  if (v_.size() == v_.capacity()) v_.reserve(v_.size() + std::max<size_t>(64, v_.size()));
  v_.push_back(v);
}

void VertexDistSequence::Close(bool closed) {
  while (v_.size() >= 2) {
    VertexDist& a = v_[v_.size() - 2];
    const VertexDist& b = v_.back();
    double d = Distance(a.X, a.Y, b.X, b.Y);
    // The exact complement of Add's test: a NaN distance keeps its vertex
    // here too, so the outline carries the NaN and the shape draws nothing
    // instead of an outline that quietly skips the bad vertex.
    if (!(d <= kEpsilon)) {
      a.Dist = d;
      break;
    }
    // Of two coinciding points at the end the later one survives, so the path still ends exactly
    // at its last point.
    VertexDist last = v_.back();
    v_.pop_back();
    v_.pop_back();
    Add(last);
  }
  if (closed) {
    while (v_.size() >= 2) {
      // On a closed path a last point that repeats the first is dropped; the one that stays gets
      // the length of the closing edge.
      VertexDist& last = v_.back();
      const VertexDist& first = v_.front();
      double d = Distance(last.X, last.Y, first.X, first.Y);
      if (!(d <= kEpsilon)) {
        last.Dist = d;
        break;
      }
      v_.pop_back();
    }
  }
}

void MathStroke::SetWidth(double w) {
  // Half the width is stored with its sign, which selects the side: w = -4 gives width_ -2,
  // widthAbs_ 2 and widthSign_ -1.
  width_ = w * 0.5;
  if (width_ < 0) {
    widthAbs_ = -width_;
    widthSign_ = -1;
  } else {
    widthAbs_ = width_;
    widthSign_ = 1;
  }
  widthEps_ = width_ / 1024.0;
  UpdateArcStep();
}

// The step shrinks as the width or the scale grows, so it has to be recomputed when either
// changes. With half width 1 and scale 1 it is 2 * acos(1 / 1.125), about 0.95 radians.
void MathStroke::UpdateArcStep() {
  arcStep_ = 2 * std::acos(widthAbs_ / (widthAbs_ + 0.125 / approxScale_));
  arcStepCos_ = std::cos(arcStep_);
}

void MathStroke::CalcArc(std::vector<PointD>& out, double x, double y, double dx1, double dy1, double dx2,
                         double dy2) const {
  out.push_back({x + dx1, y + dy1});
  // Most joins of a smooth outline turn by less than one step and get no
  // intermediate point. Telling that from the vectors needs no angles; the
  // margins leave every case near a boundary to the angle computation, so
  // both ways give the same points.
  if (arcStepCos_ > 0) {
    double cross = dx1 * dy2 - dy1 * dx2;
    double dot = dx1 * dx2 + dy1 * dy2;
    double norm = std::sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2));
    double turn = widthSign_ > 0 ? cross : -cross;
    if (turn > 1e-9 * norm && dot > (arcStepCos_ + 1e-9) * norm) {
      out.push_back({x + dx2, y + dy2});
      return;
    }
  }
  // For a negative width the sign turns both angles by half a circle, which cancels the negative
  // width_ in the cosine and sine terms below.
  double a1 = std::atan2(dy1 * widthSign_, dx1 * widthSign_);
  double a2 = std::atan2(dy2 * widthSign_, dx2 * widthSign_);
  double da = ArcStep();
  if (widthSign_ > 0) {
    // Keeps the sweep positive: a1 = 3 and a2 = -3 make a2 about 3.28, a sweep of 0.28 instead of
    // -6.
    if (a1 > a2) a2 += 2 * kPi;
    int n = ArcCount((a2 - a1) / da);
    // Spaces the inner points evenly: a sweep of 2 with a step of 0.95 gives n = 2 and da = 0.67.
    da = (a2 - a1) / (n + 1);
    a1 += da;
    for (int i = 0; i < n; i++) {
      out.push_back({x + std::cos(a1) * width_, y + std::sin(a1) * width_});
      a1 += da;
    }
  } else {
    if (a1 < a2) a2 -= 2 * kPi;
    int n = ArcCount((a1 - a2) / da);
    da = (a1 - a2) / (n + 1);
    a1 -= da;
    for (int i = 0; i < n; i++) {
      out.push_back({x + std::cos(a1) * width_, y + std::sin(a1) * width_});
      a1 -= da;
    }
  }
  out.push_back({x + dx2, y + dy2});
}

void MathStroke::CalcMiter(std::vector<PointD>& out, const VertexDist& v0, const VertexDist& v1,
                           const VertexDist& v2, double dx1, double dy1, double dx2, double dy2, LineJoin lj,
                           double mlimit, double dbevel) const {
  double xi = v1.X, yi = v1.Y;
  double di = 1;
  double lim = widthAbs_ * mlimit;
  bool limitExceeded = true;
  bool intersectionFailed = true;
  if (CalcIntersection(v0.X + dx1, v0.Y - dy1, v1.X + dx1, v1.Y - dy1, v1.X + dx2, v1.Y - dy2, v2.X + dx2,
                       v2.Y - dy2, &xi, &yi)) {
    di = Distance(v1.X, v1.Y, xi, yi);
    // At a right angle with half width 1 the tip is 1.41 from the corner, so a limit of 4 accepts
    // it.
    if (di <= lim) {
      out.push_back({xi, yi});
      limitExceeded = false;
    }
    intersectionFailed = false;
  } else {
    // Parallel offset lines: when the path goes straight on, the offset
    // point itself is the corner.
    double x2 = v1.X + dx1, y2 = v1.Y - dy1;
    // The same side of both edges means straight on. When the path doubles back the sides differ,
    // the limit counts as exceeded and the join style decides.
    if ((CrossProduct(v0.X, v0.Y, v1.X, v1.Y, x2, y2) < 0.0) ==
        (CrossProduct(v1.X, v1.Y, v2.X, v2.Y, x2, y2) < 0.0)) {
      out.push_back({v1.X + dx1, v1.Y - dy1});
      limitExceeded = false;
    }
  }
  if (!limitExceeded) return;
  switch (lj) {
    case MiterJoinRevert:
      out.push_back({v1.X + dx1, v1.Y - dy1});
      out.push_back({v1.X + dx2, v1.Y - dy2});
      break;
    case MiterJoinRound:
      CalcArc(out, v1.X, v1.Y, dx1, -dy1, dx2, -dy2);
      break;
    default:
      if (intersectionFailed) {
        // The path turns back on itself here, so both offset points are moved past the corner by
        // lim, which gives a square end.
        double m = mlimit * widthSign_;
        out.push_back({v1.X + dx1 + dy1 * m, v1.Y - dy1 + dx1 * m});
        out.push_back({v1.X + dx2 - dy2 * m, v1.Y - dy2 - dx2 * m});
      } else {
        double x1 = v1.X + dx1, y1 = v1.Y - dy1;
        double x2 = v1.X + dx2, y2 = v1.Y - dy2;
        // Cuts the tip off at distance lim by going from the bevel ends towards it. With lim 2.6,
        // dbevel 0.2 and di 5, k is 2.4 / 4.8 = 0.5.
        double k = (lim - dbevel) / (di - dbevel);
        out.push_back({x1 + (xi - x1) * k, y1 + (yi - y1) * k});
        out.push_back({x2 + (xi - x2) * k, y2 + (yi - y2) * k});
      }
      break;
  }
}

// v0 is the end being capped and v1 its neighbour, so the cap at the far end passes them in
// reverse order. len is a divisor and must not be zero.
void MathStroke::CalcCap(std::vector<PointD>& out, const VertexDist& v0, const VertexDist& v1,
                         double len) const {
  out.clear();
  double dx1 = (v1.Y - v0.Y) / len;
  double dy1 = (v1.X - v0.X) / len;
  dx1 *= width_;
  dy1 *= width_;
  if (lineCap_ != RoundCap) {
    double dx2 = 0, dy2 = 0;
    if (lineCap_ == SquareCap) {
      // Moves both corners half a width away from v1: for v0 = (0, 0), v1 = (10, 0) and half width
      // 1 they are (-1, 1) and (-1, -1).
      dx2 = dy1 * widthSign_;
      dy2 = dx1 * widthSign_;
    }
    out.push_back({v0.X - dx1 - dx2, v0.Y + dy1 - dy2});
    out.push_back({v0.X + dx1 - dx2, v0.Y - dy1 - dy2});
    return;
  }
  double da = ArcStep();
  int n = ArcCount(kPi / da);
  // With a step of 0.95, n is 3 and the half circle is split into four arcs of 45 degrees.
  da = kPi / (n + 1);
  out.push_back({v0.X - dx1, v0.Y + dy1});
  if (widthSign_ > 0) {
    double a1 = std::atan2(dy1, -dx1);
    a1 += da;
    for (int i = 0; i < n; i++) {
      out.push_back({v0.X + std::cos(a1) * width_, v0.Y + std::sin(a1) * width_});
      a1 += da;
    }
  } else {
    double a1 = std::atan2(-dy1, dx1);
    a1 -= da;
    for (int i = 0; i < n; i++) {
      out.push_back({v0.X + std::cos(a1) * width_, v0.Y + std::sin(a1) * width_});
      a1 -= da;
    }
  }
  out.push_back({v0.X + dx1, v0.Y - dy1});
}

void MathStroke::CalcJoin(std::vector<PointD>& out, const VertexDist& v0, const VertexDist& v1,
                          const VertexDist& v2, double len1, double len2) const {
  out.clear();
  double dx1 = width_ * (v1.Y - v0.Y) / len1;
  double dy1 = width_ * (v1.X - v0.X) / len1;
  double dx2 = width_ * (v2.Y - v1.Y) / len2;
  double dy2 = width_ * (v2.X - v1.X) / len2;
  double cp = CrossProduct(v0.X, v0.Y, v1.X, v1.Y, v2.X, v2.Y);
  // The turn goes towards the offset side when cp and the width agree in sign. A cp of 0, straight
  // on or back, is handled as an outer corner.
  if (cp != 0 && (cp > 0) == (width_ > 0)) {
    // Inner side of the corner.
    double limit = std::min(len1, len2) / widthAbs_;
    // The inner intersection may lie as far off as the shorter edge is long: lengths 10 and 3 with
    // half width 2 give 1.5, which CalcMiter multiplies back to 3.
    if (limit < innerMiterLimit_) limit = innerMiterLimit_;
    switch (innerJoin_) {
      case InnerBevel:
        out.push_back({v1.X + dx1, v1.Y - dy1});
        out.push_back({v1.X + dx2, v1.Y - dy2});
        break;
      case InnerMiter:
        CalcMiter(out, v0, v1, v2, dx1, dy1, dx2, dy2, MiterJoinRevert, limit, 0);
        break;
      case InnerJag:
      case InnerRound: {
        double q = (dx1 - dx2) * (dx1 - dx2) + (dy1 - dy2) * (dy1 - dy2);
        // Only when the gap between the two offset points is shorter than both edges is the miter
        // used; otherwise the outline passes through the corner v1 itself.
        if (q < len1 * len1 && q < len2 * len2) {
          CalcMiter(out, v0, v1, v2, dx1, dy1, dx2, dy2, MiterJoinRevert, limit, 0);
        } else if (innerJoin_ == InnerJag) {
          out.push_back({v1.X + dx1, v1.Y - dy1});
          out.push_back({v1.X, v1.Y});
          out.push_back({v1.X + dx2, v1.Y - dy2});
        } else {
          out.push_back({v1.X + dx1, v1.Y - dy1});
          out.push_back({v1.X, v1.Y});
          CalcArc(out, v1.X, v1.Y, dx2, -dy2, dx1, -dy1);
          out.push_back({v1.X, v1.Y});
          out.push_back({v1.X + dx2, v1.Y - dy2});
        }
        break;
      }
    }
    return;
  }
  // Outer side of the corner.
  double bx = (dx1 + dx2) / 2;
  double by = (dy1 + dy2) / 2;
  // Distance from the corner to the middle of the bevel: the full half width on a straight path,
  // 0.71 of it at a right angle, 0 on a reversal.
  double dbevel = std::sqrt(bx * bx + by * by);
  if (lineJoin_ == RoundJoin || lineJoin_ == BevelJoin) {
    // So flat a corner that an arc or bevel would be indistinguishable from
    // the intersection point.
    if (approxScale_ * (widthAbs_ - dbevel) < widthEps_) {
      double xi, yi;
      if (CalcIntersection(v0.X + dx1, v0.Y - dy1, v1.X + dx1, v1.Y - dy1, v1.X + dx2, v1.Y - dy2, v2.X + dx2,
                           v2.Y - dy2, &xi, &yi)) {
        out.push_back({xi, yi});
      } else {
        out.push_back({v1.X + dx1, v1.Y - dy1});
      }
      return;
    }
  }
  switch (lineJoin_) {
    case MiterJoin:
    case MiterJoinRevert:
    case MiterJoinRound:
      CalcMiter(out, v0, v1, v2, dx1, dy1, dx2, dy2, lineJoin_, miterLimit_, dbevel);
      break;
    case RoundJoin:
      CalcArc(out, v1.X, v1.Y, dx1, -dy1, dx2, -dy2);
      break;
    default:
      out.push_back({v1.X + dx1, v1.Y - dy1});
      out.push_back({v1.X + dx2, v1.Y - dy2});
      break;
  }
}

VCGenStroke::VCGenStroke() { out_.reserve(64); }

void VCGenStroke::RemoveAll() {
  src_.RemoveAll();
  closed_ = false;
  status_ = Initial;
}

// Holds one contour: a move after earlier vertices modifies the last one instead of starting
// another, so RemoveAll belongs between contours.
void VCGenStroke::AddVertex(double x, double y, unsigned cmd) {
  status_ = Initial;
  if (path::IsMoveTo(cmd)) {
    if (src_.Size() > 0) {
      src_.ModifyLast({x, y, 0});
    } else {
      src_.Add({x, y, 0});
    }
  } else if (path::IsVertex(cmd)) {
    src_.Add({x, y, 0});
  } else {
    closed_ = path::IsClose(cmd);
  }
}

// The sequence is closed only after new input; a repeated rewind just restarts the output.
void VCGenStroke::Rewind(unsigned) {
  if (status_ == Initial) {
    src_.Close(closed_);
    // Shortening is never asked for (shorten_ stays 0).
    if (src_.Size() < 3) closed_ = false;
  }
  status_ = Ready;
  srcVertex_ = 0;
  outVertex_ = 0;
}

// Wraps around on a closed path; on an open one the first vertex is its own predecessor.
const VertexDist& VCGenStroke::Prev(unsigned i) const {
  unsigned n = src_.Size();
  if (i > 0) return src_[i - 1];
  return (closed_ && n > 1) ? src_[n - 1] : src_[0];
}

const VertexDist& VCGenStroke::Next(unsigned i) const {
  unsigned n = src_.Size();
  if (i + 1 < n) return src_[i + 1];
  return (closed_ && n > 1) ? src_[0] : src_[n - 1];
}

// An open path A, B, C runs cap A, join B, cap C, join B backwards, then EndPoly2. A closed path
// joins its vertices forwards, ends that ring, and joins them backwards as a second ring. The
// steps that fill out_ set prevStatus_ to the state that follows once OutVertices has returned the
// points.
unsigned VCGenStroke::Vertex(double* x, double* y) {
  unsigned cmd = path::CmdLineTo;
  for (;;) {
    switch (status_) {
      case Initial:
        Rewind(0);
        [[fallthrough]];
      case Ready:
        if (src_.Size() < 2u + (closed_ ? 1u : 0u)) {
          *x = *y = 0;
          return path::CmdStop;
        }
        status_ = closed_ ? Outline1 : Cap1;
        // Lasts through the state changes until the first point is returned; the next call starts
        // from CmdLineTo again.
        cmd = path::CmdMoveTo;
        srcVertex_ = 0;
        outVertex_ = 0;
        break;
      case Cap1:
        stroker_.CalcCap(out_, src_[0], src_[1], src_[0].Dist);
        srcVertex_ = 1;
        prevStatus_ = Outline1;
        status_ = OutVertices;
        outVertex_ = 0;
        break;
      case Cap2: {
        unsigned n = src_.Size();
        stroker_.CalcCap(out_, src_[n - 1], src_[n - 2], src_[n - 2].Dist);
        prevStatus_ = Outline2;
        status_ = OutVertices;
        outVertex_ = 0;
        break;
      }
      case Outline1:
        if (closed_) {
          if (srcVertex_ >= src_.Size()) {
            prevStatus_ = CloseFirst;
            status_ = EndPoly1;
            break;
          }
        } else if (srcVertex_ >= src_.Size() - 1) {
          status_ = Cap2;
          break;
        }
        stroker_.CalcJoin(out_, Prev(srcVertex_), src_[srcVertex_], Next(srcVertex_), Prev(srcVertex_).Dist,
                          src_[srcVertex_].Dist);
        ++srcVertex_;
        prevStatus_ = Outline1;
        status_ = OutVertices;
        outVertex_ = 0;
        break;
      case CloseFirst:
        status_ = Outline2;
        cmd = path::CmdMoveTo;
        [[fallthrough]];
      case Outline2:
        if (srcVertex_ <= (closed_ ? 0u : 1u)) {
          status_ = EndPoly2;
          prevStatus_ = Stop;
          break;
        }
        --srcVertex_;
        // Neighbours and lengths are swapped, so walking backwards puts the offset on the other
        // side of the path.
        stroker_.CalcJoin(out_, Next(srcVertex_), src_[srcVertex_], Prev(srcVertex_), src_[srcVertex_].Dist,
                          Prev(srcVertex_).Dist);
        prevStatus_ = Outline2;
        status_ = OutVertices;
        outVertex_ = 0;
        break;
      case OutVertices:
        if (outVertex_ >= out_.size()) {
          status_ = prevStatus_;
        } else {
          *x = out_[outVertex_].X;
          *y = out_[outVertex_].Y;
          ++outVertex_;
          return cmd;
        }
        break;
      case EndPoly1:
        status_ = prevStatus_;
        *x = *y = 0;
        return path::CmdEndPoly | path::FlagClose | path::FlagCCW;
      case EndPoly2:
        status_ = prevStatus_;
        *x = *y = 0;
        return path::CmdEndPoly | path::FlagClose | path::FlagCW;
      case Stop:
        *x = *y = 0;
        return path::CmdStop;
    }
  }
}

}  // namespace raskade::vcgen
