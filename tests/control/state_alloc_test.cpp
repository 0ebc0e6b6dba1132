// Loading a state allocates in proportion to the bytes handed over, never
// to the sizes written inside them: a hostile project file that claims a
// huge parameter count or custom block gets no large allocation.
//
// The test executable interposes malloc, so allocations made inside the
// bundle (including its own statically linked C++ runtime) are seen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/control/bundle.h"
#include "tools/vst3-host/host_objects.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_calloc(size_t, size_t);

namespace {
std::atomic<bool> gWatch{false};
std::atomic<size_t> gLargest{0};
std::atomic<size_t> gTotal{0};
std::atomic<size_t> gCount{0};

void note(size_t n) {
  if (!gWatch.load(std::memory_order_relaxed)) return;
  gCount.fetch_add(1, std::memory_order_relaxed);
  gTotal.fetch_add(n, std::memory_order_relaxed);
  size_t seen = gLargest.load(std::memory_order_relaxed);
  while (n > seen && !gLargest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}
}  // namespace

extern "C" void* malloc(size_t n) {
  note(n);
  return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n) {
  note(n);
  return __libc_realloc(p, n);
}
extern "C" void* calloc(size_t k, size_t n) {
  note(k * n);
  return __libc_calloc(k, n);
}

namespace control {
namespace {

struct Watch {
  Watch() {
    gLargest = 0;
    gTotal = 0;
    gCount = 0;
    gWatch = true;
  }
  ~Watch() { gWatch = false; }
};

using StateAllocation = ThrumboTest;

TEST_F(StateAllocation, HostileSizesInsideTheStateAllocateNothingLarge) {
  vst3host::Instance inst = NewInstance();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"huge parameter count", StateBytes().header(2, 2000000000).record(1, 0.5).b, false},
      {"custom block at the limit, two bytes present",
       StateBytes().header(2, 1).record(1, 0.5).u32(1).u64(67108864).raw({1, 0}).b, true},
      {"custom block over the limit", StateBytes().header(2, 0).u32(1).u64(~uint64_t{0}).raw({1, 0}).b, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = vst3host::MemoryStream::New(c.bytes);
    IComponent* comp = inst.component().get();
    tresult r;
    {
      Watch w;
      r = comp->lpVtbl->setState(comp, stream->AsStream());
    }
    EXPECT_EQ(r == kResultOk, c.ok);
    EXPECT_LT(gLargest.load(), 64u * 1024) << "largest single allocation";
    EXPECT_LT(gTotal.load(), 256u * 1024) << "all allocations of the call";
  }
}

TEST_F(StateAllocation, SaveAndLoadOfAThrumboStateStaySmall) {
  vst3host::Instance inst = NewInstance();
  auto out = vst3host::MemoryStream::New();
  IComponent* comp = inst.component().get();
  {
    Watch w;
    ASSERT_EQ(comp->lpVtbl->getState(comp, out->AsStream()), kResultOk);
  }
  const size_t saveTotal = gTotal.load();
  // The state is built in memory, so a working hook must have seen it.
  ASSERT_GT(gCount.load(), 0u) << "the malloc hook sees the bundle's allocations";
  auto in = vst3host::MemoryStream::New(out->Bytes());
  {
    Watch w;
    ASSERT_EQ(comp->lpVtbl->setState(comp, in->AsStream()), kResultOk);
  }
  const size_t loadTotal = gTotal.load();
  RecordProperty("save_bytes_allocated", static_cast<int>(saveTotal));
  RecordProperty("load_bytes_allocated", static_cast<int>(loadTotal));
  EXPECT_LT(saveTotal, 16u * 1024);
  EXPECT_LT(loadTotal, 16u * 1024);
}

}  // namespace
}  // namespace control
