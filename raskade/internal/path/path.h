// Vertex storage with move/line/end-of-polygon commands, read as a stream.
#pragma once

#include <cstdint>
#include <vector>

namespace raskade::path {

enum PathCommand : unsigned {
  CmdStop = 0,
  CmdMoveTo = 1,
  CmdLineTo = 2,
  CmdCurve3 = 3,
  CmdCurve4 = 4,
  CmdEndPoly = 8,
  CmdMask = 0x0F,
  FlagCCW = 0x10,
  FlagCW = 0x20,
  FlagClose = 0x40,
};

inline constexpr bool IsStop(unsigned c) { return c == CmdStop; }
inline constexpr bool IsMoveTo(unsigned c) { return c == CmdMoveTo; }
inline constexpr bool IsVertex(unsigned c) { return c >= CmdMoveTo && c < CmdEndPoly; }
inline constexpr bool IsEndPoly(unsigned c) { return (c & CmdMask) == CmdEndPoly; }
inline constexpr bool IsClose(unsigned c) { return (c & FlagClose) != 0; }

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
