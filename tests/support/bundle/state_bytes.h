// Saved-state bytes written and read by hand, little-endian as the state
// stream stores them, for tests that build hostile or exact states.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

// Little-endian state bytes.
struct StateBytes {
  std::vector<uint8_t> b;
  StateBytes& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  StateBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  StateBytes& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  StateBytes& f64(double v) { return u64(std::bit_cast<uint64_t>(v)); }
  StateBytes& header(uint32_t version, int32_t count) {
    b.insert(b.end(), {'N', 'O', 'R', 'V', 'A', 'N'});
    return u32(version).u32(static_cast<uint32_t>(count));
  }
  StateBytes& record(uint32_t id, double v) { return u32(id).f64(v); }
  // Marker 1, length 2, Thrumbo's custom version 1 and the flag byte.
  StateBytes& thrumboBlock(uint8_t flags) { return u32(1).u64(2).raw({1, flags}); }
};

inline uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}
inline uint64_t readU64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}
inline double readF64(const std::vector<uint8_t>& b, size_t at) { return std::bit_cast<double>(readU64(b, at)); }

}  // namespace testsupport
