// The floating-point environment the plug-in computes in, whatever mode the
// host left the thread in: round to nearest, denormals neither flushed to
// zero nor read as zero (FTZ/DAZ off), every exception masked, x87 at its
// default. Results are bit-exact only under this mode, and the C library's
// number formatting rounds by it too.
#pragma once

#include <cstdint>

namespace norvan {

// 2^52: from here on every double is a whole number.
inline constexpr double kTwoTo52 = 4503599627370496.0;

class FloatEnvironment {
 public:
  // MXCSR: all exceptions masked, round to nearest, FTZ and DAZ clear.
  static constexpr uint32_t kMxcsr = 0x1F80;
  // x87 control word: all exceptions masked, 64-bit precision, round to nearest.
  static constexpr uint16_t kX87Control = 0x037F;

  // Saves the host's mode and installs ours; the destructor puts the host's
  // back, also when a fault unwinds through the scope.
  FloatEnvironment() noexcept {
    __asm__ volatile("stmxcsr %0" : "=m"(savedMxcsr_));
    __asm__ volatile("fnstcw %0" : "=m"(savedX87_));
    if (savedMxcsr_ != kMxcsr) load(kMxcsr);
    if (savedX87_ != kX87Control) loadX87(kX87Control);
  }
  ~FloatEnvironment() {
    // Loading is cheaper than reading MXCSR to compare; the host's sticky
    // exception flags come back as they were.
    load(savedMxcsr_);
    if (savedX87_ != kX87Control) loadX87(savedX87_);
  }
  FloatEnvironment(const FloatEnvironment&) = delete;
  FloatEnvironment& operator=(const FloatEnvironment&) = delete;

 private:
  static void load(uint32_t mxcsr) noexcept { __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr)); }
  static void loadX87(uint16_t control) noexcept { __asm__ volatile("fldcw %0" : : "m"(control)); }

  uint32_t savedMxcsr_ = 0;
  uint16_t savedX87_ = 0;
};

// Nearest integer, halves to even, independent of the floating-point
// environment: std::nearbyint and printf follow the current rounding mode,
// which a host may have changed. NaN and infinities pass through; values in
// (-0.5, 0) give +0.
inline double RoundHalfEven(double x) noexcept {
  if (!(x < kTwoTo52 && x > -kTwoTo52)) return x;  // already whole, or NaN
  const double t = static_cast<double>(static_cast<int64_t>(x));
  const double floor = x < t ? t - 1 : t;
  const double diff = x - floor;  // exact where it matters: near 0.5
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return static_cast<int64_t>(floor) % 2 == 0 ? floor : floor + 1;
}

}  // namespace norvan
