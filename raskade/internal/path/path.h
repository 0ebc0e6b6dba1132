// A path: vertices with move/line/end-of-polygon commands, read as a stream.
#pragma once

#include "raskade/internal/array/vertex_array.h"
#include "raskade/internal/basics/basics.h"

namespace raskade::path {

// The path as a vertex source: Rewind(k) starts reading at vertex k.
class PathBase {
 public:
  VertexStlStorage& Storage() { return vertices_; }
  const VertexStlStorage& Storage() const { return vertices_; }

  void MoveTo(double x, double y) { vertices_.AddVertex(CmdMoveTo, x, y); }
  void LineTo(double x, double y) { vertices_.AddVertex(CmdLineTo, x, y); }
  void EndPoly(unsigned flags) {
    if (IsVertex(vertices_.LastCommand())) vertices_.AddVertex(CmdEndPoly | flags, 0, 0);
  }
  void ClosePolygon() { EndPoly(FlagClose); }
  void RemoveAll() {
    vertices_.RemoveAll();
    iterator_ = 0;
  }
  unsigned TotalVertices() const { return vertices_.TotalVertices(); }
  unsigned LastCommand() const { return vertices_.LastCommand(); }

  void Rewind(unsigned pathID) { iterator_ = pathID; }
  unsigned Vertex(double* x, double* y) {
    if (iterator_ >= vertices_.TotalVertices()) {
      *x = *y = 0;
      return CmdStop;
    }
    return vertices_.Vertex(iterator_++, x, y);
  }

 private:
  VertexStlStorage vertices_;
  unsigned iterator_ = 0;
};

}  // namespace raskade::path
