/*
 * Checks the conversion between UTF-8 strings and fixed fields of 128 UTF-16 units in both
 * directions. Writing must leave room for a terminator and never cut a surrogate pair in half;
 * reading stops at a zero unit or at the end of the field. Fields start out filled with a known
 * unit, so the tests can also tell which units a write left alone.
 */
#include "pkg/plugin/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvan::controller {
namespace {

constexpr TChar kFill = 0x7777;

struct Field {
  TChar units[128];
  Field() {
    for (TChar& u : units) u = kFill;
  }
  // Returns 128 when there is no terminator, a length no case expects, so a missing terminator
  // fails the check.
  size_t length() const {
    size_t n = 0;
    while (n < 128 && units[n] != 0) ++n;
    return n;
  }
};

const std::string kPair = "\xF0\x9F\x8E\xB8";  // U+1F3B8, two UTF-16 units

TEST(PutUTF16, CutsToFieldWithoutSplittingPairs) {
  struct Case {
    const char* name;
    std::string text;
    size_t units;          // units before the terminator
    TChar lastKept;        // unit at units - 1
  };
  // With 125 letters the pair takes units 125 and 126 and the terminator 127. With 126 letters the
  // pair would need unit 127, so the text ends there and the "zz" behind it is dropped as well.
  // Malformed input gives one U+FFFD per byte: two for the cut sequence, three for the encoded
  // surrogate.
  const std::vector<Case> cases = {
      {"short ascii", "Level", 5, u'l'},
      {"exactly 127", std::string(127, 'a'), 127, u'a'},
      {"200 characters", std::string(200, 'x'), 127, u'x'},
      {"pair ends at unit 126", std::string(125, 'a') + kPair, 127, 0xDFB8},
      {"pair would start at unit 126", std::string(126, 'a') + kPair + "zz", 126, u'a'},
      {"pair at 126 is the whole rest", std::string(126, 'a') + kPair, 126, u'a'},
      {"two-byte and three-byte forms", "\xC3\xA9\xE2\x82\xAC", 2, 0x20AC},
      {"invalid byte becomes U+FFFD", "a\xFF", 2, 0xFFFD},
      {"truncated sequence becomes U+FFFD", "\xE2\x82", 2, 0xFFFD},
      {"encoded surrogate is invalid", "\xED\xA0\x80", 3, 0xFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    putUTF16(f.units, c.text);
    ASSERT_EQ(f.length(), c.units);
    EXPECT_EQ(f.units[c.units - 1], c.lastKept);
    EXPECT_EQ(f.units[c.units], 0);
    // With 127 units kept, the terminator is the last unit and nothing follows it to check.
    if (c.units + 1 < 128) {
      EXPECT_EQ(f.units[c.units + 1], kFill) << "units after the terminator are left alone";
    }
  }
}

TEST(PutUTF16, EncodesPairsAndEmptyText) {
  Field f;
  putUTF16(f.units, kPair);
  EXPECT_EQ(f.units[0], 0xD83C);
  EXPECT_EQ(f.units[1], 0xDFB8);
  EXPECT_EQ(f.units[2], 0);
  // Empty text writes just the terminator, so the low surrogate from the previous call is still in
  // unit 1.
  putUTF16(f.units, "");
  EXPECT_EQ(f.units[0], 0);
  EXPECT_EQ(f.units[1], 0xDFB8);
}

TEST(TakeUTF16, DecodesUpToTerminatorOrFieldEnd) {
  Field f;
  for (TChar& u : f.units) u = u'k';
  EXPECT_EQ(takeUTF16(f.units), std::string(128, 'k')) << "no terminator: all 128 units";

  // The x after the zero must not appear in the result.
  const TChar text[] = {u'1', u'.', u'5', u' ', u'k', u'H', u'z', 0, u'x'};
  Field g;
  std::copy(std::begin(text), std::end(text), g.units);
  EXPECT_EQ(takeUTF16(g.units), "1.5 kHz");
}

TEST(TakeUTF16, LoneSurrogatesBecomeReplacement) {
  struct Case {
    std::vector<TChar> units;
    std::string want;
  };
  // A high surrogate without a low one becomes U+FFFD by itself; the unit after it is still
  // decoded, so the a survives.
  const std::vector<Case> cases = {
      {{0xD83C, 0xDFB8, 0}, kPair},
      {{0xD83C, u'a', 0}, "\xEF\xBF\xBD" "a"},
      {{0xDFB8, 0}, "\xEF\xBF\xBD"},
      {{u'a', 0xD83C, 0}, "a\xEF\xBF\xBD"},
      {{0x00E9, 0x20AC, 0}, "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    Field f;
    std::copy(c.units.begin(), c.units.end(), f.units);
    EXPECT_EQ(takeUTF16(f.units), c.want);
  }
  // A high surrogate in the last unit of an unterminated field has no partner.
  Field full;
  for (TChar& u : full.units) u = u'a';
  full.units[127] = 0xD83C;
  EXPECT_EQ(takeUTF16(full.units), std::string(127, 'a') + "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace norvan::controller
