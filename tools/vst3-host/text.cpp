/*
 * Turns text and codes from the plug-in interface into strings for the host, and UTF-8 into fixed
 * 128-unit UTF-16 fields. Reading UTF-16 is left to a shared helper, while writing goes through
 * the decoder here and is then cut to the field. The functions keep no state between calls.
 */
#include "tools/vst3-host/text.h"

#include <algorithm>
#include <filesystem>

#include "pkg/plugin/utf16.h"

namespace vst3host {

std::string FromUTF16(const TChar* units, size_t maxUnits) {
  if (units == nullptr) return {};
  return norvan::controller::takeUTF16(units, maxUnits);
}

std::u16string ToUTF16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // A byte that starts no known sequence, or whose sequence would run past the end, becomes
    // U+FFFD and moves on by one byte.
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 0x6 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((b >> 4) == 0xE && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((b >> 3) == 0x1E && i + 3 < s.size()) {
      c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (c >= 0x10000) {
      // U+1F3B5 less 0x10000 is 0xF3B5; its upper bits give 0xD83C and its low ten 0xDFB5.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

void PutString128(String128 dst, std::string_view utf8) {
  std::u16string u = ToUTF16(utf8);
  // At most 127 units, because the 128th is needed for the terminator.
  size_t n = std::min<size_t>(u.size(), 127);
  // Never leave half of a surrogate pair at the cut.
  if (n == 127 && u.size() > 127 && u[126] >= 0xD800 && u[126] <= 0xDBFF) n = 126;
  std::copy_n(u.begin(), n, dst);
  dst[n] = 0;
}

std::string FromChar8(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(field, n);
}

std::string Hex(const void* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string ResultName(tresult r) {
  switch (r) {
    case kNoInterface: return "kNoInterface";
    case kResultOk: return "kResultOk";
    case kResultFalse: return "kResultFalse";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    default: return "tresult " + std::to_string(r);
  }
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) return std::string(path);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  // Falls back to the path as given if the lookup fails. Normalizing only edits the text, so
  // symbolic links are not resolved.
  return ec ? std::string(path) : abs.lexically_normal().string();
}

}  // namespace vst3host
