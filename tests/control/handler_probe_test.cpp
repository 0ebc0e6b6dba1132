// The host's component handler as the built bundle uses it: latency changes
// reach restartComponent exactly once each, and a host that calls back into
// the plug-in from inside a handler call — even replacing the handler — is
// served, which it could not be if the handler's lock were held across the
// host call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/vst3-host/host_objects.h"
#include "tests/control/probe_fixture.h"
#include "tools/vst3-host/module.h"

namespace control {
namespace {

using vst3host::ComponentHandler;
using Kind = ComponentHandler::Kind;

class HandlerProbe : public ProbeInstanceTest {};

TEST_F(HandlerProbe, LatencyChangesReachTheHostOnceEach) {
  auto h = vst3host::MakeRef<ComponentHandler>();
  ASSERT_EQ(inst_->SetComponentHandler(h->AsHandler()), kResultOk);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.25), kResultOk);  // latency 25
  ASSERT_EQ(h->Count(Kind::RestartComponent), 1);
  EXPECT_EQ(h->Last(Kind::RestartComponent)->flags, kLatencyChanged);
  EXPECT_EQ(inst_->LatencySamples(), 25u);

  auto saved = inst_->GetState();
  ASSERT_TRUE(saved);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.5), kResultOk);  // latency 50
  ASSERT_EQ(h->Count(Kind::RestartComponent), 2);
  ASSERT_TRUE(inst_->SetState(*saved));  // back to 25: a change
  EXPECT_EQ(h->Count(Kind::RestartComponent), 3);
  ASSERT_TRUE(inst_->SetState(*saved));  // still 25: none
  EXPECT_EQ(h->Count(Kind::RestartComponent), 3);
  EXPECT_EQ(inst_->LatencySamples(), 25u);

  ASSERT_EQ(inst_->SetComponentHandler(nullptr), kResultOk);
  EXPECT_EQ(h->RefCount(), 1u);
}

// Ends the process if the test has not finished in time: a handler lock held
// across the host call deadlocks instead of failing.
struct Watchdog {
  std::atomic<bool> done{false};
  explicit Watchdog(std::chrono::seconds limit) {
    std::thread([this, limit] {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!done.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done.load()) {
        std::fprintf(stderr, "deadlock: a host call made while the handler lock was held\n");
        std::_Exit(1);
      }
    }).detach();
  }
  ~Watchdog() { done = true; }
};

TEST_F(HandlerProbe, HostMayCallBackAndReplaceTheHandlerFromInsideACall) {
  static Watchdog* dog = nullptr;  // outlives the test so its thread never sees a dead object
  dog = new Watchdog(std::chrono::seconds(20));
  auto first = vst3host::MakeRef<ComponentHandler>();
  auto second = vst3host::MakeRef<ComponentHandler>();
  first->OnCall([&](const ComponentHandler::Call& call) {
    if (call.kind != Kind::RestartComponent) return;
    // Reads and a handler swap from inside the host call.
    EXPECT_DOUBLE_EQ(inst_->ParamNormalized(0), 0.75);
    EXPECT_EQ(inst_->SetComponentHandler(second->AsHandler()), kResultOk);
  });
  ASSERT_EQ(inst_->SetComponentHandler(first->AsHandler()), kResultOk);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.75), kResultOk);
  EXPECT_EQ(first->Count(Kind::RestartComponent), 1);
  EXPECT_EQ(first->RefCount(), 1u) << "the replaced handler was released after its call returned";
  EXPECT_EQ(second->RefCount(), 2u);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.1), kResultOk);
  EXPECT_EQ(second->Count(Kind::RestartComponent), 1) << "the new handler gets the next notification";
  inst_->Close();
  EXPECT_EQ(second->RefCount(), 1u) << "released with the instance";
  dog->done = true;
}

}  // namespace
}  // namespace control
