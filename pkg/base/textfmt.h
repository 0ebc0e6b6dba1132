// Number and text forms shared by every message and value text:
//   FormatG(x)  – the shortest decimal that reads back as x, in exponent form
//                 for decimal exponents below -4 or from 6 on: 0.6, 100000,
//                 1e+06, 1.5e-05, NaN, +Inf, -Inf.
//   Quote(s)    – s in double quotes, with backslash escapes for quotes,
//                 backslashes and control characters.
#pragma once

#include <string>
#include <string_view>

namespace norvan {

std::string FormatG(double x);
std::string Quote(std::string_view s);

}  // namespace norvan
