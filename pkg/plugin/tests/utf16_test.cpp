#include "pkg/plugin/utf16.h"

#include <gtest/gtest.h>

namespace norvan::plugin {
namespace {

size_t unitsBeforeZero(const char16_t* f) {
  size_t n = 0;
  while (n < kString128 && f[n] != 0) ++n;
  return n;
}

TEST(UTF16, PutCutsWithoutSplittingPairs) {
  const std::string pair = "\xF0\x9F\x8E\xB5";  // U+1F3B5, two units
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {
      {"Stereo Out", 10},
      {std::string(200, 'a'), 127},
      {std::string(126, 'a') + pair, 126},  // unit 126 would be a high surrogate
      {std::string(125, 'a') + pair, 127},
      {"\xC3\xA9t\xC3\xA9", 3},
      {"\xFF", 1},  // invalid byte: U+FFFD
  };
  for (const auto& c : cases) {
    char16_t field[kString128];
    std::fill(std::begin(field), std::end(field), u'\x5555');
    putUTF16(field, c.text);
    EXPECT_EQ(unitsBeforeZero(field), c.units) << c.text;
    if (c.units + 1 < kString128) EXPECT_EQ(field[c.units + 1], u'\x5555') << "units after the terminator";
  }
}

TEST(UTF16, TakeDecodesUpToTerminatorOrFieldEnd) {
  char16_t full[kString128];
  std::fill(std::begin(full), std::end(full), u'x');
  EXPECT_EQ(takeUTF16(full), std::string(128, 'x'));
  const char16_t mixed[] = {u'A', 0xD83C, 0xDFB5, 0xDC00, u'B', 0xD800, 0};
  EXPECT_EQ(takeUTF16(mixed), "A\xF0\x9F\x8E\xB5\xEF\xBF\xBD" "B\xEF\xBF\xBD");
  EXPECT_EQ(takeUTF16(nullptr), "");
  char16_t field[kString128];
  putUTF16(field, "Dry Mix \xC3\xA9");
  EXPECT_EQ(takeUTF16(field), "Dry Mix \xC3\xA9");
}

}  // namespace
}  // namespace norvan::plugin
