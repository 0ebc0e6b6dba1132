// The process-wide registry and the built-in kernels. Global() lives in the
// same file as the start-up registration so that any user of the registry
// links the registration in with it.
#include "dsp/filter/biquad/internal/arch/amd64/avx2/avx2.h"
#include "dsp/filter/biquad/internal/arch/amd64/sse2/sse2.h"
#include "dsp/filter/biquad/internal/arch/generic/generic.h"
#include "dsp/filter/biquad/internal/arch/registry/registry.h"

namespace fenwave::biquad::registry {

OpRegistry& Global() {
  static OpRegistry global;
  return global;
}

namespace {

// Registration is unconditional: whether the processor can run a kernel is
// the choosing caller's business.
[[maybe_unused]] const bool registered = [] {
  Global().Register({"avx2", kLevelAVX2, 20, &avx2::ProcessBlock});
  Global().Register({"sse2", kLevelSSE2, 10, &sse2::ProcessBlock});
  Global().Register({"generic", kLevelGeneric, 0, &generic::ProcessBlock});
  return true;
}();

}  // namespace
}  // namespace fenwave::biquad::registry
