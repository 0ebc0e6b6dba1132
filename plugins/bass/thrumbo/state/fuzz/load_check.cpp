/*
 * Runs one input through load, save and reload, once with the custom block and once without, then
 * reads it back from a memory stream in seekable and non-seekable form. Each run builds its own
 * parameters or stream, so nothing carries over between runs. A broken invariant comes back as
 * text, and CheckLoad stops at the first one.
 */
#include "plugins/bass/thrumbo/state/fuzz/load_check.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "pkg/framework/state/state.h"
#include "pkg/vst3/errors.h"
#include "pkg/vst3/memstream.h"
#include "pkg/vst3/stream.h"
#include "plugins/bass/thrumbo/params/params.h"
#include "plugins/bass/thrumbo/state/custom_state.h"

namespace thrumbo::fuzz {

namespace state = norvan::state;
namespace param = norvan::param;
namespace vst3 = norvan::vst3;
using norvan::Result;
namespace {

// The processor's custom block through its own codec, with the flag word
// kept as the processor keeps it.
struct customBlock final : state::CustomState {
  static constexpr uint32_t persistentBits = 3;  // the engine's persistentFlags
  uint32_t flags = 0;
  Result<> SaveCustomState(vst3::Writer& w) override { return WriteCustomState(w, flags & persistentBits); }
  Result<> LoadCustomState(vst3::Reader& r) override {
    auto bits = ReadCustomState(r);
    if (!bits) return norvan::Fail(bits.error());
    // A successful read is below 4, so the added 12 never overlaps it: 2 becomes 14, and the mask
    // on saving gives 2 again. A failed read leaves flags untouched.
    flags = *bits | 12u;
    return {};
  }
};

// Thrumbo's parameters with the program parameter the framework adds.
struct Instance {
  std::unique_ptr<param::Registry> reg = newThrumboParameters();
  customBlock custom;
  Instance() {
    (void)reg->Add({param::Choice(programID, "Program", {{0, "Sub Bass Synthesizer", {}}})
                        .AddFlags(param::IsProgramChange)
                        .Build()});
    // Off the defaults, so that a partial load would show.
    for (auto* p : reg->All()) p->SetNormalized(0.375);
  }
  std::vector<double> values() const {
    std::vector<double> v;
    for (auto* p : reg->All()) v.push_back(p->GetNormalized());
    return v;
  }
};

std::optional<std::string> checkOne(const uint8_t* data, size_t size, bool withCustom) {
  Instance inst;
  state::Manager m = state::NewManager(inst.reg.get(), withCustom ? &inst.custom : nullptr);
  auto before = inst.values();
  auto r = m.LoadBytes(std::span<const uint8_t>(data, size));
  auto after = inst.values();
  // The range test is negated so that NaN, which fails both comparisons, is caught too.
  for (double v : after)
    if (!(v >= 0 && v <= 1)) return "a parameter holds a value outside 0..1";
  // ErrNoCustomLoader does not count as a failed load: without a loader the run goes on to save
  // and reload whatever values are now set.
  if (!r && !r.error().Is(state::ErrNoCustomLoader)) {
    if (after != before) return "a failed load changed parameters: " + r.error().Text();
    if (r.error().Text().empty()) return "an error without text";
    return std::nullopt;
  }
  if (!r && withCustom) return "no-custom-loader error with a loader";

  // What loaded must save and load again to the same values.
  auto saved = m.SaveBytes();
  if (!saved) return "save after load failed: " + saved.error().Text();
  Instance again;
  state::Manager m2 = state::NewManager(again.reg.get(), withCustom ? &again.custom : nullptr);
  if (auto ok = m2.LoadBytes(*saved); !ok) return "reload failed: " + ok.error().Text();
  // Exact comparison without a tolerance, so even a rounding step in the saved form would show.
  if (again.values() != after) return "reload gave other values";
  // Only the persistent bits count. A block that was never loaded has flags 0, while reloading its
  // saved 0 gives 12.
  if (withCustom && (again.custom.flags & 3) != (inst.custom.flags & 3)) return "reload gave other custom flags";
  return std::nullopt;
}

// The host path: the bytes arrive in a stream and are read whole first.
std::optional<std::string> checkStream(const uint8_t* data, size_t size, bool seekable) {
  IBStream* s = vst3::NewMemoryStream(true);
  if (!s) return std::nullopt;
  int32_t wrote = 0;
  s->lpVtbl->write(s, const_cast<uint8_t*>(data), static_cast<int32_t>(size), &wrote);
  // Rewinds so that ReadAll starts at the first byte, and does so before seekable may be turned
  // off.
  s->lpVtbl->seek(s, 0, kIBSeekSet, nullptr);
  vst3::AsMemoryStream(s)->seekable = seekable;
  vst3::StreamWrapper w(s);
  auto bytes = w.ReadAll();
  // The outcome is collected here instead of returned early, so that the stream is released
  // whether the read succeeded or not.
  std::optional<std::string> out;
  if (!bytes)
    out = "ReadAll failed: " + bytes.error().Text();
  else if (*bytes != std::vector<uint8_t>(data, data + size))
    out = "ReadAll returned other bytes";
  s->lpVtbl->release(s);
  return out;
}

}  // namespace

std::optional<std::string> CheckLoad(const uint8_t* data, size_t size) {
  for (bool custom : {true, false})
    if (auto bad = checkOne(data, size, custom)) return bad;
  for (bool seekable : {true, false})
    if (auto bad = checkStream(data, size, seekable)) return bad;
  return std::nullopt;
}

}  // namespace thrumbo::fuzz
