/*
 * Checks the parameter table against a reference table, then the Tune and Release texts both
 * through the free functions and through a built registry. The registry tests pass callbacks that
 * capture local variables by reference, so changing a variable shows whether a text is computed
 * afresh. Release is tested in both directions, mostly by parsing a text and formatting the result
 * again.
 */
#include "plugins/bass/thrumbo/params/params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "pkg/base/textfmt.h"
#include "tests/support/params/thrumbo_parameters.h"

namespace thrumbo {
namespace {

using norvan::param::CanAutomate;
using norvan::param::IsList;

TEST(ThrumboParams, TableAsDeclared) {
  auto reg = newThrumboParameters();
  // A second list beside the reference table: it pins the header's ID constants to their
  // registration order.
  const uint32_t ids[] = {typeID, levelID, tuneID, dryID, thresholdID, releaseID, orderID};
  ASSERT_EQ(reg->Count(), 7);
  for (int i = 0; i < 7; ++i) {
    const auto& r = testsupport::kThrumboParameters[static_cast<size_t>(i)];
    auto* p = reg->GetByIndex(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ID, r.id) << r.title;
    EXPECT_EQ(ids[i], r.id) << r.title;
    EXPECT_EQ(p->Name, r.title);
    EXPECT_EQ(p->ShortName, r.title);
    EXPECT_EQ(p->Unit, r.units) << r.title;
    EXPECT_EQ(p->Min, r.min) << r.title;
    EXPECT_EQ(p->Max, r.max) << r.title;
    EXPECT_EQ(p->StepCount, r.steps) << r.title;
    EXPECT_EQ(p->Flags, static_cast<uint32_t>(r.flags)) << r.title;
    EXPECT_DOUBLE_EQ(p->GetPlain(), r.plainDefault) << r.title;
    // A new parameter must start at its default in normalized form too, compared exactly.
    EXPECT_EQ(p->GetNormalized(), p->DefaultValue) << r.title;
  }
  EXPECT_EQ(static_cast<int32_t>(CanAutomate | IsList), testsupport::kThrumboParameters[0].flags);
  EXPECT_EQ(reg->Get(programID), nullptr);  // the framework adds it
}

TEST(ThrumboParams, EachInstanceHasItsOwnValues) {
  auto a = newThrumboParameters();
  auto b = newThrumboParameters();
  a->Get(levelID)->SetNormalized(1);
  // Level runs from 0 to 100 with default 30, so an untouched instance reads 0.3.
  EXPECT_DOUBLE_EQ(b->Get(levelID)->GetNormalized(), 0.3);
}

TEST(ThrumboParams, DefaultTexts) {
  auto reg = newThrumboParameters();
  // No text source is given here, so Tune counts as unedited and Release is computed at 44100 Hz.
  const char* expected[] = {"Distort", "30.00", "0.6", "10.00", "-24.00", "140", "0"};
  for (int i = 0; i < 7; ++i) {
    auto* p = reg->GetByIndex(i);
    EXPECT_EQ(p->FormatValue(p->GetNormalized()), expected[i]) << p->Name;
  }
}

TEST(ThrumboTune, Texts) {
  struct Case {
    double plain;
    bool edited;
    const char* text;
  } cases[] = {
      {10, false, "0.6"},  {10, true, "10"},    {12.34, false, "12.3"}, {123.4, false, "123"},
      {400, false, "400"}, {10.004, false, "10"}, {99.96, true, "100"},
  };
  // The cases include 10.004, which is not exactly 10 and so misses the special text, and 99.96,
  // which three significant digits carry up to 100.
  for (const auto& c : cases) EXPECT_EQ(formatTune(c.plain, c.edited), c.text) << c.plain;
}

TEST(ThrumboTune, TextFollowsTheInstanceFlag) {
  std::atomic<bool> edited{false};
  // The null rate callback leaves that member empty, which the registry must treat as no engine.
  auto reg = newThrumboParameters({[&] { return edited.load(); }, nullptr});
  auto* tune = reg->Get(tuneID);
  EXPECT_EQ(tune->FormatValue(0), "0.6");
  edited = true;
  EXPECT_EQ(tune->FormatValue(0), "10");
  auto n = tune->ParseValue("205 Hz");
  ASSERT_TRUE(n);
  // 205 is the middle of the range: (205 - 10) / (400 - 10) = 0.5.
  EXPECT_DOUBLE_EQ(*n, 0.5);
  EXPECT_FALSE(tune->ParseValue("0.6 KHz"));
}

TEST(ThrumboRelease, TextsAt44100) {
  struct Case {
    double plain;
    const char* text;
  } cases[] = {{0, "2"}, {0.5, "50"}, {0.65, "140"}, {1, "1570"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatRelease(c.plain, 44100), c.text) << c.plain;
    // A rate of 0 must give the same text as 44100, the fallback.
    EXPECT_EQ(formatRelease(c.plain, 0), c.text) << "no engine, " << c.plain;
  }
  // The half-life in milliseconds shrinks as the rate rises.
  EXPECT_EQ(formatRelease(1, 88200), "785");
}

TEST(ThrumboRelease, ParseAcceptsMillisecondTexts) {
  const char* good[] = {"50", "50ms", "50 ms", "50MS", "50 mS", "  50ms", "\t50\tms", "5e1"};
  for (const char* text : good) {
    auto plain = parseRelease(text, 44100);
    ASSERT_TRUE(plain) << text;
    // Compared as text, because whole milliseconds hide small differences in the control: plain
    // 0.5 also reads "50", though 50 ms parses to about 0.501.
    EXPECT_EQ(formatRelease(*plain, 44100), "50") << text;
  }
  // Round trips at another rate (long times are coarse: the envelope
  // coefficient is single precision).
  for (const char* text : {"2", "50", "140", "333"}) {
    auto plain = parseRelease(text, 48000);
    ASSERT_TRUE(plain) << text;
    EXPECT_EQ(formatRelease(*plain, 48000), text);
  }
}

TEST(ThrumboRelease, ParseRejects) {
  // "50ms " fails because the suffix is only recognized at the very end, and "ms" because nothing
  // is left once it is removed.
  const char* bad[] = {"50ms ", "50 s", "0", "-5", "inf", "", "ms", "NaN", "fifty", "50 m s"};
  for (const char* text : bad) {
    auto plain = parseRelease(text, 44100);
    ASSERT_FALSE(plain) << text;
    // The message must quote the text as typed, not the lowercased and trimmed copy that is
    // parsed.
    EXPECT_EQ(plain.error().Text(), "Thrumbo: invalid release time " + norvan::Quote(text)) << text;
  }
}

TEST(ThrumboRelease, ParameterClampsParsedValues) {
  auto reg = newThrumboParameters();
  auto* release = reg->Get(releaseID);
  // At 44100 Hz, 5000 ms works out to about 1.17 and 0.5 ms to about -0.16, one beyond each end of
  // the control, so both must be clamped.
  auto high = release->ParseValue("5000");
  auto low = release->ParseValue("0.5");
  ASSERT_TRUE(high);
  ASSERT_TRUE(low);
  EXPECT_EQ(*high, 1);
  EXPECT_EQ(*low, 0);
  auto mid = release->ParseValue("50 ms");
  ASSERT_TRUE(mid);
  EXPECT_EQ(release->FormatValue(*mid), "50");
  EXPECT_FALSE(release->ParseValue("x"));
}

TEST(ThrumboRelease, TextUsesTheEngineRate) {
  double rate = 0;
  // Captured by reference, so the assignment below reaches the registry already built.
  auto reg = newThrumboParameters({nullptr, [&] { return rate; }});
  auto* release = reg->Get(releaseID);
  EXPECT_EQ(release->FormatValue(1), "1570");
  rate = 88200;
  EXPECT_EQ(release->FormatValue(1), "785");
  auto n = release->ParseValue("785");
  ASSERT_TRUE(n);
  // Only near 1: the text was rounded to whole milliseconds, and 785 parses to about 0.9998.
  EXPECT_NEAR(*n, 1, 1e-3);
}

TEST(ThrumboParams, TypeAndOrderTexts) {
  auto reg = newThrumboParameters();
  auto* type = reg->Get(typeID);
  for (const char* text : {"Key Osc.", "key osc.", "KEY OSC."}) {
    auto n = type->ParseValue(text);
    ASSERT_TRUE(n) << text;
    EXPECT_EQ(type->Denormalize(*n), 3);
  }
  // Matching ignores letter case but not a leading space.
  EXPECT_FALSE(type->ParseValue(" Key Osc."));
  // Four choices span three steps, so 2/3 is index 2.
  EXPECT_EQ(type->FormatValue(2.0 / 3), "Invert");
  auto* order = reg->Get(orderID);
  // Halfway between steps 32 and 33, where the upper one must be shown.
  EXPECT_EQ(order->FormatValue(32.5 / 64), "33");
  auto n = order->ParseValue("12");
  ASSERT_TRUE(n);
  EXPECT_EQ(order->FormatValue(*n), "12");
}

}  // namespace
}  // namespace thrumbo
