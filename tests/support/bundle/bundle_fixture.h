// A built bundle loaded for each test through the host harness, the way a
// host loads it: the module, one factory reference and its class list.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/vst3-host/module.h"

namespace testsupport {

class BundleTest : public ::testing::Test {
 protected:
  explicit BundleTest(std::string path) : path_(std::move(path)) {}

  void SetUp() override {
    auto m = vst3host::Module::Load(path_);
    ASSERT_TRUE(m) << m.error().Text();
    module_ = *m;
    auto f = module_->GetFactory();
    ASSERT_TRUE(f) << f.error().Text();
    factory_.emplace(std::move(*f));
    auto classes = factory_->Classes();
    ASSERT_TRUE(classes) << classes.error().Text();
    ASSERT_FALSE(classes->empty());
    classes_ = std::move(*classes);
    cid_ = classes_[0].cid;
  }

  vst3host::Factory& factory() { return *factory_; }

  // A new instance of the class `cid` (the first class by default),
  // initialized unless asked otherwise.
  vst3host::Instance NewInstance(bool initialize = true) { return NewInstanceOf(cid_, initialize); }
  vst3host::Instance NewInstanceOf(const std::array<uint8_t, 16>& cid, bool initialize = true) {
    auto inst = factory_->CreateInstance(cid);
    EXPECT_TRUE(inst) << inst.error().Text();
    if (initialize) {
      auto ready = inst->Initialize();
      EXPECT_TRUE(ready) << ready.error().Text();
    }
    return std::move(*inst);
  }

  std::string path_;
  std::shared_ptr<vst3host::Module> module_;
  std::optional<vst3host::Factory> factory_;
  std::vector<vst3host::ClassInfo> classes_;
  std::array<uint8_t, 16> cid_{};
};

#ifdef THRUMBO_BUNDLE
// The built Thrumbo bundle.
class ThrumboBundleTest : public BundleTest {
 protected:
  ThrumboBundleTest() : BundleTest(THRUMBO_BUNDLE) {}
};
#endif

}  // namespace testsupport
