/*
 * Carries the host's component and audio-processor calls to one framework::Processor and reports
 * many of them to an optional observer. Setup builds a complete process context off the audio
 * thread and publishes it through a reclaim cell; a block reads that cell and runs the driver on
 * what it finds. The bus configuration, sample rate and processing flag are atomics, so they can
 * be read without the mutex that serialises activation, setup and termination. The wrapper methods
 * at the end let an editor reach the same instance and cope with a record that has no component.
 */
#include "pkg/plugin/component.h"

#include <bit>

#include "pkg/vst3/errors.h"

namespace norvan::plugin {

// The services and the driver receive raw pointers, so they must be built from the members, not
// from the parameters, which are already moved from. The members are declared in the order this
// needs: the owners first, their users after. The processor must not be null, as the body calls
// it; the programs may be.
componentImpl::componentImpl(std::unique_ptr<framework::Processor> processor,
                             std::unique_ptr<programs::FactoryPrograms> programs)
    : processor_(std::move(processor)),
      programs_(std::move(programs)),
      hostCallObserver_(dynamic_cast<framework::HostCallObserver*>(processor_.get())),
      services_(processor_.get(), programs_.get()),
      driver_(processor_.get(), programs_.get()) {
  param::Registry* params = processor_->GetParameters();
  maxBlockSize_ = 8192;
  // Processing before any setupProcessing runs on this context: no bus views,
  // so no audio is mapped.
  auto ctx = process::NewContext(8192, 8192, params);
  // Prepare comes before Publish, because a published context can be picked up by a block at once.
  driver_.Prepare(*ctx);
  processCtx_.Publish(ctx.release());
}

std::unique_ptr<componentImpl> newComponent(std::unique_ptr<framework::Processor> processor,
                                            std::unique_ptr<programs::FactoryPrograms> programs) {
  // The constructor dereferences the processor, so null has to be caught here.
  if (!processor) return nullptr;
  return std::make_unique<componentImpl>(std::move(processor), std::move(programs));
}

// Integer arguments fill a, b and d in call order, and unused ones stay 0. Without an observer the
// call does nothing.
void componentImpl::traceHostCall(std::string_view method, int64_t a, int64_t b, int64_t d, double value) {
  if (hostCallObserver_) hostCallObserver_->ObserveHostCall(framework::HostCall{method, {a, b, d}, value});
}

double componentImpl::SampleRate() const {
  // The rate is kept as the bit pattern of a double in a 64-bit atomic. Before the first setup the
  // bits are 0, which reads as 0.0.
  return std::bit_cast<double>(sampleRateBits_.load(std::memory_order_acquire));
}

// Before Initialize has stored a configuration, this asks the processor each time and stores
// nothing. The result can still be null, so callers check it.
bus::Configuration* componentImpl::buses() {
  bus::Configuration* c = busConfig_.load(std::memory_order_acquire);
  return c ? c : processor_->GetBuses();
}

Result<> componentImpl::Initialize() {
  traceHostCall("IComponent.initialize");
  // The real rate arrives with setupProcessing; this lets the processor
  // answer queries before that.
  if (auto r = processor_->Initialize(48000, maxBlockSize_); !r) return r;
  // Reached only on success: a failed Initialize leaves the stored configuration as it was.
  busConfig_.store(processor_->GetBuses(), std::memory_order_release);
  return {};
}

Result<> componentImpl::Terminate() {
  traceHostCall("IComponent.terminate");
  auto* t = dynamic_cast<framework::TerminatingProcessor*>(processor_.get());
  // A processor without the interface has nothing to end; the call succeeds and terminated_ stays
  // false.
  if (!t) return {};
  std::lock_guard lk(mu_);
  // A repeated call succeeds without ending the processor twice. The lock is held across the
  // processor's Terminate, so two threads can't both get past this check.
  if (terminated_) return {};
  if (auto r = t->Terminate(); !r) return r;  // tried again at the next call
  terminated_ = true;
  return {};
}

// Any mode is accepted and, apart from the trace, ignored.
Result<> componentImpl::SetIOMode(int32_t mode) {
  traceHostCall("IComponent.setIoMode", mode);
  return {};
}

Result<> componentImpl::SetActive(bool active) {
  traceHostCall("IComponent.setActive", active ? 1 : 0);
  std::lock_guard lk(mu_);
  active_ = active;
  // Deactivating drops the parameter changes and events still queued in the context, so they don't
  // surface after the next activation.
  if (!active) {
    // Writers of the context are serialised by mu_, so the unprotected
    // pointer is safe here.
    if (process::Context* ctx = processCtx_.Unsafe()) {
      ctx->ResetParameterChanges();
      if (ctx->eventBuffer) ctx->eventBuffer->ClearAll();
    }
  }
  return processor_->SetActive(active);
}

int32_t componentImpl::GetBusCount(int32_t mediaType, int32_t direction) {
  traceHostCall("IComponent.getBusCount", mediaType, direction);
  bus::Configuration* c = buses();
  return c ? c->GetBusCount(mediaType, direction) : 0;
}

Result<BusInfo> componentImpl::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index) {
  traceHostCall("IComponent.getBusInfo", mediaType, direction, index);
  bus::Configuration* c = buses();
  // A missing configuration and an unknown bus both end up as an empty optional and give the same
  // error.
  std::optional<bus::Info> b = c ? c->GetBusInfo(mediaType, direction, index) : std::nullopt;
  if (!b) return Fail(vst3::ErrNotImplemented);
  return BusInfo{b->MediaType, b->Direction, b->ChannelCount, b->Name, b->BusType,
                 b->DefaultActive() ? bus::kDefaultActive : 0u};
}

Result<> componentImpl::ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state) {
  // The three integer slots are taken, so the state travels in the floating-point one as 1.0 or
  // 0.0.
  traceHostCall("IComponent.activateBus", mediaType, direction, index, state ? 1.0 : 0.0);
  // Reads the stored pointer directly, without the fallback in buses(): activation fails until
  // Initialize or SetupProcessing has stored a configuration.
  bus::Configuration* c = busConfig_.load(std::memory_order_acquire);
  if (!c) return Fail(bus::ErrBusNotFound());
  return c->SetBusActive(mediaType, direction, index, state);
}

Result<uint64_t> componentImpl::GetBusArrangement(int32_t direction, int32_t index) {
  traceHostCall("IAudioProcessor.getBusArrangement", direction, index);
  bus::Configuration* c = buses();
  const bus::Info* b = c ? c->findBus(bus::kAudio, direction, index) : nullptr;
  if (!b) return Fail(bus::ErrBusNotFound());
  // The arrangement isn't stored anywhere; it is derived from the bus's channel count.
  return bus::speakerArrangement(b->ChannelCount);
}

Result<> componentImpl::SetBusArrangements(std::span<const uint64_t> inputs, std::span<const uint64_t> outputs) {
  traceHostCall("IAudioProcessor.setBusArrangements", static_cast<int64_t>(inputs.size()),
                static_cast<int64_t>(outputs.size()));
  bus::Configuration* c = buses();
  // Only the configuration's own arrangements are accepted; nothing changes.
  auto matches = [c](int32_t direction, std::span<const uint64_t> requested) {
    // Without a configuration the count is 0, so just an empty request matches and the loop never
    // touches the null pointer.
    const int32_t n = c ? c->GetBusCount(bus::kAudio, direction) : 0;
    // Comparing the counts first keeps the index into requested in range below.
    if (static_cast<size_t>(n) != requested.size()) return false;
    for (int32_t i = 0; i < n; ++i) {
      const bus::Info* b = c->findBus(bus::kAudio, direction, i);
      if (requested[static_cast<size_t>(i)] != bus::speakerArrangement(b->ChannelCount)) return false;
    }
    return true;
  };
  // Both directions must match in full. For example, with one stereo output, a request for one
  // mono output is refused, and so is a request for two stereo ones.
  if (!matches(bus::kInput, inputs) || !matches(bus::kOutput, outputs)) return Fail(vst3::ErrInvalidArgument);
  return {};
}

Result<> componentImpl::CanProcessSampleSize(int32_t symbolicSampleSize) {
  traceHostCall("IAudioProcessor.canProcessSampleSize", symbolicSampleSize);
  // In VST3, symbolic size 0 means 32-bit float samples, the one format accepted.
  if (symbolicSampleSize == 0) return {};
  return Fail(vst3::ErrNotImplemented);
}

uint32_t componentImpl::GetLatencySamples() {
  traceHostCall("IAudioProcessor.getLatencySamples");
  return static_cast<uint32_t>(processor_->GetLatencySamples());
}

uint32_t componentImpl::GetTailSamples() {
  traceHostCall("IAudioProcessor.getTailSamples");
  return static_cast<uint32_t>(processor_->GetTailSamples());
}

Result<> componentImpl::SetupProcessing(const ProcessSetup* setup) {
  std::lock_guard lk(mu_);
  // Must come before the trace, which reads the setup's fields.
  if (!setup) return Fail("setup processing: nil process setup");
  traceHostCall("IAudioProcessor.setupProcessing", setup->MaxSamplesPerBlock, setup->ProcessMode,
                setup->SymbolicSampleSize, setup->SampleRate);
  sampleRateBits_.store(std::bit_cast<uint64_t>(setup->SampleRate), std::memory_order_release);
  // A zero or negative size keeps the previous one, which is 8192 until a setup gives another.
  if (setup->MaxSamplesPerBlock > 0) maxBlockSize_ = setup->MaxSamplesPerBlock;
  // On failure nothing is published, so blocks go on with the earlier context.
  if (auto r = processor_->Initialize(setup->SampleRate, maxBlockSize_); !r)
    return Fail(r.error().Wrap("setup processing: initialize processor"));
  bus::Configuration* config = busConfig_.load(std::memory_order_acquire);
  // Covers a setup without a stored configuration; storing it here also makes ActivateBus work
  // from now on.
  if (!config) {
    config = processor_->GetBuses();
    busConfig_.store(config, std::memory_order_release);
  }
  param::Registry* params = processor_->GetParameters();

  // A fresh context is built instead of resizing the current one, whose storage a running block
  // may be using.
  auto ctx = process::NewContext(maxBlockSize_, process::ChangeCapacityFor(maxBlockSize_), params);
  if (config) {
    process::NewMultiBusContext(*ctx, config);
    noteOutputBus_ = config->GetBusInfo(bus::kEvent, bus::kOutput, 0);
    // Cleared first, so the capacity from an earlier setup doesn't linger when there is no event
    // output bus now.
    outputEventCapacity_ = 0;
    if (noteOutputBus_) {
      // 128 is the floor and the processor can only raise it: an answer of 512 gives 512, an
      // answer of 64 still gives 128.
      outputEventCapacity_ = 128;
      if (auto* p = dynamic_cast<framework::OutputEventCapacityProvider*>(processor_.get()))
        outputEventCapacity_ = std::max(outputEventCapacity_, p->OutputEventCapacity(maxBlockSize_));
    }
  }
  // A capacity of 0, meaning no event output bus, falls back to the default queue size. This must
  // be done before publishing, while no block can see the context.
  driver_.Prepare(*ctx, outputEventCapacity_ > 0 ? static_cast<size_t>(outputEventCapacity_)
                                                 : midi::defaultQueueCapacity);
  // A block running on another thread keeps the context it loaded; the old
  // one is freed only after it has left.
  processCtx_.Publish(ctx.release());
  return {};
}

Result<> componentImpl::SetProcessing(bool state) {
  traceHostCall("IAudioProcessor.setProcessing", state ? 1 : 0);
  if (auto* p = dynamic_cast<framework::ProcessingStateProcessor*>(processor_.get())) {
    // If the processor refuses, both the program mark and the flag keep their old values.
    if (auto r = p->SetProcessing(state); !r) return r;
  }
  // Programs are never applied in parallel with a block: the mark goes up
  // before the flag and comes down after it.
  if (state) {
    if (programs_) programs_->SetProcessing(true);
    processing_.store(true, std::memory_order_release);
  } else {
    processing_.store(false, std::memory_order_release);
    if (programs_) programs_->SetProcessing(false);
  }
  return {};
}

Result<> componentImpl::Process(const ProcessData* data) {
  // The block finishes on the context it loaded, whatever setupProcessing
  // publishes meanwhile.
  auto ctx = processCtx_.Read();
  // The view in ctx has to outlive this call, since it is what keeps the context from being freed.
  // The flag is read once here, so a change made during the block takes effect at the next one.
  return driver_.Process(data, processing_.load(std::memory_order_acquire), ctx.get(), SampleRate());
}

void componentWrapper::traceHostCall(std::string_view method, int64_t argument) {
  if (component) component->traceHostCall(method, argument);
}

param::Registry* componentWrapper::EditRegistry() {
  // Null tells the caller that there is no instance to edit.
  return component ? component->processor()->GetParameters() : nullptr;
}

Result<> componentWrapper::EditSetParamNormalized(uint32_t paramID, double normalized) {
  if (!component) return Fail(vst3::ErrInvalidArgument);
  // Editor changes go through the instance's own parameter services, not straight to the registry.
  return component->Services().SetParamNormalized(paramID, normalized);
}

}  // namespace norvan::plugin
