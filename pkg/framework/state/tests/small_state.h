// A small plug-in state of the framework's own, for the state tests and the
// state benchmark: a choice, six continuous or stepped controls and a
// program-change parameter (IDs 0 … 7, registered in ID order), and a
// two-byte custom block (version 1 and two flag bits).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "pkg/framework/param/param.h"
#include "pkg/framework/state/state.h"
#include "pkg/vst3/errors.h"
#include "pkg/vst3/io.h"

namespace norvan::state::testing {

inline constexpr uint32_t kChoice = 0, kGain = 1, kFreq = 2, kMix = 3, kLevelDb = 4, kTime = 5, kSteps = 6,
                          kProgram = 7;
inline constexpr int kParameterCount = 8;

inline std::unique_ptr<param::Registry> NewSmallRegistry() {
  auto reg = param::NewRegistry();
  auto added = reg->Add({
      param::Choice(kChoice, "Mode", {{0, "A", {}}, {1, "B", {}}, {2, "C", {}}}).Build(),
      param::New(kGain, "Gain").Range(0, 100).Default(30).Unit("%").Build(),
      param::New(kFreq, "Freq").Range(10, 400).Default(10).Unit("Hz").Build(),
      param::New(kMix, "Mix").Range(0, 100).Default(10).Unit("%").Build(),
      param::New(kLevelDb, "Level").Range(-60, 0).Default(-24).Unit("dB").Build(),
      param::New(kTime, "Time").Range(0, 1).Default(0.65).Build(),
      param::New(kSteps, "Steps").Range(0, 64).Steps(64).Build(),
      param::Choice(kProgram, "Program", {{0, "Init", {}}}).AddFlags(param::IsProgramChange).Build(),
  });
  if (!added) throw std::logic_error(added.error().Text());
  return reg;
}

// Saves version 1 and the two low flag bits; a load keeps the bits and sets
// the two above them, so the test sees that a load happened.
struct TwoByteCustom final : CustomState {
  std::atomic<uint32_t> flags{0};
  int loads = 0;
  Result<> SaveCustomState(vst3::Writer& w) override {
    const uint8_t b[2] = {1, static_cast<uint8_t>(flags.load() & 3)};
    auto n = w.Write(b);
    if (!n) return Fail(n.error());
    if (*n < 2) return Fail(vst3::ErrShortWrite);
    return {};
  }
  Result<> LoadCustomState(vst3::Reader& r) override {
    uint8_t b[2];
    if (auto ok = vst3::ReadFull(r, b); !ok) return Fail(ok.error());
    if (b[0] != 1 || b[1] >= 4) return Fail("test: invalid custom state");
    flags = b[1] | 12u;
    loads++;
    return {};
  }
};

}  // namespace norvan::state::testing
