#include "pkg/plugin/utf16.h"

#include <cstdint>

namespace norvan::controller {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at s[i], advancing i; malformed input (bad lead
// byte, missing or bad continuation, overlong form, surrogate, beyond
// U+10FFFF) yields U+FFFD and consumes one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void putUTF16(TChar* dst, std::string_view text) {
  constexpr size_t kMaxUnits = utf16FieldUnits - 1;
  size_t n = 0;
  size_t i = 0;
  // Encoding straight into the field: a pair that would end past unit 126 is
  // dropped whole, which is the same as cutting the full encoding to 127
  // units and then to 126 when unit 126 is a high surrogate.
  while (i < text.size() && n < kMaxUnits) {
    const char32_t cp = nextCodePoint(text, i);
    if (cp < 0x10000) {
      dst[n++] = static_cast<TChar>(cp);
    } else {
      if (n + 2 > kMaxUnits) break;
      const char32_t v = cp - 0x10000;
      dst[n++] = static_cast<TChar>(0xD800 + (v >> 10));
      dst[n++] = static_cast<TChar>(0xDC00 + (v & 0x3FF));
    }
  }
  dst[n] = 0;
}

std::string takeUTF16(const TChar* src, size_t maxUnits) {
  std::string out;
  size_t n = 0;
  while (n < maxUnits && src[n] != 0) ++n;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char32_t u = src[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (src[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, kReplacement);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

}  // namespace norvan::controller
