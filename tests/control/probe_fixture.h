// One initialized instance of the control-probe test bundle, for the tests
// that watch the framework's controller paths from outside.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "tools/vst3-host/module.h"

namespace control {

class ProbeInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = vst3host::Module::Load(PROBE_MODULE);
    ASSERT_TRUE(m) << m.error().Text();
    module_ = *m;
    factory_.emplace(module_->GetFactory().value());
    auto inst = factory_->CreateInstance(factory_->GetClassInfo(0).value().cid);
    ASSERT_TRUE(inst) << inst.error().Text();
    inst_.emplace(std::move(*inst));
    ASSERT_TRUE(inst_->Initialize());
  }

  std::shared_ptr<vst3host::Module> module_;
  std::optional<vst3host::Factory> factory_;
  std::optional<vst3host::Instance> inst_;
};

}  // namespace control
