/*
 * Computes SHA-256 digests in one call with Nettle and writes them as hexadecimal text.
 */
#include "internal/fontstore/sha256.h"

#include <nettle/sha2.h>

namespace fontstore {

Digest SHA256(std::span<const uint8_t> data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), data.data());
  Digest out;
  sha256_digest(&ctx, out.size(), out.data());
  return out;
}

std::string Hex(const Digest& d) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(64);
  for (uint8_t b : d) {
    // The high half goes first, so 0xBA becomes "ba".
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

}  // namespace fontstore
