#include <gtest/gtest.h>

#include <vector>

#include "raskade/canvas.h"
#include "raskade/internal/simd/kernels.h"

namespace raskade {
namespace {

// Alone in its binary, so that installing the features precedes the first
// kernel use of the process.
TEST(KernelChoice, ForcedGenericIsUsedForDrawing) {
  simd::Features f = simd::DetectFeatures();
  f.ForceGeneric = true;
  simd::InstallFeaturesForTesting(f);
  Context ctx = NewContext(16, 16);
  ctx.SetColor({10, 20, 30, 255});
  std::vector<double> sq{2, 2, 14, 2, 14, 14, 2, 14};
  ctx.GetCanvas2D().Polygon(sq, 4);
  EXPECT_EQ(simd::Active().name, "generic");
  EXPECT_EQ(ctx.GetImage().Data()[(8 * 16 + 8) * 4], 10);
}

}  // namespace
}  // namespace raskade
