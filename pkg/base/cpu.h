// What the processor and the operating system let this process run: the one
// feature query that every choice of vector code goes through.
#pragma once

namespace norvan::cpu {

// Instruction-set extensions usable right now: the processor has them and
// the operating system saves their registers (AVX and AVX-512 state is
// checked with XGETBV, not only the CPUID bits).
struct Features {
  bool SSE2 = false, SSE3 = false, SSSE3 = false, SSE41 = false, SSE42 = false;
  bool AVX = false, AVX2 = false, FMA = false;
  bool AVX512F = false, AVX512VL = false;
};

// Detected once, on first call; later calls return the same record without
// a guard, so the audio thread may call it.
const Features& Detected();

}  // namespace norvan::cpu
