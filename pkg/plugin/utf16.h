// The 128-unit UTF-16 text fields of the VST3 records (String128).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "include/vst3/base.h"

namespace norvan::controller {

inline constexpr size_t utf16FieldUnits = 128;

// Encodes UTF-8 `text` into the 128-unit field `dst`: at most 127 units
// followed by one zero unit, cut one unit shorter when the last unit kept
// would be the first half of a surrogate pair. Invalid UTF-8 becomes U+FFFD.
// Units after the terminator are left as they were.
void putUTF16(TChar* dst, std::string_view text);

// Decodes `src` up to its first zero unit or the end of its `maxUnits` units
// into UTF-8. A lone surrogate becomes U+FFFD.
std::string takeUTF16(const TChar* src, size_t maxUnits = utf16FieldUnits);

}  // namespace norvan::controller
