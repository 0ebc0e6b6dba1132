// Path commands and flags, as every stage of the canvas passes them along
// with its vertices.
#pragma once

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

}  // namespace raskade::path
