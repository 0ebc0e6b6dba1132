/*
 * Encodes and decodes the same two-byte layout, version at index 0 and flags at index 1, so the
 * two functions must change together.
 */
#include "plugins/bass/thrumbo/state/custom_state.h"

#include "pkg/vst3/errors.h"

namespace thrumbo {

norvan::Result<> WriteCustomState(norvan::vst3::Writer& w, uint32_t persistentBits) {
  // The range is not checked here: 5 would be written as it stands and then refused by
  // ReadCustomState, so the caller masks first.
  const uint8_t bytes[2] = {customStateVersion, static_cast<uint8_t>(persistentBits)};
  auto n = w.Write(bytes);
  if (!n) return norvan::Fail(n.error());
  if (*n < sizeof bytes) return norvan::Fail(norvan::vst3::ErrShortWrite);
  return {};
}

norvan::Result<uint32_t> ReadCustomState(norvan::vst3::Reader& r) {
  uint8_t bytes[2];
  if (auto ok = norvan::vst3::ReadFull(r, bytes); !ok) return norvan::Fail(ok.error());
  if (bytes[0] != customStateVersion || bytes[1] >= 4) return norvan::Fail("Thrumbo: invalid saved detector state");
  return bytes[1];
}

}  // namespace thrumbo
