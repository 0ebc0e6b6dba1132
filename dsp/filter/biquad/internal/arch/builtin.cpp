// The process-wide registry and the built-in kernels. Global() lives in the
// same file as the start-up registration so that any user of the registry
// links the registration in with it.
#include "dsp/filter/biquad/internal/arch/amd64/avx2/avx2.h"
#include "dsp/filter/biquad/internal/arch/amd64/avx512f/avx512f.h"
#include "dsp/filter/biquad/internal/arch/amd64/sse2/sse2.h"
#include "dsp/filter/biquad/internal/arch/generic/generic.h"
#include "dsp/filter/biquad/internal/arch/registry/registry.h"

namespace fenwave::biquad::registry {

namespace {

// Registration is unconditional: whether the processor can run a kernel is
// decided when one is chosen.
void RegisterBuiltins(OpRegistry& r) {
  r.Register({"avx512f", kLevelAVX512, 30, &avx512f::ProcessBlock, &avx512f::CascadeBlock});
  r.Register({"avx2", kLevelAVX2, 20, &avx2::ProcessBlock, &avx2::CascadeBlock});
  r.Register({"sse2", kLevelSSE2, 10, &sse2::ProcessBlock, &sse2::CascadeBlock});
  r.Register({"generic", kLevelGeneric, 0, &generic::ProcessBlock, &generic::CascadeBlock});
}

}  // namespace

// The built-ins are in the registry before anyone can see it, whichever
// library's start-up asks first.
OpRegistry& Global() {
  static OpRegistry global;
  static const bool registered = (RegisterBuiltins(global), true);
  (void)registered;
  return global;
}

}  // namespace fenwave::biquad::registry
