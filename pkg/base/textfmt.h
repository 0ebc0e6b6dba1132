// Number and text forms shared by every message and value text:
//   FormatG(x)  – the shortest decimal that reads back as x, in exponent form
//                 for decimal exponents below -4 or from 6 on ("%v" / "%g" of a
//                 double: 0.6, 100000, 1e+06, 1.5e-05, NaN, +Inf, -Inf).
//   Quote(s)    – s in double quotes with escapes ("%q").
#pragma once

#include <string>
#include <string_view>

namespace norvan {

std::string FormatG(double x);
std::string Quote(std::string_view s);

}  // namespace norvan
