// A plug-in class known by its description only, for the registry and product
// tests: registration never asks it for a processor.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "pkg/framework/plugin/plugin.h"

namespace norvan::framework::testing {

class fakePlugin : public Plugin {
 public:
  explicit fakePlugin(std::string id, std::string name = "Fake") : info_{std::move(id), std::move(name), "1", "V", "Fx"} {}
  std::unique_ptr<Processor> CreateProcessor() override { return nullptr; }
  Info GetInfo() const override { return info_; }

 private:
  Info info_;
};

}  // namespace norvan::framework::testing
