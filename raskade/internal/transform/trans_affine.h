// Affine user-to-pixel transform and the converter that applies it to a stream.
#pragma once

#include "raskade/internal/path/path.h"

namespace raskade::transform {

struct TransAffine {
  double SX = 1, SHY = 0, SHX = 0, SY = 1, TX = 0, TY = 0;

  void Reset() { *this = TransAffine{}; }
  void Transform(double* x, double* y) const {
    // The old x is kept because the second row still needs it after *x is overwritten.
    double tx = *x;
    *x = SX * tx + SHX * *y + TX;
    *y = SHY * tx + SY * *y + TY;
  }
};

// Keeps pointers to the source and the matrix, so both must outlive it, and a changed matrix
// applies from the next vertex on.
template <class Source>
class ConvTransform {
 public:
  ConvTransform(Source& src, const TransAffine& tr) : src_(&src), tr_(&tr) {}
  void Rewind(unsigned pathID) { src_->Rewind(pathID); }
  unsigned Vertex(double* x, double* y) {
    unsigned cmd = src_->Vertex(x, y);
    if (path::IsVertex(cmd)) tr_->Transform(x, y);
    return cmd;
  }

 private:
  Source* src_;
  const TransAffine* tr_;
};

}  // namespace raskade::transform
