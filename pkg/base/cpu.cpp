#include "pkg/base/cpu.h"

#include <cpuid.h>

#include <cstdint>

namespace norvan::cpu {

namespace {

std::uint64_t ReadXCR0() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

Features Detect() {
  Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.SSE2 = (d & bit_SSE2) != 0;
  f.SSE3 = (c & bit_SSE3) != 0;
  f.SSSE3 = (c & bit_SSSE3) != 0;
  f.SSE41 = (c & bit_SSE4_1) != 0;
  f.SSE42 = (c & bit_SSE4_2) != 0;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avxCpu = (c & bit_AVX) != 0;
  const bool fmaCpu = (c & bit_FMA) != 0;
  // The wide registers are only usable when the OS saves them on a switch:
  // XMM and YMM state (bits 1, 2), and for AVX-512 also the opmask and the
  // upper ZMM halves (bits 5 to 7).
  const std::uint64_t xcr0 = osxsave ? ReadXCR0() : 0;
  const bool ymmSaved = (xcr0 & 0x6) == 0x6;
  const bool zmmSaved = (xcr0 & 0xe6) == 0xe6;
  f.AVX = avxCpu && ymmSaved;
  f.FMA = f.AVX && fmaCpu;
  unsigned max = __get_cpuid_max(0, nullptr);
  if (max >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    f.AVX2 = f.AVX && (b & bit_AVX2) != 0;
    f.AVX512F = f.AVX2 && zmmSaved && (b & bit_AVX512F) != 0;
    f.AVX512VL = f.AVX512F && (b & bit_AVX512VL) != 0;
  }
  return f;
}

// Filled during start-up, before any audio thread exists; the function-local
// fallback covers a caller from another library's static initialisation.
const Features& Once() {
  static const Features f = Detect();
  return f;
}
[[maybe_unused]] const Features& atStartup = Once();

}  // namespace

const Features& Detected() { return Once(); }

}  // namespace norvan::cpu
