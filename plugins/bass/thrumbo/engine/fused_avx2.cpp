// The engine's block renderer on the library's avx2 kernel: four detector sections per 256-bit vector.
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
#pragma GCC target("avx2")
#define FENWAVE_ARCH avx2
#define FENWAVE_WIDTH 4
#include "dsp/filter/biquad/internal/arch/wavefront.inl"
#include "dsp/filter/design/pass/lanes.inl"
#include "plugins/bass/thrumbo/engine/fused.inl"
#pragma GCC pop_options
