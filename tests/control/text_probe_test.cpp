// Texts longer than the host's 128-unit UTF-16 fields, through the probe
// bundle (tests/control/probe, parameter 1): cut to 127 units and a
// terminator, one unit shorter where the cut would split a surrogate pair;
// an unterminated field from the host is read whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/control/probe_fixture.h"
#include "tools/vst3-host/module.h"

namespace control {
namespace {

constexpr TChar kFill = 0x7777;

// Units before the terminator, checking that the terminator is there and
// that the unit after it was left alone.
size_t unitsBeforeTerminator(const TChar* field) {
  size_t n = 0;
  while (n < 128 && field[n] != 0) ++n;
  EXPECT_LT(n, 128u) << "no terminator";
  if (n + 1 < 128) {
    EXPECT_EQ(field[n + 1], kFill) << "units after the terminator are left as they were";
  }
  return n;
}

void fill(TChar* field) {
  for (int i = 0; i < 128; ++i) field[i] = kFill;
}

class TextProbe : public ProbeInstanceTest {
 protected:
  void SetUp() override {
    ProbeInstanceTest::SetUp();
    if (HasFatalFailure()) return;
    ec_ = inst_->controller().get();
  }
  IEditController* ec_ = nullptr;
};

TEST_F(TextProbe, ParameterInfoFieldsAreCutWithoutSplittingAPair) {
  ParameterInfo info;
  fill(info.title);
  fill(info.shortTitle);
  fill(info.units);
  ASSERT_EQ(ec_->lpVtbl->getParameterInfo(ec_, 1, &info), kResultOk);
  EXPECT_EQ(info.id, 1u);
  // 126 letters then a pair: the high half would be unit 126, the last kept.
  for (const TChar* field : {info.title, info.shortTitle}) {
    ASSERT_EQ(unitsBeforeTerminator(field), 126u);
    EXPECT_EQ(field[125], u'a');
  }
  // 125 letters then a pair: it ends exactly at unit 126 and is kept whole.
  ASSERT_EQ(unitsBeforeTerminator(info.units), 127u);
  EXPECT_EQ(info.units[125], 0xD83C);
  EXPECT_EQ(info.units[126], 0xDFB8);
}

TEST_F(TextProbe, ValueTextsAreCutWithoutSplittingAPair) {
  struct Case {
    double normalized;
    size_t units;
    TChar last;
  };
  const Case cases[] = {{0, 127, u'x'}, {1, 126, u'b'}};  // 200 letters; 126 letters and a pair
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normalized);
    String128 text;
    fill(text);
    ASSERT_EQ(ec_->lpVtbl->getParamStringByValue(ec_, 1, c.normalized, text), kResultOk);
    ASSERT_EQ(unitsBeforeTerminator(text), c.units);
    EXPECT_EQ(text[c.units - 1], c.last);
  }
}

TEST_F(TextProbe, UnterminatedHostTextIsReadWhole) {
  // Option 0 also answers to 128 k's: only a read of all 128 units matches.
  String128 text;
  for (TChar& u : text) u = u'k';
  ParamValue value = -1;
  ASSERT_EQ(ec_->lpVtbl->getParamValueByString(ec_, 1, text, &value), kResultOk);
  EXPECT_EQ(value, 0);
  text[127] = 0;
  EXPECT_EQ(ec_->lpVtbl->getParamValueByString(ec_, 1, text, &value), kResultFalse);
}

}  // namespace
}  // namespace control
