// Loading a state allocates in proportion to the bytes handed over, never
// to the sizes written inside them: a hostile project file that claims a
// huge parameter count or custom block gets no large allocation.
//
// The allocation counter interposes malloc, so allocations made inside the
// bundle (including its own statically linked C++ runtime) are seen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/bundle/bundle_fixture.h"
#include "tests/support/bundle/state_bytes.h"
#include "tests/support/alloc/alloc_counter.h"
#include "tools/vst3-host/host_objects.h"

namespace control {
namespace {

using testsupport::StateBytes;

using StateAllocation = testsupport::ThrumboBundleTest;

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
    tresult r = kResultFalse;
    const auto counts = testsupport::alloc::During([&] { r = comp->lpVtbl->setState(comp, stream->AsStream()); });
    EXPECT_EQ(r == kResultOk, c.ok);
    EXPECT_LT(counts.largest, 64u * 1024) << "largest single allocation";
    EXPECT_LT(counts.bytes, 256u * 1024) << "all allocations of the call";
  }
}

TEST_F(StateAllocation, SaveAndLoadOfAThrumboStateStaySmall) {
  vst3host::Instance inst = NewInstance();
  auto out = vst3host::MemoryStream::New();
  IComponent* comp = inst.component().get();
  tresult saved = kResultFalse;
  const auto save = testsupport::alloc::During([&] { saved = comp->lpVtbl->getState(comp, out->AsStream()); });
  ASSERT_EQ(saved, kResultOk);
  const size_t saveTotal = save.bytes;
  // The state is built in memory, so a working hook must have seen it.
  ASSERT_GT(save.allocations, 0) << "the malloc hook sees the bundle's allocations";
  auto in = vst3host::MemoryStream::New(out->Bytes());
  tresult loaded = kResultFalse;
  const auto load = testsupport::alloc::During([&] { loaded = comp->lpVtbl->setState(comp, in->AsStream()); });
  ASSERT_EQ(loaded, kResultOk);
  const size_t loadTotal = load.bytes;
  RecordProperty("save_bytes_allocated", static_cast<int>(saveTotal));
  RecordProperty("load_bytes_allocated", static_cast<int>(loadTotal));
  EXPECT_LT(saveTotal, 16u * 1024);
  EXPECT_LT(loadTotal, 16u * 1024);
}

}  // namespace
}  // namespace control
