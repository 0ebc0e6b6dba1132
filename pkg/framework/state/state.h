// The component state format: parameter values and a framed custom block.
//
//   "NORVAN" | version u32 (2) | count i32 | count × (id u32, normalized f64)
//   | marker u32 (0, or 1 = a block follows) | length u64 | custom bytes
//
// All little-endian. Version 1 (read only) has no length: the custom bytes run
// to the end of the data. Loading is all-or-nothing for parameters: values are
// applied only after the header, the records and the custom block have been
// read without error. Unregistered IDs are skipped, so states from a build with
// more parameters load. Hosts hand us these bytes from project files: every
// length is checked before use and nothing is allocated from a stored size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pkg/base/error.h"
#include "pkg/framework/param/param.h"
#include "pkg/vst3/io.h"

namespace norvan::state {

inline constexpr size_t magicHeaderSize = 6;
inline constexpr uint32_t FormatVersion = 2;
inline constexpr uint32_t customStateFramedVersion = 2;
inline constexpr uint64_t maxCustomStateSize = 67108864;  // 64 MiB

extern const Error ErrNilRegistry;         // "state manager requires a parameter registry"
extern const Error ErrInvalidFormat;       // "invalid state format"
extern const Error ErrUnsupportedVersion;  // "unsupported state version"
extern const Error ErrNoCustomLoader;      // "state contains custom data but no custom load function is registered"

// A processor's own bytes inside the state. The reader handed to
// LoadCustomState ends where the block ends; bytes it leaves are skipped.
// Both run on the host's UI thread while audio may be processing.
class CustomState {
 public:
  virtual ~CustomState() = default;
  virtual Result<> SaveCustomState(vst3::Writer& w) = 0;
  virtual Result<> LoadCustomState(vst3::Reader& r) = 0;
};

using CustomSaveFunc = std::function<Result<>(vst3::Writer&)>;
using CustomLoadFunc = std::function<Result<>(vst3::Reader&)>;

// Built afresh for every save and load; holds nothing between calls.
struct Manager {
  param::Registry* registry = nullptr;  // required
  CustomSaveFunc customSave;            // optional
  CustomLoadFunc customLoad;            // optional

  // Every failure is wrapped with the step's text ("write parameter count: %w").
  Result<> Save(vst3::Writer& w) const;
  // On ErrNoCustomLoader the parameters have been applied; on any other
  // error no parameter changed.
  Result<> Load(vst3::Reader& r) const;

  // The same, on a byte buffer.
  Result<std::vector<uint8_t>> SaveBytes() const;
  Result<> LoadBytes(std::span<const uint8_t> data) const;
};

// A manager over `registry` whose custom functions are `custom`'s (null: none).
// `custom` must outlive the manager.
Manager NewManager(param::Registry* registry, CustomState* custom);

}  // namespace norvan::state
