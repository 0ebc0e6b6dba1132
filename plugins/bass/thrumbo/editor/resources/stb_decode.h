// Thin wrappers over the compiled-in stb_image PNG decoder, kept in one
// translation unit with stb's internals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace thrumbo::resources::stb {

// The picture's size without decoding it; false when it is no PNG.
bool PNGSize(const uint8_t* data, size_t size, int& width, int& height);
// Decoded as 8-bit RGBA; false on any decoding error.
bool DecodePNG(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& rgba);

}  // namespace thrumbo::resources::stb
