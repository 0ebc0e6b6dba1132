// SHA-256 digests for the font-store check (Nettle's, from its static
// archive like the class-ID digest).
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
