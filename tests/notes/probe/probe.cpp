// A test-only plug-in with note events, to watch from outside what the
// framework hands a processor and what it sends back to the host. It is
// never part of the shipped bundle.
//
// Two classes:
// - "Note Probe": an event input bus, an event output bus and a MIDI
//   controller mapping (below);
// - "Note Probe Output Only": an event output bus and no event input bus.
//
// Each piece of a block (ProcessAudio call) reports the events of its input
// queue on the stereo output: channel 0 sample 0 holds their count, and for
// event k sample 1 + k holds Offset·16 + Type on channel 0 and
// Channel·2^16 + Data1·2^8 + Data2 on channel 1 (both exact in a float).
// Every other sample of the piece is 0.
//
// Each input event is echoed to the output queue at its offset, except a
// note numbered 1: that one makes the processor add the notes of
// kTriggered instead, most of which the framework must not send.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "internal/product/product.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/framework/process/context.h"
#include "pkg/midi/midi.h"

namespace {

using norvan::midi::Event;
using norvan::midi::EventType;

constexpr uint8_t kTriggerNote = 1;

// What a trigger note makes the processor add. Offsets are relative to the
// piece, counted from its end when `fromEnd` is set.
struct triggered {
  EventType type;
  bool fromEnd;
  int32_t offset;
  uint8_t channel, note, velocity;
};
constexpr triggered kTriggered[] = {
    {norvan::midi::EventTypeNoteOn, true, 0, 0, 60, 100},       // at the length: dropped
    {norvan::midi::EventTypeNoteOn, false, -1, 0, 60, 100},     // before the piece: dropped
    {norvan::midi::EventTypeNoteOn, false, 3, 16, 60, 100},     // channel 16: dropped
    {norvan::midi::EventTypeNoteOn, false, 3, 0, 128, 100},     // note 128: dropped
    {norvan::midi::EventTypeNoteOff, false, 3, 0, 60, 128},     // velocity 128: dropped
    {norvan::midi::EventTypeControlChange, false, 3, 0, 60, 100},  // not a note: dropped
    {norvan::midi::EventTypePolyPressure, false, 3, 0, 60, 100},   // not a note: dropped
    {norvan::midi::EventTypeNoteOff, true, -1, 15, 127, 127},   // the last sample: sent
    {norvan::midi::EventTypeNoteOn, false, 0, 0, 0, 0},         // the first sample: sent
};

class probeProcessor final : public norvan::framework::Processor {
 public:
  explicit probeProcessor(bool eventInput) : registry_(norvan::param::NewRegistry()) {
    buses_ = norvan::bus::Stereo();
    if (eventInput)
      buses_.eventBuses.push_back(
          norvan::bus::newInfo(norvan::bus::kEvent, norvan::bus::kInput, 16, "Notes In", norvan::bus::kMain, true));
    buses_.eventBuses.push_back(
        norvan::bus::newInfo(norvan::bus::kEvent, norvan::bus::kOutput, 16, "Notes Out", norvan::bus::kMain, true));
    (void)registry_->Add({norvan::param::New(0, "Gain").Build(), norvan::param::New(7, "Mod").Build()});
    seen_.reserve(256);
  }
  norvan::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  norvan::param::Registry* GetParameters() override { return registry_.get(); }
  int32_t GetTailSamples() override { return 0; }
  norvan::Result<> Initialize(double, int32_t) override { return {}; }
  norvan::Result<> SetActive(bool) override { return {}; }

  void ProcessAudio(norvan::process::Context* ctx) override {
    for (auto& ch : ctx->Output) std::fill(ch.begin(), ch.end(), 0.0f);
    if (!ctx->eventBuffer) return;
    seen_.clear();
    ctx->eventBuffer->Input().AppendAllEvents(seen_);
    const int32_t n = ctx->NumSamples();
    if (ctx->Output.size() == 2 && !ctx->Output[0].empty()) {
      ctx->Output[0][0] = static_cast<float>(seen_.size());
      for (size_t k = 0; k < seen_.size() && k + 1 < ctx->Output[0].size(); ++k) {
        const Event& e = seen_[k];
        ctx->Output[0][k + 1] = static_cast<float>(e.Offset * 16 + e.Type);
        ctx->Output[1][k + 1] = static_cast<float>((e.Channel << 16) | (e.Data1 << 8) | e.Data2);
      }
    }
    for (const Event& e : seen_) {
      if (e.Data1 != kTriggerNote) {
        ctx->eventBuffer->Output().Add(e);
        continue;
      }
      for (const triggered& t : kTriggered) {
        Event o;
        o.Type = t.type;
        o.Offset = t.fromEnd ? n + t.offset : t.offset;
        o.Channel = t.channel;
        o.Data1 = t.note;
        o.Data2 = t.velocity;
        ctx->eventBuffer->Output().Add(o);
      }
    }
  }

 private:
  norvan::bus::Configuration buses_;
  std::unique_ptr<norvan::param::Registry> registry_;
  std::vector<Event> seen_;
};

// Controller 1 (modulation wheel) on any channel → Mod (7); the pitch-bend
// pseudo-controller 129 on channel 15 only → Gain (0); controller 2 → the
// no-parameter ID; controller 3 → 99, which is not registered; controller
// 130 → Mod. The framework's own bounds decide what the host gets.
class mappingProcessor final : public norvan::framework::Processor, public norvan::framework::MIDIControllerMapper {
 public:
  mappingProcessor() : inner_(true) {}
  norvan::bus::Configuration* GetBuses() override { return inner_.GetBuses(); }
  int32_t GetLatencySamples() override { return 0; }
  norvan::param::Registry* GetParameters() override { return inner_.GetParameters(); }
  int32_t GetTailSamples() override { return 0; }
  norvan::Result<> Initialize(double rate, int32_t block) override { return inner_.Initialize(rate, block); }
  norvan::Result<> SetActive(bool a) override { return inner_.SetActive(a); }
  void ProcessAudio(norvan::process::Context* ctx) override { inner_.ProcessAudio(ctx); }

  std::optional<uint32_t> MIDIControllerAssignment(int32_t, int16_t channel, int16_t controller) override {
    switch (controller) {
      case 1: return 7;
      case 2: return 0xFFFFFFFFu;
      case 3: return 99;
      case 129: return channel == 15 ? std::optional<uint32_t>(0) : std::nullopt;
      case 130: return 7;
      default: return std::nullopt;
    }
  }

 private:
  probeProcessor inner_;
};

class probePlugin final : public norvan::framework::Plugin {
 public:
  explicit probePlugin(bool eventInput) : eventInput_(eventInput) {}
  std::unique_ptr<norvan::framework::Processor> CreateProcessor() override {
    if (eventInput_) return std::make_unique<mappingProcessor>();
    return std::make_unique<probeProcessor>(false);
  }
  norvan::framework::Info GetInfo() const override {
    if (eventInput_) return {"com.kelvane.test.noteprobe", "Note Probe", "1.0.0", "Kelvane Project", "Instrument"};
    return {"com.kelvane.test.noteprobe.out", "Note Probe Output Only", "1.0.0", "Kelvane Project", "Fx"};
  }

 private:
  bool eventInput_;
};

}  // namespace

extern "C" void NorvanModuleInit(void) {
  norvan::framework::Product{
      "Note Probe", {"Kelvane Project", "", ""}, {std::make_shared<probePlugin>(true), std::make_shared<probePlugin>(false)}}
      .MustRegister();
}
