/*
 * Builds the shared 128-bit kernels for SSE2 and publishes them as the "sse2" table.
 */
#include <emmintrin.h>

#include <cstring>

#include "raskade/internal/simd/kernels.h"

#pragma GCC push_options
#pragma GCC target("sse2")
#include "raskade/internal/simd/x86_128.inl"
#pragma GCC pop_options

namespace raskade::simd {
const Kernels kSSE2Kernels = {"sse2", Fill, SolidHspan, Hline, ColorHspan, PlainSolidHspan};
}
