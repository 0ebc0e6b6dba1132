/*
 * Saves and loads plugin state as a magic header, a version, a counted list of parameter id and
 * value pairs, and a marker that may be followed by a custom block. Save writes these parts in
 * order, and Load reads them in the same order. Load collects the values first and touches the
 * registry only once the whole input has been accepted, so malformed input leaves the parameters
 * as they were. SaveBytes and LoadBytes run the same code over memory.
 */
#include "pkg/framework/state/state.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <string>

namespace norvan::state {

const Error ErrNilRegistry = Error::Sentinel("state manager requires a parameter registry");
const Error ErrInvalidFormat = Error::Sentinel("invalid state format");
const Error ErrUnsupportedVersion = Error::Sentinel("unsupported state version");
const Error ErrNoCustomLoader =
    Error::Sentinel("state contains custom data but no custom load function is registered");

namespace {

constexpr uint8_t kMagic[magicHeaderSize] = {'N', 'O', 'R', 'V', 'A', 'N'};

// "<cause>: <suffix>", for messages whose cause comes first
// ("<short read>: bad magic header").
Error after(const Error& cause, const std::string& suffix) {
  return Error::WithCause(cause.Text() + ": " + suffix, cause);
}

struct pendingValue {
  param::Parameter* param;
  double value;
};

}  // namespace

// The manager keeps plain pointers, so registry and custom must outlive it and its copies. With a
// null custom both functions stay empty, which Save and Load take as having no custom state.
Manager NewManager(param::Registry* registry, CustomState* custom) {
  Manager m;
  m.registry = registry;
  if (custom) {
    m.customSave = [custom](vst3::Writer& w) { return custom->SaveCustomState(w); };
    m.customLoad = [custom](vst3::Reader& r) { return custom->LoadCustomState(r); };
  }
  return m;
}

// An error can leave w partly written; SaveBytes avoids handing that out by dropping its buffer on
// failure.
Result<> Manager::Save(vst3::Writer& w) const {
  if (!registry) return Fail(ErrNilRegistry);
  std::vector<param::Parameter*> params = registry->All();

  if (auto r = vst3::WriteAll(w, kMagic); !r) return Fail(r.error().Wrap("write state header"));
  if (auto r = vst3::WriteU32(w, FormatVersion); !r) return Fail(r.error().Wrap("write state version"));
  // 2147483648 is one more than an int32_t can hold. Without this check the cast below could give
  // a negative count, which Load rejects.
  if (params.size() >= 2147483648u)
    return Fail(after(ErrInvalidFormat, std::to_string(params.size()) + " parameters exceed the format limit"));
  if (auto r = vst3::WriteI32(w, static_cast<int32_t>(params.size())); !r)
    return Fail(r.error().Wrap("write parameter count"));
  for (param::Parameter* p : params) {
    if (auto r = vst3::WriteU32(w, p->ID); !r)
      return Fail(r.error().Wrap("write parameter " + std::to_string(p->ID) + " id"));
    if (auto r = vst3::WriteF64(w, p->GetNormalized()); !r)
      return Fail(r.error().Wrap("write parameter " + std::to_string(p->ID) + " value"));
  }

  if (!customSave) {
    if (auto r = vst3::WriteU32(w, 0); !r) return Fail(r.error().Wrap("write custom state marker"));
    return {};
  }
  // The block is framed by its length, so it is collected before anything of it is written.
  vst3::BufferWriter custom;
  // Runs before the marker is written, so a failing custom save never leaves a marker without its
  // block.
  if (auto r = customSave(custom); !r) return Fail(r.error().Wrap("save custom state"));
  if (auto r = vst3::WriteU32(w, 1); !r) return Fail(r.error().Wrap("write custom state marker"));
  if (auto r = vst3::WriteU64(w, custom.Bytes().size()); !r) return Fail(r.error().Wrap("write custom state length"));
  if (!custom.Bytes().empty())
    if (auto r = vst3::WriteAll(w, custom.Bytes()); !r) return Fail(r.error().Wrap("write custom state"));
  return {};
}

Result<> Manager::Load(vst3::Reader& r) const {
  if (!registry) return Fail(ErrNilRegistry);

  uint8_t magic[magicHeaderSize];
  if (auto ok = vst3::ReadFull(r, magic); !ok) return Fail(ok.error().Wrap("read state header"));
  if (std::memcmp(magic, kMagic, magicHeaderSize) != 0) return Fail(after(ErrInvalidFormat, "bad magic header"));

  auto version = vst3::ReadU32(r);
  if (!version) return Fail(version.error().Wrap("read state version"));
  if (*version == 0 || *version > FormatVersion)
    return Fail(after(ErrUnsupportedVersion,
                      std::to_string(*version) + " (supported: 1.." + std::to_string(FormatVersion) + ")"));

  auto count = vst3::ReadI32(r);
  if (!count) return Fail(count.error().Wrap("read parameter count"));
  if (*count < 0) return Fail(after(ErrInvalidFormat, "negative parameter count " + std::to_string(*count)));

  // One entry per registered parameter, so a stream of endless repeats cannot
  // grow it. A later record replaces an earlier one unless it is NaN or
  // infinite, which SetNormalized would ignore: the same outcome as applying
  // every record in stream order.
  std::vector<pendingValue> pending;
  // Maps a parameter to its index in pending.
  std::unordered_map<param::Parameter*, size_t> slot;
  // The count is not used to reserve memory; one larger than the actual data just ends in a read
  // error.
  for (int32_t i = 0; i < *count; ++i) {
    auto id = vst3::ReadU32(r);
    if (!id) return Fail(id.error().Wrap("read parameter id"));
    auto value = vst3::ReadF64(r);
    if (!value) return Fail(value.error().Wrap("read parameter " + std::to_string(*id) + " value"));
    param::Parameter* p = registry->Get(*id);
    // Unknown ids are skipped only after their value has been read, which keeps the reader aligned
    // on the next record.
    if (!p) continue;
    // For one id with the records 0.2, NaN, 0.7, the first adds an entry, the NaN is passed over
    // and 0.7 overwrites it, so 0.7 is applied. A NaN that comes first is stored, but any later
    // finite value replaces it.
    auto [it, fresh] = slot.try_emplace(p, pending.size());
    if (fresh)
      pending.push_back({p, *value});
    else if (std::isfinite(*value))
      pending[it->second].value = *value;
  }

  auto marker = vst3::ReadU32(r);
  if (!marker) return Fail(marker.error().Wrap("read custom state marker"));
  std::optional<Error> customResult;
  // Any nonzero marker means a block follows, although Save writes only 1.
  if (*marker != 0) {
    if (*version >= customStateFramedVersion) {
      auto length = vst3::ReadU64(r);
      if (!length) return Fail(length.error().Wrap("read custom state length"));
      if (*length > maxCustomStateSize)
        return Fail(after(ErrInvalidFormat, "custom state length " + std::to_string(*length) + " exceeds limit " +
                                                std::to_string(maxCustomStateSize)));
      if (customLoad) {
        // The limit keeps the loader inside its block, and what it leaves unread is then
        // discarded. With a length of 5 and a loader that takes 2 bytes, 3 are skipped.
        vst3::LimitedReader block(r, *length);
        if (auto ok = customLoad(block); !ok) return Fail(ok.error().Wrap("load custom state"));
        if (auto ok = vst3::DiscardAll(block); !ok) return Fail(ok.error().Wrap("skip trailing custom state"));
      } else {
        if (auto ok = vst3::DiscardN(r, *length); !ok) return Fail(ok.error().Wrap("skip custom state"));
        // Held back rather than returned here, so that the parameters are still applied before the
        // caller hears of the missing loader.
        customResult = ErrNoCustomLoader;
      }
    } else if (customLoad) {
      // Older versions store no length, so the loader reads directly from the stream. Without a
      // loader the end of the block is unknown, and everything that remains is skipped.
      if (auto ok = customLoad(r); !ok) return Fail(ok.error().Wrap("load custom state"));
    } else {
      if (auto ok = vst3::DiscardAll(r); !ok) return Fail(ok.error().Wrap("skip custom state"));
      customResult = ErrNoCustomLoader;
    }
  }

  // Reached only when all reads and the custom loader have succeeded. Keep any new check that can
  // fail above this loop, or a rejected state could leave some parameters changed.
  for (const pendingValue& pv : pending) pv.param->SetNormalized(pv.value);
  if (customResult) return Fail(*customResult);
  return {};
}

Result<std::vector<uint8_t>> Manager::SaveBytes() const {
  vst3::BufferWriter w;
  if (auto ok = Save(w); !ok) return Fail(ok.error());
  return w.Take();
}

// Bytes left over after the state are not reported as an error.
Result<> Manager::LoadBytes(std::span<const uint8_t> data) const {
  vst3::BytesReader r(data);
  return Load(r);
}

}  // namespace norvan::state
