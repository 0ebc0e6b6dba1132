// The stroke converter: a vertex source whose contours come out stroked.
#pragma once

#include "raskade/internal/basics/basics.h"
#include "raskade/internal/vcgen/stroke.h"

namespace raskade::vcgen {

// Pulls contours from a source, hands each one to the stroke generator and
// streams the generated outline.
template <class Source>
class ConvStroke {
 public:
  // Keeps only the address of src, so the source must outlive the converter.
  explicit ConvStroke(Source& src) : src_(&src) {}

  VCGenStroke& Generator() { return gen_; }
  const VCGenStroke& Generator() const { return gen_; }
  void SetWidth(double w) { gen_.SetWidth(w); }
  double Width() const { return gen_.Width(); }
  void SetLineCap(LineCap c) { gen_.SetLineCap(c); }
  void SetLineJoin(LineJoin j) { gen_.SetLineJoin(j); }
  void SetApproximationScale(double s) { gen_.SetApproximationScale(s); }

  // The generator needs no reset here, because kInitial leads to kAccumulate, which empties it
  // before use.
  void Rewind(unsigned pathID) {
    src_->Rewind(pathID);
    status_ = kInitial;
  }

  unsigned Vertex(double* x, double* y) {
    for (;;) {
      switch (status_) {
        case kInitial:
          // The first vertex is read ahead and becomes the start point of the first contour.
          lastCmd_ = src_->Vertex(&startX_, &startY_);
          status_ = kAccumulate;
          [[fallthrough]];
        case kAccumulate: {
          // Set when the source ran out during the previous contour, so the stream ends only after
          // that contour's outline was delivered.
          if (path::IsStop(lastCmd_)) return path::CmdStop;
          gen_.RemoveAll();
          gen_.AddVertex(startX_, startY_, path::CmdMoveTo);
          for (;;) {
            unsigned cmd = src_->Vertex(x, y);
            if (path::IsVertex(cmd)) {
              lastCmd_ = cmd;
              // This move-to already belongs to the next contour. Its point waits in startX_ and
              // startY_ while the current outline is streamed, then opens the next accumulation.
              if (path::IsMoveTo(cmd)) {
                startX_ = *x;
                startY_ = *y;
                break;
              }
              gen_.AddVertex(*x, *y, cmd);
            } else {
              if (path::IsStop(cmd)) {
                lastCmd_ = path::CmdStop;
                break;
              }
              // The end command goes to the generator too. lastCmd_ and the start point stay as
              // they are, so the next accumulation begins from the same start point.
              if (path::IsEndPoly(cmd)) {
                gen_.AddVertex(*x, *y, cmd);
                break;
              }
            }
          }
          gen_.Rewind(0);
          status_ = kGenerate;
        }
          [[fallthrough]];
        case kGenerate: {
          unsigned cmd = gen_.Vertex(x, y);
          // The generator's stop ends one outline, not the stream: the loop goes back for the next
          // contour.
          if (path::IsStop(cmd)) {
            status_ = kAccumulate;
            break;
          }
          return cmd;
        }
      }
    }
  }

 private:
  enum { kInitial = 0, kAccumulate = 1, kGenerate = 2 };
  Source* src_;
  VCGenStroke gen_;
  int status_ = kInitial;
  unsigned lastCmd_ = path::CmdStop;
  double startX_ = 0, startY_ = 0;
};

}  // namespace raskade::vcgen
