#include "plugins/bass/thrumbo/processor/processor.h"

#include <algorithm>
#include <bit>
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

inline float processor::plainValue(size_t i) const {
  const norvan::param::Parameter* p = controls_[i];
  const auto n = static_cast<double>(static_cast<float>(p->GetNormalized()));
  return static_cast<float>(p->Min + n * (p->Max - p->Min));
}

uint32_t processor::takeFlags(uint32_t bits) {
  // A request raised during this block stays for the next. Without a
  // pending request there is nothing to clear and no write to the shared
  // word.
  uint32_t f = flags_.load(std::memory_order_acquire);
  if (f & bits) f = flags_.fetch_and(~bits, std::memory_order_acq_rel);
  return f & ~outsideReset;
}

bool processor::takePointFlags(uint32_t& f) {
  // Decided on the very word the exchange replaces: an edit landing between
  // a plain read and the write would have its flags seen without its value.
  for (;;) {
    const uint32_t bits = (f & outsideReset) != 0 ? blockRequests : resetOscillator;
    if ((f & bits) == 0 ||
        flags_.compare_exchange_weak(f, f & ~bits, std::memory_order_acq_rel, std::memory_order_acquire)) {
      const bool outside = (f & outsideReset) != 0;
      f &= ~outsideReset;
      return outside;
    }
  }
}

void processor::takeOwnDividerReset() {
  uint32_t f = flags_.load(std::memory_order_acquire);
  while ((f & (resetDivider | outsideReset)) == resetDivider &&
         !flags_.compare_exchange_weak(f, f & ~resetDivider, std::memory_order_acq_rel, std::memory_order_acquire)) {
  }
}

thrumboEngine::Values processor::plainValues() const {
  thrumboEngine::Values v{};
  for (size_t i = 0; i < v.size(); ++i) v[i] = plainValue(i);
  return v;
}

void processor::configure(thrumboEngine& engine, uint32_t take) {
  const uint32_t f = takeFlags(take);
  engine.Configure(plainValues(), f);
}

namespace {

// Never past a channel's end, whatever the block length claims.
size_t Frames(const norvan::process::Context& ctx) {
  size_t n = static_cast<size_t>(ctx.NumSamples());
  for (const auto& ch : ctx.Input) n = std::min(n, ch.size());
  for (const auto& ch : ctx.Output) n = std::min(n, ch.size());
  return n;
}

}  // namespace

void processor::ProcessAudio(norvan::process::Context* ctx) {
  if (!ctx) return;
  auto engine = engine_.Read();
  if (!engine || ctx->Input.size() != 2 || ctx->Output.size() != 2) {
    for (auto& ch : ctx->Output) std::fill(ch.begin(), ch.end(), 0.0f);
    return;
  }
  configure(*engine, blockRequests);
  engine->RenderBlock(ctx->Input[0].data(), ctx->Input[1].data(), ctx->Output[0].data(), ctx->Output[1].data(),
                      Frames(*ctx));
}

bool processor::TakesWholeBlock(const norvan::process::Context& ctx) {
  if (ctx.Input.size() != 2 || ctx.Output.size() != 2) return false;
  const int32_t total = ctx.NumSamples();
  if (total <= 0 || static_cast<size_t>(total) > thrumboEngine::kLineCapacity) return false;
  // Every point of one of the seven parameters inside the block is applied
  // before the stretch that starts there and raises the divider reset
  // (AutomationParameterChanged); points at or before 0 and at or after the
  // end start no stretch. Inside the block a value that is not finite (which
  // changes nothing and raises nothing), the program parameter and unknown
  // IDs go the cut way.
  size_t points = 0;
  for (const norvan::process::ParameterChange& c : ctx.GetParameterChanges()) {
    if (c.SampleOffset <= 0 || c.SampleOffset >= total) continue;
    if (c.ParamID >= static_cast<uint32_t>(thrumboControlCount) || !std::isfinite(c.Value)) return false;
    if (points == 0 || wholeResets_[points - 1] != c.SampleOffset) {
      wholeResets_[points] = c.SampleOffset;
      wholeMoves_[points++] = 0;
    }
    wholeMoves_[points - 1] |= static_cast<uint8_t>(1u << c.ParamID);
  }
  wholeResets_[points] = thrumboEngine::kNoReset;
  nextPoint_ = 0;
  return points > 0;
}

void processor::ProcessSegment(norvan::process::Context* ctx, int32_t start, int32_t end) {
  if (!ctx || start < 0 || end <= start) return;
  const auto first = static_cast<size_t>(start);
  if (start == 0) {
    // The driver's read section keeps this engine alive through the
    // block's last stretch.
    thrumboEngine* const engine = engine_.ReadInSection();
    lineEngine_ = ctx->Input.size() == 2 && ctx->Output.size() == 2 ? engine : nullptr;
    lineFrames_ = Frames(*ctx);
    mixCount_ = 0;
    if (lineEngine_ != nullptr) {
      const uint32_t f = takeFlags(blockRequests);
      lineValues_ = plainValues();
      lineEngine_->OpenLine(lineValues_, f, ctx->Input[0].data(), ctx->Input[1].data(), lineFrames_,
                            wholeResets_.data());
    }
  } else if (lineEngine_ != nullptr) {
    // Each stretch but the first starts at the next point; should one not,
    // all seven are read again and the engine configured there.
    unsigned moves = (1u << thrumboControlCount) - 1;
    while (wholeResets_[nextPoint_] < start) ++nextPoint_;
    if (wholeResets_[nextPoint_] == start) moves = wholeMoves_[nextPoint_++];
    constexpr unsigned mixMoves = 1u << levelID | 1u << dryID;
    uint32_t f = flags_.load(std::memory_order_acquire);
    if ((moves & ~mixMoves) == 0 && (f & outsideReset) == 0) {
      // Both, straight: the loop below measured slower for these points.
      lineValues_[levelID] = plainValue(levelID);
      lineValues_[dryID] = plainValue(dryID);
      lineEngine_->SetMix(lineValues_[levelID], lineValues_[dryID]);
    } else {
      // Inside the block the divider reset stays raised for the last
      // stretch to take (below): the configuration sees it all the same.
      // A request from outside came with values of its own: this point then
      // takes every request and reads all seven, as a chunk starting here.
      if (takePointFlags(f)) moves = (1u << thrumboControlCount) - 1;
      for (unsigned m = moves; m != 0; m &= m - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(m));
        lineValues_[i] = plainValue(i);
      }
      lineEngine_->ConfigureAt(first, lineValues_, f);
    }
  }
  const size_t last = std::min(static_cast<size_t>(end), lineFrames_);
  const bool closing = static_cast<size_t>(end) >= static_cast<size_t>(ctx->NumSamples());
  if (lineEngine_ == nullptr) {
    for (auto& ch : ctx->Output) {
      const auto span = ch.subspan(std::min(first, ch.size()));
      std::fill_n(span.begin(), std::min(span.size(), last - std::min(last, first)), 0.0f);
    }
    return;
  }
  // The line is rendered as late as it can be: each stretch's gains are
  // kept, and every stretch is mixed once the line is closed.
  if (first < last) {
    const float wet = lineEngine_->Wet(), dry = lineEngine_->Dry();
    MixStretch* prev = mixCount_ > 0 ? &mixes_[mixCount_ - 1] : nullptr;
    if (prev != nullptr && prev->end == first && std::bit_cast<uint32_t>(prev->wet) == std::bit_cast<uint32_t>(wet) &&
        std::bit_cast<uint32_t>(prev->dry) == std::bit_cast<uint32_t>(dry))
      prev->end = last;
    else if (mixCount_ < mixes_.size())
      mixes_[mixCount_++] = {first, last, wet, dry};
  }
  if (!closing) return;
  // Every point raised the divider reset, which the line has made at its
  // frame; the request is taken once, by the last stretch, so one raised
  // after the last point still reaches the next block, and the points in
  // between find it raised and write nothing. One from outside stays: its
  // value is read at the next block's start.
  if (start > 0) takeOwnDividerReset();
  lineEngine_->CloseLine();
  for (size_t k = 0; k < mixCount_; ++k) {
    const MixStretch& s = mixes_[k];
    lineEngine_->MixLine(ctx->Input[0].data(), ctx->Input[1].data(), ctx->Output[0].data(), ctx->Output[1].data(),
                         s.start, s.end, s.wet, s.dry);
  }
  mixCount_ = 0;
}

norvan::Result<> processor::SaveCustomState(norvan::vst3::Writer& w) {
  return WriteCustomState(w, Flags() & persistentFlags);
}

norvan::Result<> processor::LoadCustomState(norvan::vst3::Reader& r) {
  auto bits = ReadCustomState(r);
  if (!bits) return norvan::Fail(bits.error());
  flags_.store(*bits | blockRequests, std::memory_order_release);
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

void processor::ControllerParameterChanged(uint32_t id, double normalized) {
  if (id < static_cast<uint32_t>(thrumboControlCount)) editorWrites_[id].fetch_add(1, std::memory_order_acq_rel);
  // Always the read-modify-write from this thread: a skip on bits seen
  // raised could read them before the audio thread takes them, and the new
  // value would then reach a later block without its reset.
  flags_.fetch_or(flagsFor(id, normalized) | outsideReset, std::memory_order_acq_rel);
}

void processor::AutomationParameterChanged(uint32_t id, double normalized) {
  if (id < static_cast<uint32_t>(thrumboControlCount)) {
    std::atomic<uint64_t>& w = automationWrites_[id];
    w.store(w.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // Automation comes on the audio thread, the one that takes the flags:
  // under dense automation the bits are mostly raised already, and then
  // there is no write to the shared word.
  const uint32_t bits = flagsFor(id, normalized);
  if ((flags_.load(std::memory_order_acquire) & bits) != bits) flags_.fetch_or(bits, std::memory_order_acq_rel);
}

uint32_t processor::flagsFor(uint32_t id, double normalized) const {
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
  return bits;
}

uint64_t processor::EditorWrites(uint32_t id) const {
  if (id >= static_cast<uint32_t>(thrumboControlCount)) return 0;
  return editorWrites_[id].load(std::memory_order_acquire) + automationWrites_[id].load(std::memory_order_acquire);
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
