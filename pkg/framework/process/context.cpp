/*
 * Builds a processing context and its per-bus views, with storage sized up front for reuse from
 * block to block. NewContext creates the scratch and automation storage; NewMultiBusContext then
 * attaches the bus views and reserves the flat channel lists to match.
 */
#include "pkg/framework/process/context.h"

#include <algorithm>

namespace norvan::process {

int32_t Context::NumSamples() const {
  // The flag lets an explicit 0 count as set, so an empty block does not fall back to the channel
  // lengths.
  if (hasNumSamples) return numSamples;
  if (!Input.empty() && !Input.front().empty()) return static_cast<int32_t>(Input.front().size());
  if (!Output.empty()) return static_cast<int32_t>(Output.front().size());
  return 0;
}

void Context::SetNumSamples(int32_t n) {
  numSamples = std::max(n, 0);
  hasNumSamples = true;
}

std::unique_ptr<Context> NewContext(int32_t maxBlockSize, int32_t changeCapacity, param::Registry* params) {
  auto ctx = std::make_unique<Context>();
  const size_t scratch = maxBlockSize > 0 ? static_cast<size_t>(maxBlockSize) : 0;
  ctx->workBuffer.assign(scratch, 0.0f);
  ctx->tempBuffer.assign(scratch, 0.0f);
  ctx->sampleIn.reserve(32);
  ctx->sampleOut.reserve(32);
  ctx->params = params;
  // Sized rather than reserved, because Driver::addChange writes by index below size();
  // changeCount tells how many entries are live.
  ctx->paramChanges.assign(changeCapacity > 0 ? static_cast<size_t>(changeCapacity) : 0, ParameterChange{});
  ctx->Transport = std::make_unique<TransportInfo>();
  return ctx;
}

namespace {

// One view per audio bus of `direction`; returns the total channel count.
size_t busBufferViews(const bus::Configuration& config, int32_t direction, std::vector<bus::Info>& infos,
                      std::vector<BusBuffers>& views) {
  const int32_t n = config.GetBusCount(bus::kAudio, direction);
  infos.clear();
  infos.reserve(static_cast<size_t>(n));
  size_t channels = 0;
  for (int32_t i = 0; i < n; ++i) {
    infos.push_back(*config.GetBusInfo(bus::kAudio, direction, i));
    // A negative count adds 0; cast directly, -1 would become a huge size_t.
    channels += static_cast<size_t>(std::max(infos.back().ChannelCount, 0));
  }
  views.assign(static_cast<size_t>(n), BusBuffers{});
  // Pointers into infos are taken only after it is filled, so no push_back can move their targets.
  for (int32_t i = 0; i < n; ++i) {
    views[static_cast<size_t>(i)].BusInfo = &infos[static_cast<size_t>(i)];
    views[static_cast<size_t>(i)].Channels.reserve(static_cast<size_t>(std::max(infos[static_cast<size_t>(i)].ChannelCount, 0)));
  }
  return channels;
}

}  // namespace

void NewMultiBusContext(Context& ctx, bus::Configuration* config) {
  auto mb = std::make_unique<MultiBusContext>();
  // Stores the address of ctx, so ctx must not move while these views are attached.
  mb->Ctx = &ctx;
  mb->BusConfig = config;
  if (config) {
    ctx.Input.reserve(busBufferViews(*config, bus::kInput, mb->inputInfos, mb->InputBuses));
    ctx.Output.reserve(busBufferViews(*config, bus::kOutput, mb->outputInfos, mb->OutputBuses));
  }
  ctx.Buses = std::move(mb);
}

// For example, 64 gives 128, 512 stays 512 and 20000 gives 16384.
int32_t ChangeCapacityFor(int32_t maxBlockSize) { return std::clamp(maxBlockSize, 128, 16384); }

}  // namespace norvan::process
