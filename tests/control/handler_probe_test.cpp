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
#include <cstring>
#include <thread>
#include <functional>
#include <optional>
#include <vector>

#include "tools/vst3-host/host_objects.h"
#include "tests/control/probe_fixture.h"
#include "tools/vst3-host/module.h"

namespace control {
namespace {

// A host handler whose restartComponent runs a callback.
struct ReentrantHandler {
  const IComponentHandlerVtbl* lpVtbl = &kVtbl;
  std::atomic<int> refs{1};
  std::vector<int32_t> restarts;
  std::function<void()> onRestart;

  IComponentHandler* get() { return reinterpret_cast<IComponentHandler*>(this); }
  static ReentrantHandler* of(void* self) { return static_cast<ReentrantHandler*>(self); }
  static tresult query(void* self, const TUID iid, void** obj) {
    if (std::memcmp(iid, IID_IComponentHandler, 16) == 0 || std::memcmp(iid, IID_FUnknown, 16) == 0) {
      ++of(self)->refs;
      *obj = self;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  static uint32_t addRef(void* self) { return static_cast<uint32_t>(++of(self)->refs); }
  static uint32_t release(void* self) { return static_cast<uint32_t>(--of(self)->refs); }
  static tresult edit(void*, ParamID) { return kResultOk; }
  static tresult perform(void*, ParamID, ParamValue) { return kResultOk; }
  static tresult restart(void* self, int32_t flags) {
    ReentrantHandler* h = of(self);
    h->restarts.push_back(flags);
    if (h->onRestart) h->onRestart();
    return kResultOk;
  }
  static const IComponentHandlerVtbl kVtbl;
};
const IComponentHandlerVtbl ReentrantHandler::kVtbl = {query, addRef, release, edit, perform, edit, restart};

class HandlerProbe : public ProbeInstanceTest {};

TEST_F(HandlerProbe, LatencyChangesReachTheHostOnceEach) {
  ReentrantHandler h;
  ASSERT_EQ(inst_->SetComponentHandler(h.get()), kResultOk);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.25), kResultOk);  // latency 25
  EXPECT_EQ(h.restarts, std::vector<int32_t>{kLatencyChanged});
  EXPECT_EQ(inst_->LatencySamples(), 25u);

  auto saved = inst_->GetState();
  ASSERT_TRUE(saved);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.5), kResultOk);  // latency 50
  ASSERT_EQ(h.restarts.size(), 2u);
  ASSERT_TRUE(inst_->SetState(*saved));  // back to 25: a change
  EXPECT_EQ(h.restarts.size(), 3u);
  ASSERT_TRUE(inst_->SetState(*saved));  // still 25: none
  EXPECT_EQ(h.restarts.size(), 3u);
  EXPECT_EQ(inst_->LatencySamples(), 25u);

  ASSERT_EQ(inst_->SetComponentHandler(nullptr), kResultOk);
  EXPECT_EQ(h.refs, 1);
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
  ReentrantHandler first, second;
  first.onRestart = [&] {
    // Reads and a handler swap from inside the host call.
    EXPECT_DOUBLE_EQ(inst_->ParamNormalized(0), 0.75);
    EXPECT_EQ(inst_->SetComponentHandler(second.get()), kResultOk);
  };
  ASSERT_EQ(inst_->SetComponentHandler(first.get()), kResultOk);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.75), kResultOk);
  EXPECT_EQ(first.restarts.size(), 1u);
  EXPECT_EQ(first.refs, 1) << "the replaced handler was released after its call returned";
  EXPECT_EQ(second.refs, 2);
  ASSERT_EQ(inst_->SetParamNormalized(0, 0.1), kResultOk);
  EXPECT_EQ(second.restarts.size(), 1u) << "the new handler gets the next notification";
  inst_->Close();
  EXPECT_EQ(second.refs, 1) << "released with the instance";
  dog->done = true;
}

}  // namespace
}  // namespace control
