#include "pkg/plugin/utf16.h"

#include <cstdint>
#include <vector>

namespace norvan::plugin {
namespace {

// Next code point of UTF-8 text at i; malformed sequences give U+FFFD and
// consume one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(len);
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void putUTF16(char16_t* dst, std::string_view text) {
  // Encode only as far as the field can hold (one unit of margin for a pair).
  char16_t units[kString128 + 1];
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n < kString128 - 1;) {
    const char32_t cp = nextCodePoint(text, i);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      units[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
      units[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      units[n++] = static_cast<char16_t>(cp);
    }
  }
  if (n > kString128 - 1) n = kString128 - 1;
  // Never leave the first half of a pair as the last unit.
  if (n == kString128 - 1 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
  for (size_t k = 0; k < n; ++k) dst[k] = units[k];
  dst[n] = 0;
}

std::string takeUTF16(const char16_t* src) {
  std::string out;
  if (!src) return out;
  size_t n = 0;
  while (n < kString128 && src[n] != 0) ++n;
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = src[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (src[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

}  // namespace norvan::plugin
