#include "plugins/bass/thrumbo/processor/processor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "pkg/base/textfmt.h"
#include "pkg/vst3/errors.h"
#include "plugins/bass/thrumbo/state/custom_state.h"

namespace thrumbo {

processor::processor() : buses_(norvan::bus::Stereo()) {
  ThrumboTextSource texts;
  texts.tuneEdited = [this] { return (Flags() & tuneEdited) != 0; };
  texts.rate = [this] { return EngineRate(); };
  parameters_ = newThrumboParameters(std::move(texts));
  for (uint32_t id = 0; id < static_cast<uint32_t>(thrumboControlCount); ++id) {
    controls_[id] = parameters_->Get(id);
    if (!controls_[id]) throw std::logic_error("Thrumbo: parameter " + std::to_string(id) + " missing");
  }
}

norvan::Result<> processor::Initialize(double sampleRate, int32_t maxBlockSize) {
  (void)maxBlockSize;
  const double r = static_cast<double>(static_cast<float>(sampleRate));
  if (!(r > 0) || !std::isfinite(r)) return norvan::Fail("Thrumbo: invalid sample rate " + norvan::FormatG(r));
  std::lock_guard lk(engineMu_);
  engine_.Publish(new thrumboEngine(r));
  return {};
}

void processor::ProcessAudio(norvan::process::Context* ctx) {
  if (!ctx) return;
  auto engine = engine_.Read();
  if (!engine || ctx->Input.size() != 2 || ctx->Output.size() != 2) {
    for (auto& ch : ctx->Output) std::fill(ch.begin(), ch.end(), 0.0f);
    return;
  }
  // Take the one-shot requests; one raised during this block stays for the next.
  // Without a pending request there is nothing to clear and no write to the
  // shared word.
  constexpr uint32_t oneShot = resetDivider | resetOscillator;
  uint32_t f = flags_.load(std::memory_order_acquire);
  if (f & oneShot) f = flags_.fetch_and(~oneShot, std::memory_order_acq_rel);
  thrumboEngine::Values v{};
  for (size_t i = 0; i < v.size(); ++i) {
    const norvan::param::Parameter* p = controls_[i];
    const auto n = static_cast<double>(static_cast<float>(p->GetNormalized()));
    v[i] = static_cast<float>(p->Min + n * (p->Max - p->Min));
  }
  engine->Configure(v, f);
  // Never past a channel's end, whatever the block length claims.
  size_t n = static_cast<size_t>(ctx->NumSamples());
  for (const auto& ch : ctx->Input) n = std::min(n, ch.size());
  for (const auto& ch : ctx->Output) n = std::min(n, ch.size());
  engine->RenderBlock(ctx->Input[0].data(), ctx->Input[1].data(), ctx->Output[0].data(), ctx->Output[1].data(), n);
}

norvan::Result<> processor::SaveCustomState(norvan::vst3::Writer& w) {
  return WriteCustomState(w, Flags() & persistentFlags);
}

norvan::Result<> processor::LoadCustomState(norvan::vst3::Reader& r) {
  auto bits = ReadCustomState(r);
  if (!bits) return norvan::Fail(bits.error());
  flags_.store(*bits | resetDivider | resetOscillator, std::memory_order_release);
  for (auto& w : editorWrites_) w.fetch_add(1, std::memory_order_acq_rel);
  return {};
}

norvan::programs::FactoryProgramList processor::FactoryPrograms() {
  return {0, "Factory Programs", programID, {"Sub Bass Synthesizer"}, 0};
}

norvan::Result<> processor::SetActive(bool active) {
  if (active) flags_.fetch_or(resetOscillator, std::memory_order_acq_rel);
  return {};
}

void processor::noteEdit(uint32_t id, double normalized) {
  if (id < static_cast<uint32_t>(thrumboControlCount)) editorWrites_[id].fetch_add(1, std::memory_order_acq_rel);
  uint32_t bits = resetDivider;
  if (id == tuneID) {
    bits = tuneEdited | resetDivider;
  } else if (id == orderID) {
    // The engine's own reading of Order: single-precision value, rounded to
    // the nearest integer with halves to even, so it is above 0 exactly when
    // the value is above one half (whatever the host's rounding mode).
    const norvan::param::Parameter* p = controls_[orderID];
    const auto n = static_cast<double>(static_cast<float>(normalized));
    const auto v = static_cast<float>(p->Min + (p->Max - p->Min) * n);
    if (v > 0.5f) bits = detectorPrimed | resetDivider;
  }
  flags_.fetch_or(bits, std::memory_order_acq_rel);
}

uint64_t processor::EditorWrites(uint32_t id) const {
  if (id >= static_cast<uint32_t>(thrumboControlCount)) return 0;
  return editorWrites_[id].load(std::memory_order_acquire);
}

double processor::EngineRate() const {
  auto e = engine_.Read();
  return e ? e->Rate() : 0.0;
}

std::string processor::FormatTune(double plain) const { return formatTune(plain, (Flags() & tuneEdited) != 0); }
std::string processor::FormatRelease(double plain) const { return formatRelease(plain, EngineRate()); }
norvan::Result<double> processor::ParseRelease(std::string_view text) const { return parseRelease(text, EngineRate()); }

std::unique_ptr<norvan::framework::Processor> thrumboPlugin::CreateProcessor() { return std::make_unique<processor>(); }

norvan::framework::Info thrumboPlugin::GetInfo() const {
  return {thrumboPluginID, "Thrumbo", "1.0.0", "Kelvane Project", "Fx|Distortion"};
}

norvan::framework::Product ThrumboProduct() {
  return {"Thrumbo", {"Kelvane Project", "", ""}, {std::make_shared<thrumboPlugin>()}};
}

}  // namespace thrumbo
