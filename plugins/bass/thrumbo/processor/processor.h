// The Thrumbo processor: the plug-in's implementation of the framework's
// Processor, with its seven parameters, stereo buses, flags word, engine and
// the per-parameter edit counters the editor watches; and the product record
// the module registers at load time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "internal/product/product.h"
#include "pkg/base/reclaim.h"
#include "pkg/framework/bus/bus.h"
#include "pkg/framework/param/param.h"
#include "pkg/framework/plugin/plugin.h"
#include "pkg/framework/plugin/processor.h"
#include "pkg/plugin/programs.h"
#include "pkg/vst3/io.h"
#include "plugins/bass/thrumbo/engine/engine.h"
#include "plugins/bass/thrumbo/params/params.h"

namespace thrumbo {

// The plug-in's reverse-domain identifier. Its MD5-derived class ID is what
// hosts store in their projects: changing this string orphans every saved
// session, so it is fixed for good.
inline constexpr const char* thrumboPluginID = "com.kelvane.thrumbo";

// Flag bits of processor::Flags().
inline constexpr uint32_t tuneEdited = thrumboEngine::tuneEdited;
inline constexpr uint32_t detectorPrimed = thrumboEngine::detectorPrimed;
inline constexpr uint32_t resetDivider = thrumboEngine::resetDivider;
inline constexpr uint32_t resetOscillator = thrumboEngine::resetOscillator;
inline constexpr uint32_t persistentFlags = thrumboEngine::persistentFlags;

class processor final : public norvan::framework::Processor,
                        public norvan::framework::ControllerParameterProcessor,
                        public norvan::framework::AutomationParameterProcessor,
                        public norvan::framework::SegmentedProcessor,
                        public norvan::framework::StatefulProcessor,
                        public norvan::framework::FactoryProgramProvider,
                        public norvan::framework::EditorProvider {
 public:
  processor();
  processor(const processor&) = delete;
  processor& operator=(const processor&) = delete;

  norvan::bus::Configuration* GetBuses() override { return &buses_; }
  int32_t GetLatencySamples() override { return 0; }
  norvan::param::Registry* GetParameters() override { return parameters_.get(); }
  int32_t GetTailSamples() override { return 0; }
  // Replaces the engine for the sample rate (rounded to single precision);
  // "Thrumbo: invalid sample rate %g" for a rate that is not positive and
  // finite, keeping the previous engine.
  norvan::Result<> Initialize(double sampleRate, int32_t maxBlockSize) override;
  // Renders one block or chunk: two channels in, two out, through the
  // engine; without an engine or with another layout the outputs are silent.
  void ProcessAudio(norvan::process::Context* ctx) override;
  // Automated blocks are taken whole: the engine renders one line over the
  // block, configured again at each point that moves a setting other than
  // Level and Dry Mix (a new Tune alone goes into the running line), and
  // each stretch only mixes.
  // The bits are those of the block cut at the automation, chunk by chunk.
  // Inside such a block each point reads only the parameters it moves; a
  // controller edit or state load that landed since takes effect at the
  // next point, which then reads all seven and takes every request as a
  // chunk's start does, or else with the next block.
  bool TakesWholeBlock(const norvan::process::Context& ctx) override;
  void ProcessSegment(norvan::process::Context* ctx, int32_t start, int32_t end) override;
  // Activation requests an oscillator reset for the next block.
  norvan::Result<> SetActive(bool active) override;

  // Edit bookkeeping, the same for both sources of a change.
  void ControllerParameterChanged(uint32_t id, double normalized) override;
  void AutomationParameterChanged(uint32_t id, double normalized) override;

  // Two bytes: version 1 and the persistent flag bits.
  norvan::Result<> SaveCustomState(norvan::vst3::Writer& w) override;
  // Restores the persistent bits, raises both reset requests and counts a
  // change of every parameter; "Thrumbo: invalid saved detector state".
  norvan::Result<> LoadCustomState(norvan::vst3::Reader& r) override;

  // One program, "Sub Bass Synthesizer", on program parameter 7.
  norvan::programs::FactoryProgramList FactoryPrograms() override;
  // Choosing the one program changes no parameter.
  void ApplyFactoryProgram(int32_t index) override { (void)index; }

  // The X11 panel editor (defined with the editor, plugins/bass/thrumbo/editor).
  std::unique_ptr<norvan::editor::EditorView> CreateEditor(const norvan::editor::EditorContext& ctx) override;

  // The flags word (atomic read).
  uint32_t Flags() const { return flags_.load(std::memory_order_acquire) & ~outsideReset; }
  // How often parameter `id` (0 … 6) was changed from outside the editor's
  // own snapshot; 0 for other ids.
  uint64_t EditorWrites(uint32_t id) const;
  // The current engine's rate, or 0 while there is none.
  double EngineRate() const;

  // The parameters' own value texts, bound to this instance.
  std::string FormatTune(double plain) const;
  std::string FormatRelease(double plain) const;
  norvan::Result<double> ParseRelease(std::string_view text) const;

 private:
  // The flag bits a change of `id` to `normalized` asks for.
  uint32_t flagsFor(uint32_t id, double normalized) const;
  // Parameter i's plain value as the engine takes it: the normalized value
  // rounded to single precision, scaled in double, stored as float.
  float plainValue(size_t i) const;
  // All seven, in the engine's order.
  thrumboEngine::Values plainValues() const;
  // Raised with resetDivider, in the same write, by every request from
  // outside the audio thread (controller edits, state loads); never seen
  // outside the processor. A block taken whole makes its own points' divider
  // resets in the line and takes their request at its end, but leaves one
  // marked so: that edit's value waits for the next point or block, and its
  // reset with it.
  static constexpr uint32_t outsideReset = 16;
  // A block's or chunk's first configuration takes these.
  static constexpr uint32_t blockRequests = resetDivider | resetOscillator | outsideReset;
  // Takes the one-shot requests in `bits`; returns the flags as read,
  // without outsideReset.
  uint32_t takeFlags(uint32_t bits);
  // At a point inside a block taken whole, from `f` as just read: takes a
  // pending oscillator reset, or every request when one from outside came
  // (true: all seven values are then to be read again). Leaves in `f` the
  // flags as replaced, without outsideReset.
  bool takePointFlags(uint32_t& f);
  // At the end of a block taken whole: takes the divider reset its own
  // points raised, unless one from outside came with it.
  void takeOwnDividerReset();
  // Configures the engine from the parameters and the flags, taking the
  // one-shot requests in `take`.
  void configure(thrumboEngine& engine, uint32_t take);

  std::unique_ptr<norvan::param::Registry> parameters_;
  norvan::bus::Configuration buses_;
  std::array<norvan::param::Parameter*, thrumboControlCount> controls_{};
  std::atomic<uint32_t> flags_{0};
  // Replaced whole by Initialize while the audio thread may hold the old one.
  norvan::reclaim::Cell<thrumboEngine> engine_;
  std::mutex engineMu_;  // serialises engine publication
  // EditorWrites is the sum of the two: the audio thread alone counts
  // automation, with no locked instruction per point; the other sources
  // may meet on any thread.
  std::array<std::atomic<uint64_t>, thrumboControlCount> editorWrites_{};
  std::array<std::atomic<uint64_t>, thrumboControlCount> automationWrites_{};
  // The block taken whole: the frames of its points, at each of which the
  // automation resets the divider (ascending, ended by kNoReset), the
  // parameters each point moves (bit i: parameter i) with a cursor at the
  // next point to come, the snapshot the engine was last given (read whole
  // at the block's start, then only what each point moves), and the engine
  // holding its line (null without an engine or with another channel
  // layout: silence).
  std::array<int32_t, thrumboEngine::kLineCapacity + 1> wholeResets_{};
  std::array<uint8_t, thrumboEngine::kLineCapacity + 1> wholeMoves_{};
  size_t nextPoint_ = 0;
  thrumboEngine::Values lineValues_{};
  thrumboEngine* lineEngine_ = nullptr;
  size_t lineFrames_ = 0;  // the block's frames, within its channels
  // The stretches still to mix, with their gains; neighbours with the same
  // gains are one.
  struct MixStretch {
    size_t start, end;
    float wet, dry;
  };
  std::array<MixStretch, thrumboEngine::kLineCapacity> mixes_{};
  size_t mixCount_ = 0;
};

// The Thrumbo plug-in class: stateless; each CreateProcessor is a new instance.
class thrumboPlugin final : public norvan::framework::Plugin {
 public:
  std::unique_ptr<norvan::framework::Processor> CreateProcessor() override;
  norvan::framework::Info GetInfo() const override;
};

// Name "Thrumbo", vendor "Kelvane Project" with empty URL and e-mail, one class.
norvan::framework::Product ThrumboProduct();

}  // namespace thrumbo
