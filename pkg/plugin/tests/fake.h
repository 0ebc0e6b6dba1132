// A configurable processor and helpers for driving instances in-process
// through the real C objects and entry handlers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "include/vst3/audio_processor.h"
#include "include/vst3/component.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/view.h"
#include "bridge/bridge.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/plugin/entry.h"
#include "tests/support/host/stderr_capture.h"

namespace norvan::plugin::testing {

// Held by raw pointer from the plugin and each processor it makes, so the test must keep it alive
// longer than both. The counters are atomic, but the call list is a plain vector with no lock.
struct fakeStats {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> terminates{0};
  std::atomic<int> initialized{0};  // Initialize calls that completed
  std::vector<framework::HostCall> calls;  // observed host calls (UI thread only)
};

// Copied by value into the plugin and again into each processor, so the two countdowns run per
// processor. With initializeFaults = 1, two processors from one plugin each throw once.
struct fakeConfig {
  bool throwEverywhere = false;  // every hook and the observer throw
  bool observe = false;          // record host calls
  bool failInitialize = false;
  int initializeFaults = 0;      // Initialize throws this many times first
  int terminateFailures = 0;     // Terminate fails this many times first
  bool failSetProcessing = false;
};

class fakeProcessor : public framework::Processor,
                      public framework::TerminatingProcessor,
                      public framework::ProcessingStateProcessor,
                      public framework::HostCallObserver {
 public:
  // A null stats pointer is allowed and switches the counting and call recording off.
  fakeProcessor(fakeConfig cfg, fakeStats* stats) : cfg_(cfg), stats_(stats), buses_(bus::Stereo()) {
    registry_.Add({param::New(3, "Gain").Range(0, 1).Build()});
    if (stats_) stats_->created++;
  }
  ~fakeProcessor() override {
    if (stats_) stats_->destroyed++;
  }

  bus::Configuration* GetBuses() override {
    hook("GetBuses");
    return &buses_;
  }
  // Differs from the tail length of 9 below, so a caller that swaps the two gets a visibly wrong
  // number.
  int32_t GetLatencySamples() override {
    hook("GetLatencySamples");
    return 7;
  }
  param::Registry* GetParameters() override { return &registry_; }
  int32_t GetTailSamples() override {
    hook("GetTailSamples");
    return 9;
  }
  Result<> Initialize(double sampleRate, int32_t maxBlockSize) override {
    hook("Initialize");
    // The fault comes before the rate and block size are stored, so a throwing call leaves both
    // untouched, while a refused one has already stored them. With initializeFaults = 2, calls one
    // and two throw and call three goes on.
    if (cfg_.initializeFaults > 0) {
      cfg_.initializeFaults--;
      throw std::runtime_error("probe fault in Initialize");
    }
    lastRate = sampleRate;
    lastBlock = maxBlockSize;
    if (cfg_.failInitialize) return Fail("initialize refused");
    if (stats_) stats_->initialized++;
    return {};
  }
  void ProcessAudio(process::Context*) override { hook("ProcessAudio"); }
  Result<> SetActive(bool) override {
    hook("SetActive");
    return {};
  }
  Result<> Terminate() override {
    hook("Terminate");
    // Counted before the failure check, so refused calls count too: terminateFailures = 1 and two
    // calls give terminates = 2. Under throwEverywhere the hook throws first and nothing is
    // counted.
    if (stats_) stats_->terminates++;
    if (cfg_.terminateFailures > 0) {
      cfg_.terminateFailures--;
      return Fail("terminate refused");
    }
    return {};
  }
  Result<> SetProcessing(bool) override {
    hook("SetProcessing");
    if (cfg_.failSetProcessing) return Fail("processing refused");
    return {};
  }
  void ObserveHostCall(const framework::HostCall& call) override {
    hook("ObserveHostCall");
    if (cfg_.observe && stats_) stats_->calls.push_back(call);
  }

  double lastRate = 0;
  int32_t lastBlock = 0;

 private:
  // Called first by the methods that can fault, so a throw leaves their counters and stored values
  // as they were. The message carries the method name to show which call failed.
  void hook(const char* name) {
    if (cfg_.throwEverywhere) throw std::runtime_error(std::string("probe fault in ") + name);
  }
  fakeConfig cfg_;
  fakeStats* stats_;
  bus::Configuration buses_;
  param::Registry registry_;
};

class fakePlugin : public framework::Plugin {
 public:
  fakePlugin(fakeConfig cfg, fakeStats* stats) : cfg_(cfg), stats_(stats) {}
  // Each processor starts from a fresh copy of the settings, but they all report into the same
  // stats.
  std::unique_ptr<framework::Processor> CreateProcessor() override {
    return std::make_unique<fakeProcessor>(cfg_, stats_);
  }
  framework::Info GetInfo() const override { return {"dev.norvan.test.fake", "Fake", "1", "Norvan", "Fx"}; }

 private:
  fakeConfig cfg_;
  fakeStats* stats_;
};

// Registers the fake class (replacing the registry) and returns its class ID.
inline framework::ClassID registerFake(fakeConfig cfg, fakeStats* stats) {
  auto plugin = std::make_shared<fakePlugin>(cfg, stats);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return an ID.
  EXPECT_TRUE(framework::RegisterClasses({plugin}).has_value());
  return plugin->GetInfo().UID();
}

// A new C component object (count 1) and its instance id.
struct created {
  // The caller owns this one reference and has to release it. If creation fails it stays null and
  // the id stays 0.
  IComponent* component = nullptr;
  NorvanInstanceID id = 0;
};
inline created createFake(const framework::ClassID& cid) {
  created c;
  c.component = static_cast<IComponent*>(CreateInstance(reinterpret_cast<const char*>(cid.data())));
  if (c.component) c.id = bridgeComponentInstanceId(c.component);
  return c;
}

using testsupport::CountOf;
using testsupport::StderrCapture;

}  // namespace norvan::plugin::testing
