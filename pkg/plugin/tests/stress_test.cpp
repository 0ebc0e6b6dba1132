// Published objects replaced while other threads read them. Run under
// -DNORVAN_SANITIZE=thread and =address: any read of freed memory or
// unordered access is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "pkg/base/reclaim.h"
#include "pkg/plugin/entry.h"
#include "pkg/plugin/registry.h"
#include "pkg/plugin/tests/fake.h"

namespace norvan::plugin::testing {
namespace {

// Instances created and released on several threads while others look ids
// up: a lookup either misses or sees a live wrapper with its component.
TEST(Stress, RegistryLookupsDuringCreateAndRelease) {
  fakeStats stats;
  auto cid = registerFake({}, &stats);
  std::atomic<bool> stop{false};
  std::atomic<uintptr_t> maxId{1};
  std::atomic<long> bad{0}, hits{0};
  std::vector<std::jthread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      uintptr_t id = 1;
      while (!stop.load(std::memory_order_relaxed)) {
        id = id % (maxId.load(std::memory_order_relaxed) + 1) + 1;
        auto c = getComponent(id);
        if (!c) continue;
        hits.fetch_add(1, std::memory_order_relaxed);
        if (c->id != id || !c->component || c->component->GetBusCount(0, 0) != 1) bad.fetch_add(1);
      }
    });
  }
  std::vector<std::jthread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        created c = createFake(cid);
        if (!c.component) {
          bad.fetch_add(1);
          continue;
        }
        uintptr_t seen = maxId.load();
        while (seen < c.id && !maxId.compare_exchange_weak(seen, c.id)) {
        }
        ComponentInitialize(c.id, nullptr);
        c.component->lpVtbl->release(c.component);
      }
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  reclaim::Global().Synchronize();
  EXPECT_EQ(stats.created.load(), 900);
  EXPECT_EQ(stats.destroyed.load(), 900);
}

// setupProcessing publishes new contexts while an audio-like thread keeps
// loading the current one and using it for a whole "block".
TEST(Stress, SetupProcessingReplacesContextWhileLoaded) {
  fakeStats stats;
  auto cid = registerFake({}, &stats);
  created c = createFake(cid);
  ASSERT_NE(c.component, nullptr);
  const NorvanInstanceID id = c.id;
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0}, blocks{0};
  std::jthread audio([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      auto inst = getComponent(id);
      auto ctx = inst->component->LoadContext();
      const size_t n = ctx->workBuffer.size();
      // The whole block works on the context it loaded.
      for (size_t i = 0; i < n; i += 16) ctx->workBuffer[i] = 1.0f;
      if (ctx->paramChanges.size() < 128 || (ctx->Buses && ctx->Buses->OutputBuses.size() != 1)) bad.fetch_add(1);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < 3000; ++i) {
    ::ProcessSetup s{kRealtime, kSample32, 32 + (i % 7) * 64, 44100.0 + i};
    if (AudioSetupProcessing(id, &s) != kResultOk) bad.fetch_add(1);
  }
  stop = true;
  audio.join();
  EXPECT_EQ(bad.load(), 0);
  c.component->lpVtbl->release(c.component);
  reclaim::Global().Synchronize();
}

// GetPluginFactory racing the factory's final release: a caller either takes
// a reference on the live factory or gets a new one, never a factory being
// freed; while one reference is held, every caller gets that same factory.
TEST(Stress, GetPluginFactoryAgainstFinalReleases) {
  fakeStats stats;
  registerFake({}, &stats);
  constexpr int kThreads = 4;
  constexpr int kRounds = 4000;
  std::atomic<long> bad{0};
  auto getAndUse = [&](IPluginFactory* expected) {
    IPluginFactory* f = bridgeGetPluginFactory(&norvanEntryHandlers);
    if (!f || (expected && f != expected) || f->lpVtbl->countClasses(f) != 1) bad.fetch_add(1);
    if (f) f->lpVtbl->release(f);
  };

  // No reference held outside: the count keeps reaching zero under the callers.
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < kThreads; ++t)
      callers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) getAndUse(nullptr);
      });
  }
  EXPECT_EQ(bad.load(), 0);

  // One reference held: no caller may build a second factory.
  IPluginFactory* held = bridgeGetPluginFactory(&norvanEntryHandlers);
  ASSERT_NE(held, nullptr);
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < kThreads; ++t)
      callers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) getAndUse(held);
      });
  }
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(held->lpVtbl->release(held), 0u);
}

}  // namespace
}  // namespace norvan::plugin::testing
