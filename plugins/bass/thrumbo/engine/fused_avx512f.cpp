// The engine's block renderer on the library's avx512f kernel: eight detector sections per 512-bit vector.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "dsp/filter/biquad/cascade.h"
#include "dsp/filter/design/pass/butterworth.h"
#include "plugins/bass/thrumbo/engine/block.h"
#include "plugins/bass/thrumbo/engine/phase.h"
#include "plugins/bass/thrumbo/engine/sine.h"
#include "plugins/bass/thrumbo/engine/smoothing.h"

#pragma GCC push_options
#pragma GCC target("avx512f")
#define FENWAVE_ARCH avx512f
#define FENWAVE_WIDTH 8
#include "dsp/filter/biquad/internal/arch/wavefront.inl"
#include "dsp/filter/design/pass/lanes.inl"
#include "plugins/bass/thrumbo/engine/fused.inl"
#pragma GCC pop_options
