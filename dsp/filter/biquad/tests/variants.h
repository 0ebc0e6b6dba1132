// Runs a test once for every cascade kernel in the registry, with that
// kernel made the active one. A kernel this processor cannot run is reported
// as skipped, with the reason, rather than passing unseen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/filter/biquad/internal/arch/registry/registry.h"

namespace fenwave::biquad::testing {

inline std::vector<std::string> CascadeKernelNames() {
  std::vector<std::string> names;
  for (const registry::OpEntry& e : registry::Global().Entries())
    if (e.Cascade != nullptr) names.push_back(e.Name);
  return names;
}

class KernelVariant : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!registry::UseForTesting(GetParam()))
      GTEST_SKIP() << "this processor cannot run the " << GetParam() << " kernel";
    ASSERT_EQ(registry::Active().Name, GetParam());
  }
  void TearDown() override { registry::UseForTesting(""); }
};

inline std::string VariantName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace fenwave::biquad::testing

// Instantiates the KernelVariant-derived suite `suite` for every kernel.
#define FENWAVE_FOR_EVERY_KERNEL(suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite,                                                        \
                           ::testing::ValuesIn(::fenwave::biquad::testing::CascadeKernelNames()), \
                           ::fenwave::biquad::testing::VariantName)
