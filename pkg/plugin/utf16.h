// Text for the host's 128-unit UTF-16 fields (VST3 String128).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvan::plugin {

inline constexpr size_t kString128 = 128;

// Encodes `text` (UTF-8; invalid bytes become U+FFFD) into dst: at most 127
// units, or 126 when the last kept unit would be a high surrogate, then one
// zero unit. Units after the terminator are left as they were.
void putUTF16(char16_t* dst, std::string_view text);

// Decodes up to the first zero unit or 128 units; a lone surrogate becomes
// U+FFFD. A null src reads as empty text.
std::string takeUTF16(const char16_t* src);

}  // namespace norvan::plugin
