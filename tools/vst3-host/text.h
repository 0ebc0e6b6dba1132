// Text helpers for the host side: UTF-16 fields, 8-bit fields, result names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "include/vst3/base.h"

namespace vst3host {

// UTF-8 of UTF-16 units up to the first zero or `maxUnits`; unpaired
// surrogates become U+FFFD.
std::string FromUTF16(const TChar* units, size_t maxUnits = 128);
std::u16string ToUTF16(std::string_view utf8);
// Writes `utf8` into a 128-unit field with a terminator, cutting at 127
// units.
void PutString128(String128 dst, std::string_view utf8);
// An 8-bit field up to its first zero byte or its size.
std::string FromChar8(const char* field, size_t size);
// Bytes as upper-case hexadecimal, no separators.
std::string Hex(const void* bytes, size_t n);
// "kResultOk", "kNoInterface", ... or the number for an unknown code.
std::string ResultName(tresult r);
// `path` made absolute against the working directory, so that dlopen loads
// "X.so" from here instead of searching the library path for it.
std::string AbsolutePath(std::string_view path);

}  // namespace vst3host
