// The vertex arrays behind paths and strokes: a path's vertices with their
// commands, and a contour's points with the distance to the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raskade/internal/basics/basics.h"

namespace raskade::path {

struct VertexD {
  double X = 0, Y = 0;
  uint8_t Cmd = CmdStop;
};

class VertexStlStorage {
 public:
  void AddVertex(unsigned cmd, double x, double y) { v_.push_back({x, y, uint8_t(cmd)}); }
  // Keeps the capacity so that the next shape of similar size does not allocate.
  void RemoveAll() { v_.clear(); }
  void FreeAll() {
    v_.clear();
    v_.shrink_to_fit();
  }
  unsigned TotalVertices() const { return unsigned(v_.size()); }
  unsigned Vertex(unsigned i, double* x, double* y) const {
    if (i >= v_.size()) {
      *x = *y = 0;
      return CmdStop;
    }
    *x = v_[i].X;
    *y = v_[i].Y;
    return v_[i].Cmd;
  }
  unsigned Command(unsigned i) const { return i < v_.size() ? v_[i].Cmd : unsigned(CmdStop); }
  unsigned LastCommand() const { return v_.empty() ? unsigned(CmdStop) : v_.back().Cmd; }
  unsigned LastVertex(double* x, double* y) const {
    if (v_.empty()) {
      *x = *y = 0;
      return CmdStop;
    }
    return Vertex(unsigned(v_.size() - 1), x, y);
  }
  unsigned PrevVertex(double* x, double* y) const {
    if (v_.size() < 2) {
      *x = *y = 0;
      return CmdStop;
    }
    return Vertex(unsigned(v_.size() - 2), x, y);
  }
  double LastX() const { return v_.empty() ? 0 : v_.back().X; }
  double LastY() const { return v_.empty() ? 0 : v_.back().Y; }
  void ModifyVertex(unsigned i, double x, double y) {
    if (i < v_.size()) v_[i].X = x, v_[i].Y = y;
  }
  void ModifyCommand(unsigned i, unsigned cmd) {
    if (i < v_.size()) v_[i].Cmd = uint8_t(cmd);
  }
  void ModifyVertexAndCommand(unsigned i, unsigned cmd, double x, double y) {
    if (i < v_.size()) v_[i] = {x, y, uint8_t(cmd)};
  }
  void SwapVertices(unsigned i, unsigned j) {
    if (i < v_.size() && j < v_.size()) std::swap(v_[i], v_[j]);
  }
  size_t Capacity() const { return v_.capacity(); }

 private:
  std::vector<VertexD> v_;
};

}  // namespace raskade::path

namespace raskade::vcgen {

struct VertexDist {
  double X = 0, Y = 0, Dist = 0;
};

// Contour points that never holds two consecutive points closer than 1e-14;
// each point carries the distance to the next one. Add and Close are defined
// with the stroke generator (vcgen/stroke.cpp), which measures distances the
// same way.
class VertexDistSequence {
 public:
  static constexpr double kEpsilon = 1e-14;

  void Add(const VertexDist& v);
  void ModifyLast(const VertexDist& v) {
    RemoveLast();
    Add(v);
  }
  void Close(bool closed);
  void RemoveLast() {
    if (!v_.empty()) v_.pop_back();
  }
  void RemoveAll() { v_.clear(); }
  unsigned Size() const { return unsigned(v_.size()); }
  VertexDist& operator[](unsigned i) { return v_[i]; }
  const VertexDist& operator[](unsigned i) const { return v_[i]; }
  size_t Capacity() const { return v_.capacity(); }

 private:
  std::vector<VertexDist> v_;
};

}  // namespace raskade::vcgen
