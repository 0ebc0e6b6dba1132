// Butterworth low-pass and high-pass filters of order 0 to 64, designed by
// the bilinear transform with pre-warping and run in double precision as a
// cascade of second-order sections plus at most one first-order section.
#pragma once

#include <array>
#include <cstddef>

#include "dsp/filter/biquad/biquad.h"
#include "dsp/filter/biquad/cascade.h"
#include "dsp/filter/design/pass/tangent.h"

namespace fenwave::pass {

inline constexpr int MaxOrder = 64;
inline constexpr int MaxSections = MaxOrder / 2;
inline constexpr double kPi = 3.141592653589793;

// Lives by value inside its owner and never touches the heap. A
// default-constructed filter has order 0 and gain 0: it outputs silence until
// the first Configure.
class ButterworthCut {
 public:
  // Designs the cascade; cutoff and sampleRate in hertz. Keeps the running
  // state when only the cutoff changes and clears it when the order changes.
  // Designs that cannot be built become a bypass (gain 1) or silence (gain 0).
  void Configure(int order, bool highpass, double cutoff, double sampleRate);
  // The same design from `prewarped` = Prewarp(cutoff, sampleRate), for an
  // owner that designs several filters at one cutoff or keeps the value
  // while only the order changes.
  void Configure(int order, bool highpass, double cutoff, double sampleRate, double prewarped);
  // tan(cutoff × π / sampleRate), the pre-warped cutoff every design uses;
  // inline, so that an owner designing several cutoffs overlaps them.
  static double Prewarp(double cutoff, double sampleRate) { return Tangent(cutoff * kPi / sampleRate); }

  double ProcessSample64(double x);
  // Single-precision wrapper; results below 1e-30 in magnitude become 0.
  float ProcessSample(float x);
  // Filters n samples: the same bits as n calls of ProcessSample. `out` may
  // be `in`.
  void ProcessBlock(const float* in, float* out, std::size_t n);

  // The design and state in the block kernels' layout, and the state back
  // from it after a run: for an owner that runs the cascade inside its own
  // block loop.
  void ToCascade(biquad::Cascade& c) const;
  // The coefficients alone, into lanes that already hold this order's
  // layout and state.
  void DesignToCascade(biquad::Cascade& c) const;
  // The other way: the coefficients of lanes that DesignToCascade filled
  // at this order (or that a design ahead filled), the state left.
  void DesignFromCascade(const biquad::Cascade& c);
  void FromCascade(const biquad::Cascade& c);

  // Clears the state of every section; the design stays.
  void Reset();

  int Order() const { return order_; }
  double Gain() const { return gain_; }
  const biquad::Section& Pair(int i) const { return pairs_[static_cast<std::size_t>(i)]; }
  const std::array<biquad::Section, MaxSections>& Pairs() const { return pairs_; }
  // sin((2i + 1) pi / 2N) of the second-order sections at order N, for
  // i up to MaxSections (the ones past the order's sections are stale):
  // current while a design of order N above 0 is in force. The design ahead
  // of the samples (lanes.inl) takes them from here.
  const double* Sines() const { return sines_.data(); }

 private:
  void design(int order, bool highpass, double cutoff, double sampleRate, const double* prewarped);
  template <class Put>
  void designAt(bool highpass, double k, Put&& put) const;
  void processShort(const float* in, float* out, std::ptrdiff_t n);

  std::array<biquad::Section, MaxSections> pairs_{};
  int order_ = 0;
  double gain_ = 0;
  // sin((2i + 1) pi / 2N) of the second-order sections for order sinesOrder_
  // (0: none yet).
  std::array<double, MaxSections> sines_{};
  int sinesOrder_ = 0;
};

}  // namespace fenwave::pass
