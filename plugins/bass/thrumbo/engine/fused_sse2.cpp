// The engine's block renderer on the library's sse2 kernel: two detector sections per 128-bit vector; SSE2 is the x86-64 baseline.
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

#define FENWAVE_ARCH sse2
#define FENWAVE_WIDTH 2
#include "dsp/filter/biquad/internal/arch/wavefront.inl"
#include "dsp/filter/design/pass/lanes.inl"
#include "plugins/bass/thrumbo/engine/fused.inl"
