/*
 * Wraps stb_image, compiled privately into this unit with only its PNG reader, to give a picture's
 * size or its pixels.
 */
#include "plugins/bass/thrumbo/editor/resources/stb_decode.h"

#include <limits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

namespace thrumbo::resources::stb {

bool PNGSize(const uint8_t* data, size_t size, int& width, int& height) {
  // stb takes the length as an int, which a larger size would overflow.
  if (size > size_t(std::numeric_limits<int>::max())) return false;
  int comp = 0;
  return stbi_info_from_memory(data, int(size), &width, &height, &comp) == 1;
}

bool DecodePNG(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& rgba) {
  if (size > size_t(std::numeric_limits<int>::max())) return false;
  int comp = 0;
  // The final 4 requests RGBA whatever channels the file has.
  stbi_uc* px = stbi_load_from_memory(data, int(size), &width, &height, &comp, 4);
  if (!px) return false;
  // Copied so that stb's buffer can be freed here.
  rgba.assign(px, px + size_t(width) * size_t(height) * 4);
  stbi_image_free(px);
  return true;
}

}  // namespace thrumbo::resources::stb
