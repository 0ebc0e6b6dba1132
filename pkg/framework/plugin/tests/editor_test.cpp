#include "pkg/framework/plugin/editor.h"

#include <gtest/gtest.h>

namespace norvan::editor {
namespace {

// A context built without the bridge's functions (an editor under test, or a
// host without a frame) must fail each request rather than crash.
TEST(EditorContext, MissingFunctionsAreNotImplemented) {
  const EditorContext ctx;
  EXPECT_EQ(ctx.RequestResize({339, 229}).error().Code(), -1);
  EXPECT_EQ(ctx.StartTimer(std::chrono::milliseconds(40), [] {}).error().Code(), -1);
  EXPECT_EQ(ctx.MarkDirty().error().Code(), -1);
}

TEST(EditorContext, OperationsReachTheirFunctions) {
  EditorSize asked{};
  std::chrono::nanoseconds interval{};
  int ticks = 0, stops = 0;
  EditorContext ctx;
  ctx.resize = [&](EditorSize s) -> Result<> {
    asked = s;
    return Fail(vst3::ErrInvalidArgument);
  };
  ctx.startTimer = [&](std::chrono::nanoseconds i, TimerTick tick) -> Result<StopTimer> {
    interval = i;
    tick();
    return StopTimer([&] { ++stops; });
  };
  const EditorContext copy = ctx;  // copies share the functions
  EXPECT_EQ(copy.RequestResize({678, 458}).error().Code(), -2);
  EXPECT_EQ(asked, (EditorSize{678, 458}));
  auto stop = copy.StartTimer(std::chrono::milliseconds(40), [&] { ++ticks; });
  ASSERT_TRUE(stop);
  (*stop)();
  EXPECT_EQ(interval, std::chrono::milliseconds(40));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace norvan::editor
