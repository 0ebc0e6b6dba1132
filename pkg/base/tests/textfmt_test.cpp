/*
 * Pins the exact output of the number and quoting helpers, including both sides of each switch to
 * exponent form: 0.0001 against 0.00001, and 100000 against 1e6.
 */
#include "pkg/base/textfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvan {
namespace {

TEST(FormatG, ShortestDecimalWithExponentRule) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},          {-0.0, "-0"},        {0.6, "0.6"},        {10, "10"},
      {100000, "100000"}, {1e6, "1e+06"},     {1234567, "1.234567e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.5e-5, "1.5e-05"}, {-2.5, "-2.5"},
      {20000, "20000"},  {1e21, "1e+21"},     {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatG(c.in), c.out) << c.out;
}

TEST(Quote, EscapesControlAndQuoteCharacters) {
  EXPECT_EQ(Quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\"");
  // The last two bytes are one UTF-8 character; both lie above 0x7f, so they must come out
  // unescaped.
  EXPECT_EQ(Quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

}  // namespace
}  // namespace norvan
