/*
 * Builds the shared 128-bit kernels with SSE4.1 and SSSE3 enabled and publishes them as the
 * "sse41" table.
 */
#include <emmintrin.h>
#include <smmintrin.h>

#include <cstring>

#include "raskade/internal/simd/kernels.h"

#pragma GCC push_options
#pragma GCC target("sse4.1,ssse3")
#define RASKADE_SSE41 1
#include "raskade/internal/simd/x86_128.inl"
#pragma GCC pop_options

namespace raskade::simd {
const Kernels kSSE41Kernels = {"sse41", Fill, SolidHspan, Hline, ColorHspan, PlainSolidHspan};
}
