/*
 * Checks a process context on its own, with no driver: the storage it gets up front, how it
 * settles a block's length, how its bus views follow the configuration, and what a reset clears.
 * Each test builds fresh contexts with NewContext. Bus views stay null until NewMultiBusContext
 * adds them.
 */
#include "pkg/framework/process/context.h"

#include <gtest/gtest.h>

namespace norvan::process {
namespace {

TEST(Context, NewContextSizes) {
  auto ctx = NewContext(512, ChangeCapacityFor(512), nullptr);
  EXPECT_EQ(ctx->workBuffer.size(), 512u);
  EXPECT_EQ(ctx->tempBuffer.size(), 512u);
  EXPECT_TRUE(ctx->sampleIn.empty());
  EXPECT_GE(ctx->sampleIn.capacity(), 32u);
  // The change storage is full length from the start; changeCount, not size(), tells how many
  // entries are in use.
  EXPECT_EQ(ctx->paramChanges.size(), 512u);
  ASSERT_NE(ctx->Transport, nullptr);
  EXPECT_FALSE(ctx->Transport->IsPlaying);
  EXPECT_EQ(ctx->Buses, nullptr);
  EXPECT_EQ(ctx->SampleRate, 0.0);

  // A negative block size must give empty buffers, not turn into a huge unsigned length.
  auto neg = NewContext(-5, 128, nullptr);
  EXPECT_TRUE(neg->workBuffer.empty());
}

TEST(Context, ChangeCapacityClamps) {
  struct Case {
    int32_t block, want;
  } cases[] = {{0, 128}, {64, 128}, {128, 128}, {4096, 4096}, {16384, 16384}, {100000, 16384}, {-3, 128}};
  for (auto c : cases) EXPECT_EQ(ChangeCapacityFor(c.block), c.want) << c.block;
}

TEST(Context, NumSamplesFallsBackToChannelLengths) {
  auto ctx = NewContext(16, 128, nullptr);
  float in[8] = {}, out[4] = {};
  EXPECT_EQ(ctx->NumSamples(), 0);
  ctx->Output.push_back(Channel(out, 4));
  EXPECT_EQ(ctx->NumSamples(), 4);
  ctx->Input.push_back(Channel(in, 0));  // empty first input: output decides
  EXPECT_EQ(ctx->NumSamples(), 4);
  ctx->Input[0] = Channel(in, 8);
  EXPECT_EQ(ctx->NumSamples(), 8);
  // An explicit count beats the channel lengths even when it clamps to 0: the input still has 8
  // samples here.
  ctx->SetNumSamples(-2);
  EXPECT_EQ(ctx->NumSamples(), 0);
  ctx->SetNumSamples(3);
  EXPECT_EQ(ctx->NumSamples(), 3);
}

TEST(Context, MultiBusViewsPointAtSnapshots) {
  bus::Configuration config = bus::Stereo();
  config.audioBuses.push_back(bus::newInfo(bus::kAudio, bus::kInput, 1, "Side", bus::kAux, false));
  auto ctx = NewContext(64, 128, nullptr);
  NewMultiBusContext(*ctx, &config);
  ASSERT_NE(ctx->Buses, nullptr);
  EXPECT_EQ(ctx->Buses->Ctx, ctx.get());
  ASSERT_EQ(ctx->Buses->InputBuses.size(), 2u);
  ASSERT_EQ(ctx->Buses->OutputBuses.size(), 1u);
  EXPECT_EQ(ctx->Buses->InputBuses[0].BusInfo->Name, "Stereo In");
  EXPECT_EQ(ctx->Buses->InputBuses[1].BusInfo->Name, "Side");
  EXPECT_FALSE(ctx->Buses->InputBuses[1].BusInfo->Active());
  EXPECT_TRUE(ctx->Buses->InputBuses[0].Channels.empty());
  // Room for every configured channel, two stereo plus one side, though no channel is mapped yet.
  EXPECT_GE(ctx->Input.capacity(), 3u);
  EXPECT_GE(ctx->Output.capacity(), 2u);
  // The snapshot shares the live flag with the configuration.
  ASSERT_TRUE(config.SetBusActive(bus::kAudio, bus::kInput, 1, true).has_value());
  EXPECT_TRUE(ctx->Buses->InputBuses[1].BusInfo->Active());
}

TEST(Context, ResetParameterChanges) {
  auto ctx = NewContext(64, 128, nullptr);
  ctx->paramChanges[0] = {3, 0.5, 7};
  ctx->changeCount = 1;
  ctx->coalescedCount = 2;
  ctx->droppedCount = 3;
  ASSERT_TRUE(ctx->HasParameterChanges());
  EXPECT_EQ(ctx->GetParameterChanges()[0].SampleOffset, 7);
  ctx->ResetParameterChanges();
  EXPECT_FALSE(ctx->HasParameterChanges());
  EXPECT_EQ(ctx->coalescedCount, 0);
  EXPECT_EQ(ctx->droppedCount, 0);
}

}  // namespace
}  // namespace norvan::process
