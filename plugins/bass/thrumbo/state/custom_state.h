// Thrumbo's custom block in the saved state: two bytes, the block version 1
// and the processor's persistent flag bits (below 4). The processor saves and
// loads through these, and the state fuzzer checks them.
#pragma once

#include <cstdint>

#include "pkg/base/error.h"
#include "pkg/vst3/io.h"

namespace thrumbo {

inline constexpr uint8_t customStateVersion = 1;

// Writes the block for `persistentBits`; a short write is ErrShortWrite.
norvan::Result<> WriteCustomState(norvan::vst3::Writer& w, uint32_t persistentBits);
// The persistent bits of a block, or the read error, or "Thrumbo: invalid
// saved detector state" for another version or bits from 4 on.
norvan::Result<uint32_t> ReadCustomState(norvan::vst3::Reader& r);

}  // namespace thrumbo
