/*
 * Turns numbers and strings into the text used in messages. The number path lets the library find
 * the shortest digits, takes that result apart into sign, digits and exponent, and lays it out
 * again by its own rule. The quoting path works byte by byte and keeps no state.
 */
#include "pkg/base/textfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace norvan {

std::string FormatG(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits in scientific form: d.ddde±x.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  const size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  // The exponent text carries its sign, such as "+06" or "-05", and atoi reads both forms.
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  bool neg = false;
  if (!mant.empty() && mant.front() == '-') {
    neg = true;
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.0001 the digits are "1" and exp is -4, so three zeros go between the point and the
    // digit.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // Digits before the decimal point: 20000 has digits "2" and exp 4, so intLen is 5 and four zeros
  // are added; 12.5 has "125" and exp 1, so the point goes after two digits.
  const size_t intLen = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
  } else {
    out.append(digits, 0, intLen);
    out += '.';
    out.append(digits, intLen, std::string::npos);
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      default:
        // The unsigned loop variable matters here: as a signed char, UTF-8 bytes would be negative
        // and pass the < 0x20 test.
        if (c < 0x20 || c == 0x7f) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          out += b;
        } else {
          out += static_cast<char>(c);  // UTF-8 bytes pass through
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace norvan
