// A processor that does nothing: stereo buses, an empty parameter registry,
// no latency or tail, every step succeeding. Tests derive from it and
// override only the part they look at.
#pragma once

#include <cstdint>

#include "pkg/base/error.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/framework/process/context.h"

namespace testsupport {

class QuietProcessor : public norvan::framework::Processor {
 public:
  norvan::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  norvan::param::Registry* GetParameters() override { return &registry_; }
  int32_t GetTailSamples() override { return 0; }
  norvan::Result<> Initialize(double, int32_t) override { return {}; }
  void ProcessAudio(norvan::process::Context*) override {}
  norvan::Result<> SetActive(bool) override { return {}; }

 protected:
  norvan::bus::Configuration buses_ = norvan::bus::Stereo();
  norvan::param::Registry registry_;
};

}  // namespace testsupport
