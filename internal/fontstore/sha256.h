// SHA-256 (FIPS 180-4), compiled in: the module may link no digest library
// dynamically, and Debian's static archives are not position independent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fontstore {

using Digest = std::array<uint8_t, 32>;

Digest SHA256(std::span<const uint8_t> data);
// 64 lower-case hexadecimal digits.
std::string Hex(const Digest& d);

}  // namespace fontstore
