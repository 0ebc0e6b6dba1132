// A cascade of second-order sections laid out for the block kernels: one
// vector lane per section, followed by what comes after section 0 in a
// Butterworth filter (an optional first-order section, the output guard and
// the flush of tiny results).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace fenwave::biquad {

inline constexpr int kMaxCascadeSections = 32;

struct alignas(64) Cascade {
  // Lane i holds section i; the signal enters at lane sections - 1 and
  // leaves at lane 0. Lanes past `sections` are the kernels' own padding.
  alignas(64) double b0[kMaxCascadeSections];
  alignas(64) double b1[kMaxCascadeSections];
  alignas(64) double b2[kMaxCascadeSections];
  alignas(64) double a1[kMaxCascadeSections];
  alignas(64) double a2[kMaxCascadeSections];
  alignas(64) double d0[kMaxCascadeSections];
  alignas(64) double d1[kMaxCascadeSections];
  std::ptrdiff_t sections = 0;
  double gain = 1;  // applied to each input sample
  // The first-order section after lane 0, when the order is odd.
  bool odd = false;
  double fb0 = 0, fb1 = 0, fa1 = 0, fd0 = 0;
};

// New coefficients inside a wavefront's run, each from a sample on: every
// section takes `design`'s coefficients (lanes 0 .. sections - 1, padding
// lanes zero) for that sample and the ones after it, so the bits are those
// of the per-sample path redesigned between two samples. Strictly
// ascending; a switch may follow the one before closer than that one takes
// to reach every section.
struct Switch {
  std::ptrdiff_t frame;
  const Cascade* design;
};
struct Switches {
  const Switch* list = nullptr;
  std::ptrdiff_t count = 0;
};

// Beyond this the cascade is taken to be unstable or overflowing: the filter
// clears its state and outputs 0 for that sample.
inline constexpr double kOutputLimit = 10000;
// Results smaller than this in magnitude leave the single-precision wrapper
// as 0.
inline constexpr double kFlushBelow = 1e-30;

// Whether |y| lies in [kFlushBelow, kOutputLimit], the common case, as one
// unsigned compare of its bits (non-negative doubles order as their bit
// patterns, NaN above every one of them): the block loops keep the
// processor's floating-point units for the filters.
[[gnu::always_inline]] inline bool Ordinary(double y) {
  constexpr std::uint64_t kLow = std::bit_cast<std::uint64_t>(kFlushBelow);
  constexpr std::uint64_t kHigh = std::bit_cast<std::uint64_t>(kOutputLimit);
  return (std::bit_cast<std::uint64_t>(y) & ~(std::uint64_t{1} << 63)) - kLow <= kHigh - kLow;
}

// Filters in[0 .. n) into out (which may be in) through a cascade with at
// least one second-order section, with the same bits as the per-sample path.
// Returns n, or the index g of the first sample on which the output guard
// fired: out[g] is then 0, later samples are not written and the state in
// `c` is meaningless (the caller clears it and goes on from g + 1).
using CascadeFunc = std::ptrdiff_t (*)(Cascade& c, const float* in, float* out, std::ptrdiff_t n);

}  // namespace fenwave::biquad
