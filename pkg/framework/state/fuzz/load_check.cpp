/*
 * Feeds arbitrary bytes to the state loader and to the stream reader, and returns a text for the
 * first broken rule or nullopt when none is found. CheckLoad runs checkOne with and without a
 * custom loader, then checkStream with a seekable and a non-seekable stream. Every load goes into
 * a fresh Instance, so no result depends on an earlier one.
 */
#include "pkg/framework/state/fuzz/load_check.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "pkg/framework/state/state.h"
#include "pkg/vst3/errors.h"
#include "pkg/vst3/memstream.h"
#include "pkg/vst3/stream.h"
#include "plugins/bass/thrumbo/params/params.h"

namespace norvan::state::fuzz {
namespace {

// Behaves like the Thrumbo processor's custom block: version 1 and two flag bits.
struct TwoBytes final : CustomState {
  uint32_t flags = 0;
  Result<> SaveCustomState(vst3::Writer& w) override {
    const uint8_t b[2] = {1, static_cast<uint8_t>(flags & 3)};
    return vst3::WriteAll(w, b);
  }
  Result<> LoadCustomState(vst3::Reader& r) override {
    uint8_t b[2];
    if (auto ok = vst3::ReadFull(r, b); !ok) return Fail(ok.error());
    if (b[0] != 1 || b[1] >= 4) return Fail("Thrumbo: invalid saved detector state");
    // Bits 2 and 3 are set on load but never saved: a stored 2 becomes 14, and 14 & 3 writes 2
    // again. Comparisons of flags therefore have to mask with 3.
    flags = b[1] | 12u;
    return {};
  }
};

struct Instance {
  std::unique_ptr<param::Registry> reg = thrumbo::newThrumboParameters();
  TwoBytes custom;
  Instance() {
    (void)reg->Add({param::Choice(thrumbo::programID, "Program", {{0, "Sub Bass Synthesizer", {}}})
                        .AddFlags(param::IsProgramChange)
                        .Build()});
    // Off the defaults, so that a partial load would show.
    for (auto* p : reg->All()) p->SetNormalized(0.375);
  }
  // Values come in registry order, so two vectors are comparable only between instances built the
  // same way.
  std::vector<double> values() const {
    std::vector<double> v;
    for (auto* p : reg->All()) v.push_back(p->GetNormalized());
    return v;
  }
};

std::optional<std::string> checkOne(const uint8_t* data, size_t size, bool withCustom) {
  Instance inst;
  Manager m = NewManager(inst.reg.get(), withCustom ? &inst.custom : nullptr);
  auto before = inst.values();
  auto r = m.LoadBytes(std::span<const uint8_t>(data, size));
  auto after = inst.values();
  // The negated test also catches NaN, for which both comparisons are false.
  for (double v : after)
    if (!(v >= 0 && v <= 1)) return "a parameter holds a value outside 0..1";
  // ErrNoCustomLoader is not treated as a failed load: Manager::Load returns it after the
  // parameters have been applied, so that case goes on to the save and reload below.
  if (!r && !r.error().Is(ErrNoCustomLoader)) {
    if (after != before) return "a failed load changed parameters: " + r.error().Text();
    if (r.error().Text().empty()) return "an error without text";
    return std::nullopt;
  }
  if (!r && withCustom) return "no-custom-loader error with a loader";

  // What loaded must save and load again to the same values.
  auto saved = m.SaveBytes();
  if (!saved) return "save after load failed: " + saved.error().Text();
  Instance again;
  Manager m2 = NewManager(again.reg.get(), withCustom ? &again.custom : nullptr);
  if (auto ok = m2.LoadBytes(*saved); !ok) return "reload failed: " + ok.error().Text();
  if (again.values() != after) return "reload gave other values";
  if (withCustom && (again.custom.flags & 3) != (inst.custom.flags & 3)) return "reload gave other custom flags";
  return std::nullopt;
}

// The host path: the bytes arrive in a stream and are read whole first.
std::optional<std::string> checkStream(const uint8_t* data, size_t size, bool seekable) {
  IBStream* s = vst3::NewMemoryStream(true);
  if (!s) return std::nullopt;
  int32_t wrote = 0;
  s->lpVtbl->write(s, const_cast<uint8_t*>(data), static_cast<int32_t>(size), &wrote);
  // Writing leaves the position at the end, so rewind before reading. The seekable flag is changed
  // only afterwards, which keeps the rewind independent of it.
  s->lpVtbl->seek(s, 0, kIBSeekSet, nullptr);
  vst3::AsMemoryStream(s)->seekable = seekable;
  vst3::StreamWrapper w(s);
  auto bytes = w.ReadAll();
  std::optional<std::string> out;
  if (!bytes)
    out = "ReadAll failed: " + bytes.error().Text();
  else if (*bytes != std::vector<uint8_t>(data, data + size))
    out = "ReadAll returned other bytes";
  // Mismatches are kept in out instead of returned early, so every outcome reaches this release.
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

}  // namespace norvan::state::fuzz
