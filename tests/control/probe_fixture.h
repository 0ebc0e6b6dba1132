// One initialized instance of the control-probe test bundle, for the tests
// that watch the framework's controller paths from outside.
#pragma once

#include <optional>

#include "tests/support/bundle/bundle_fixture.h"

namespace control {

class ProbeInstanceTest : public testsupport::BundleTest {
 protected:
  ProbeInstanceTest() : BundleTest(PROBE_MODULE) {}
  void SetUp() override {
    BundleTest::SetUp();
    if (HasFatalFailure()) return;
    inst_.emplace(NewInstance());
  }

  std::optional<vst3host::Instance> inst_;
};

}  // namespace control
