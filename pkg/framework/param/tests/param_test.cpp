/*
 * Checks the parameter model with GoogleTest: building and validation, conversion between plain
 * and normalized values, conversion to and from text, and registry lookup. Small factories return
 * a fresh parameter per call, so tests share no mutable state. Value checks run from a Builder
 * chain through Normalize or Denormalize to the stored value. Text checks go through FormatValue
 * and ParseValue, whose numbers are normalized, so expected plain values are first converted back
 * with Denormalize. The last test runs lookups and value writes on several threads while another
 * thread registers parameters.
 */
#include "pkg/framework/param/param.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace norvan::param {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Range and step count are both 64, so one step is one plain unit. Dividing by a power of two
// keeps positions such as 32.5 / 64 exact, which the rounding tests rely on.
std::shared_ptr<Parameter> stepped64() { return New(6, "Order").Range(0, 64).Steps(64).Build(); }
// A span of 100 makes the normalized value the plain value divided by 100, so the default of 30 is
// stored as 0.3.
std::shared_ptr<Parameter> level() { return New(1, "Level").Range(0, 100).Default(30).Unit("%").Build(); }

// Option values equal their indices here, giving Min 0, Max 3 and three steps. Only the last
// option has aliases, so alias parsing can be told apart from name parsing.
std::shared_ptr<Parameter> typeChoice() {
  return Choice(0, "Type",
                {{0, "Distort", {}}, {1, "Divide", {}}, {2, "Invert", {}}, {3, "Key Osc.", {"ko", "Osc"}}})
      .Build();
}

TEST(Builder, NewSetsIdentityAndDefaults) {
  auto p = New(42, "Gain").Build();
  EXPECT_EQ(p->ID, 42u);
  EXPECT_EQ(p->Name, "Gain");
  EXPECT_EQ(p->ShortName, "Gain");
  EXPECT_EQ(p->Flags, CanAutomate);
  EXPECT_EQ(p->StepCount, 0);
  EXPECT_EQ(p->UnitID, 0);
  EXPECT_EQ(p->Unit, "");
}

TEST(Builder, DefaultIsStoredNormalizedAndBecomesTheValue) {
  auto p = level();
  EXPECT_DOUBLE_EQ(p->DefaultValue, 0.3);
  EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.3);
  EXPECT_DOUBLE_EQ(p->GetPlain(), 30);
  // A negative range with a fractional end: -24 is stored as 36 / (60 - 1e-10), about 0.6, and
  // must come back as -24 within the few units of rounding that EXPECT_DOUBLE_EQ allows.
  auto thresh = New(4, "Thresh").Range(-60, -1e-10).Default(-24).Build();
  EXPECT_DOUBLE_EQ(thresh->GetPlain(), -24);
}

TEST(Builder, AddFlagsOrsIntoFlags) {
  auto p = New(1, "P").Range(0, 1).AddFlags(IsList).AddFlags(IsProgramChange).Build();
  // 32777 is CanAutomate 1 + IsList 8 + IsProgramChange 32768, so neither call replaces the flags
  // set before it.
  EXPECT_EQ(p->Flags, 32777u);
}

// The order of the joined text is part of the contract. Errors recorded by chain steps come first,
// in call order, followed by the name check and then the range check made by TryBuild.
TEST(Builder, ValidationErrorsInOrderAndJoined) {
  auto b = New(1, "").Range(5, 5).Default(kNaN).Steps(-1).TryBuild();
  ASSERT_TRUE(b.err);
  ASSERT_TRUE(b.param);  // usable despite the errors
  EXPECT_EQ(b.err->Text(),
            "default value NaN: invalid number\n"
            "step count -1: invalid step count\n"
            "parameter name must not be empty\n"
            "\"\": min 5, max 5: parameter max must be greater than min");
  // The joined error must still match the sentinel of each of its parts, not just the first.
  EXPECT_TRUE(b.err->Is(ErrInvalidNumber));
  EXPECT_TRUE(b.err->Is(ErrInvalidStepCount));
  EXPECT_TRUE(b.err->Is(ErrMissingName));
  EXPECT_TRUE(b.err->Is(ErrInvalidRange));
}

TEST(Builder, ValidationMessages) {
  struct Case {
    const char* what;
    Builder::Built r;
    std::string text;
    const Error* sentinel;
  };
  // Comparing the full text also proves that no second error was recorded. Steps are one plain
  // unit apart, so 64 steps over 0 to 10 would reach plain 64, far above Max. The range from -Inf
  // to 4 does satisfy max > min, so only the separate check for a finite span rejects it.
  Case cases[] = {
      {"steps do not span range", New(1, "Order").Range(0, 10).Steps(64).TryBuild(), "\"Order\": range 0..10 does not span 64 steps: invalid step count",
       &ErrInvalidStepCount},
      {"inverted range", New(1, "Q\"x").Range(2, 1.5).TryBuild(), "\"Q\\\"x\": min 2, max 1.5: parameter max must be greater than min",
       &ErrInvalidRange},
      {"log stepped", New(1, "L").Range(0, 4).Steps(4).Logarithmic(9).TryBuild(),
       "\"L\": logarithmic normalization requires a continuous parameter: invalid step count", &ErrInvalidStepCount},
      {"log infinite span", New(1, "L").Range(-kInf, 4).Logarithmic(9).TryBuild(),
       "\"L\": logarithmic normalization requires a finite range span: parameter max must be greater than min",
       &ErrInvalidRange},
      {"infinite default", New(1, "D").Range(0, 1).Default(-kInf).TryBuild(), "default value -Inf: invalid number",
       &ErrInvalidNumber},
  };
  for (auto& c : cases) {
    auto& r = c.r;
    ASSERT_TRUE(r.err) << c.what;
    EXPECT_EQ(r.err->Text(), c.text) << c.what;
    EXPECT_TRUE(r.err->Is(*c.sentinel)) << c.what;
  }
  EXPECT_FALSE(New(1, "Ok").Range(0, 64).Steps(64).TryBuild().err);
}

// The NaN leaves the raw default at 4, which is stored as 0.4. Build drops the recorded error, so
// the value is the only thing to check.
TEST(Builder, BadDefaultKeepsEarlierDefault) {
  auto p = New(1, "P").Range(0, 10).Default(4).Default(kNaN).Build();
  EXPECT_DOUBLE_EQ(p->GetPlain(), 4);
}

TEST(Normalize, SteppedUsesUnitStepsWithoutRounding) {
  auto p = stepped64();
  EXPECT_DOUBLE_EQ(p->Normalize(32), 0.5);
  EXPECT_DOUBLE_EQ(p->Normalize(32.25), 32.25 / 64);
  EXPECT_DOUBLE_EQ(p->Normalize(-3), 0);
  EXPECT_DOUBLE_EQ(p->Normalize(100), 1);
  // 64 × n is exactly 32.5 here. Rounding halves to even would give 32, so this case pins the
  // rule, while 31.5 below rules out truncation.
  EXPECT_DOUBLE_EQ(p->Denormalize(32.5 / 64), 33);  // half away from zero
  EXPECT_DOUBLE_EQ(p->Denormalize(31.5 / 64), 32);
  EXPECT_DOUBLE_EQ(p->Denormalize(0.3 / 64), 0);
}

// Min is not zero, so a NaN that maps to the lower end (-10) is distinguishable from one that maps
// to plain 0. Plain 0 lies at 10 / 40 = 0.25.
TEST(Normalize, NaNInfinityAndClamping) {
  auto p = New(1, "P").Range(-10, 30).Build();
  EXPECT_EQ(p->Normalize(kNaN), 0);
  EXPECT_EQ(p->Denormalize(kNaN), -10);
  EXPECT_EQ(p->Normalize(kInf), 1);
  EXPECT_EQ(p->Normalize(-kInf), 0);
  EXPECT_EQ(p->Denormalize(1.7), 30);
  EXPECT_EQ(p->Denormalize(-0.5), -10);
  EXPECT_DOUBLE_EQ(p->Normalize(0), 0.25);
  EXPECT_DOUBLE_EQ(p->Denormalize(0.25), 0);
}

// Build returns a parameter even when the range is invalid, so the conversions have to cope with
// Max equal to Min, where the linear formula would divide by zero.
TEST(Normalize, EmptyRangeMapsToMin) {
  auto p = New(1, "P").Range(7, 7).Build();
  for (double x : {-1.0, 7.0, 100.0}) EXPECT_EQ(p->Normalize(x), 0) << x;
  for (double n : {0.0, 0.5, 1.0}) EXPECT_EQ(p->Denormalize(n), 7) << n;
}

// The ends are compared exactly, the interior with a relative tolerance, since it passes through
// logarithms. For 440 the linear position is 420 / 19980, about 0.021, and the logarithmic one
// must lie above it.
TEST(Normalize, LogarithmicIsInverseAndKeepsEnds) {
  auto p = New(1, "F").Range(20, 20000).Logarithmic(999).Build();
  EXPECT_EQ(p->Normalize(20), 0);
  EXPECT_EQ(p->Normalize(20000), 1);
  EXPECT_EQ(p->Denormalize(0), 20);
  EXPECT_EQ(p->Denormalize(1), 20000);
  for (double plain : {25.0, 440.0, 1000.0, 12345.0}) {
    double n = p->Normalize(plain);
    EXPECT_GT(n, (plain - 20) / 19980);  // logarithmic: more resolution low down
    EXPECT_NEAR(p->Denormalize(n), plain, 1e-9 * plain);
  }
}

TEST(Value, SetNormalizedIgnoresNonFiniteAndClamps) {
  auto p = level();
  p->SetNormalized(0.4);
  p->SetNormalized(kNaN);
  EXPECT_EQ(p->GetNormalized(), 0.4);
  p->SetNormalized(kInf);
  EXPECT_EQ(p->GetNormalized(), 0.4);
  p->SetNormalized(1.7);
  EXPECT_EQ(p->GetNormalized(), 1);
  p->SetNormalized(-2);
  EXPECT_EQ(p->GetNormalized(), 0);
  p->SetPlain(75);
  EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.75);
  // SetPlain drops infinities before converting. Normalize alone would clamp -Inf to 0 and the
  // stored 0.75 would be lost. A finite 250 is accepted, normalizes to 2.5 and is clamped to 1.
  p->SetPlain(-kInf);
  EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.75);
  p->SetPlain(250);
  EXPECT_EQ(p->GetPlain(), 100);
}

TEST(Text, DefaultFormatDecimals) {
  EXPECT_EQ(level()->FormatValue(0.3), "30.00");
  EXPECT_EQ(level()->FormatValue(0.123456), "12.35");
  // Denormalize has already rounded 32.5 to 33 before the text is made, so the text names the
  // value the parameter really takes.
  EXPECT_EQ(stepped64()->FormatValue(32.5 / 64), "33");
  // The top of the range is just below zero, and printf-style formatting keeps the sign of a
  // negative number that rounds to zero.
  auto thresh = New(4, "Thresh").Range(-60, -1e-10).Build();
  EXPECT_EQ(thresh->FormatValue(1), "-0.00");
}

// Parsing and range are separate matters: "-5" and "200" are valid numbers and clamp to 0 and 1,
// while spaces, a unit sign or trailing characters make the text fail.
TEST(Text, DefaultParseIsStrictDecimal) {
  auto p = level();
  struct Case {
    const char* text;
    bool ok;
    double normalized;
  } cases[] = {
      {"50", true, 0.5},   {"+25", true, 0.25}, {"1e1", true, 0.1}, {"-5", true, 0},   {"1e999", false, 0},
      {"200", true, 1},    {" 50", false, 0},   {"50 ", false, 0},  {"50%", false, 0}, {"", false, 0},
      {"--1", false, 0},   {"abc", false, 0},   {"1e", false, 0},   {"nan(1)", false, 0},
      {"NaN", false, 0},   {"nan", false, 0},   {"inf", false, 0},  {"-Infinity", false, 0},
  };
  for (const auto& c : cases) {
    auto r = p->ParseValue(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r && c.ok) {
      EXPECT_DOUBLE_EQ(*r, c.normalized) << c.text;
    }
    if (!r) {
      EXPECT_TRUE(r.error().Is(ErrInvalidNumber)) << c.text;
    }
  }
  EXPECT_EQ(p->ParseValue("x").error().Text(), "parse \"x\": invalid number");
}

TEST(Choice, ShapeOfTheParameter) {
  auto p = typeChoice();
  EXPECT_EQ(p->Min, 0);
  EXPECT_EQ(p->Max, 3);
  EXPECT_EQ(p->StepCount, 3);
  EXPECT_EQ(p->Flags, CanAutomate | IsList);
  EXPECT_EQ(p->DefaultValue, 0);
  EXPECT_EQ(p->FormatValue(0), "Distort");
  EXPECT_EQ(p->FormatValue(1), "Key Osc.");
  EXPECT_EQ(p->FormatValue(1.0 / 3), "Divide");
}

TEST(Choice, FormatFallsBackToIndexThenUnknown) {
  // Option values that are not the indices: plain values without an option
  // are named by index while one exists.
  auto spread = Choice(1, "Spread", {{0, "Zero", {}}, {1.5, "OneAndHalf", {}}, {3, "Three", {}}}).Build();
  // Three options give two steps, so 0.5 becomes round(2 × 0.5) = 1. Plain values move in whole
  // units from Min, so the option value 1.5 can only be found by its index.
  EXPECT_EQ(spread->FormatValue(0.5), "OneAndHalf");  // plain 1: index 1
  EXPECT_EQ(spread->FormatValue(1), "Three");          // plain 3: exact value
  // Min is 5 and there is one step, so position 0 gives plain 5 and position 1 gives 5 + 1 = 6,
  // although the last option's value is 2.
  auto reversed = Choice(2, "Reversed", {{5, "Five", {}}, {2, "Two", {}}}).Build();
  EXPECT_EQ(reversed->FormatValue(0), "Five");
  EXPECT_EQ(reversed->FormatValue(1), "Unknown");  // plain 6: no value, no index 6
}

// Only aliases are matched after trimming: "  KO " finds "ko" and yields 3, but " Key Osc." fails.
// The error quotes the text as it was given, spaces included.
TEST(Choice, ParseNamesCaseInsensitiveAliasesTrimmed) {
  auto p = typeChoice();
  struct Case {
    const char* text;
    bool ok;
    double plain;
  } cases[] = {
      {"Key Osc.", true, 3}, {"key osc.", true, 3}, {"KEY OSC.", true, 3}, {" Key Osc.", false, 0},
      {"divide", true, 1},   {"  KO ", true, 3},    {"osc", true, 3},      {"Dist", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    auto r = p->ParseValue(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(p->Denormalize(*r), c.plain) << c.text;
    }
    if (!c.ok) {
      EXPECT_TRUE(r.error().Is(ErrUnknownOption));
      EXPECT_EQ(r.error().Text(), std::string("unknown option: ") + c.text);
    }
  }
}

// The parameter keeps a valid range of 0 to 1, so no range error joins the missing-options error,
// and it is not flagged as a list.
TEST(Choice, NoOptions) {
  auto b = Choice(9, "Empty", {}).TryBuild();
  ASSERT_TRUE(b.err);
  EXPECT_EQ(b.err->Text(), "\"Empty\": choice parameter requires at least one option");
  EXPECT_TRUE(b.err->Is(ErrNoOptions));
  EXPECT_EQ(b.param->Min, 0);
  EXPECT_EQ(b.param->Max, 1);
  EXPECT_EQ(b.param->Flags, CanAutomate);
  EXPECT_EQ(b.param->FormatValue(0.5), "");
  EXPECT_FALSE(b.param->HasParser());
}

TEST(Frequency, FormatterTexts) {
  EXPECT_EQ(FrequencyFormatter(1500), "1.50 kHz");
  EXPECT_EQ(FrequencyFormatter(1000), "1.00 kHz");
  // The unit is chosen from the unrounded value. 999.96 is below 1000, so it stays in hertz even
  // though one decimal rounds it up to 1000.0.
  EXPECT_EQ(FrequencyFormatter(999.96), "1000.0 Hz");
  EXPECT_EQ(FrequencyFormatter(440), "440.0 Hz");
  EXPECT_EQ(FrequencyFormatter(10), "10.0 Hz");
}

// Only certain spellings of the suffix count, so "KHz" and "kHZ" fail. A doubled suffix is
// accepted but scales once: "1khzkHz" is 1000, not 1000000. For overflow, 1e306 × 1000 exceeds the
// double maximum of about 1.8e308, while 1e305 × 1000 still fits.
TEST(Frequency, ParserTexts) {
  struct Case {
    const char* text;
    bool ok;
    double hz;
  } cases[] = {
      {"1.5 kHz", true, 1500}, {"1.5khz", true, 1500}, {" 2kHz ", true, 2000}, {"440 Hz", true, 440},
      {"440hz", true, 440},    {"440", true, 440},     {"  440  ", true, 440}, {"1 KHz", false, 0},
      {"1 kHZ", false, 0},     {"Hz", false, 0},       {"kHz", false, 0},      {"440 Hzz", false, 0},
      {"1khzkHz", true, 1000}, {"440hzHz", true, 440},
      // A finite number that overflows once scaled to hertz is no frequency
      // a user can mean; it must not clamp silently to the range's top.
      {"1e306 kHz", false, 0}, {"1.7976931348623157e308khz", false, 0}, {"1e305 kHz", true, 1e308},
  };
  for (const auto& c : cases) {
    auto r = FrequencyParser(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(*r, c.hz) << c.text;
    } else if (std::string_view(c.text).find_first_of("0123456789") != std::string_view::npos) {
      // The error kind is checked only for texts with a digit; "Hz" and "kHz" merely have to fail.
      EXPECT_TRUE(r.error().Is(ErrInvalidNumber)) << c.text;
    }
  }
}

TEST(Frequency, ParameterUsesFrequencyTexts) {
  auto p = FrequencyParameter(3, "Cutoff", 20, 20000, 1000).Build();
  EXPECT_EQ(p->Unit, "Hz");
  EXPECT_EQ(p->FormatValue(p->GetNormalized()), "1.00 kHz");
  // ParseValue returns a normalized position, not hertz: 10 kHz becomes 9980 / 19980, about
  // 0.4995.
  auto n = p->ParseValue("10 kHz");
  ASSERT_TRUE(n);
  EXPECT_DOUBLE_EQ(p->Denormalize(*n), 10000);
}

TEST(Registry, KeepsRegistrationOrderAndLooksUp) {
  auto reg = NewRegistry();
  ASSERT_TRUE(reg->Add({New(5, "E").Range(0, 1).Build(), New(1, "A").Range(0, 1).Default(0.25).Build()}));
  ASSERT_TRUE(reg->Add({New(3, "C").Range(0, 1).Build()}));
  EXPECT_EQ(reg->Count(), 3);
  std::vector<uint32_t> ids;
  for (auto* p : reg->All()) ids.push_back(p->ID);
  // The order follows registration across both Add calls and is not sorted by ID.
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 1, 3}));
  EXPECT_EQ(reg->GetByIndex(1)->ID, 1u);
  EXPECT_EQ(reg->GetByIndex(-1), nullptr);
  EXPECT_EQ(reg->GetByIndex(3), nullptr);
  EXPECT_EQ(reg->Get(3)->Name, "C");
  EXPECT_EQ(reg->Get(2), nullptr);
  EXPECT_FALSE(reg->GetOK(2).second);
  EXPECT_TRUE(reg->GetOK(5).second);
  EXPECT_EQ(reg->GetNormalized(1), 0.25);
  EXPECT_EQ(reg->GetNormalized(9), std::nullopt);
}

TEST(Registry, DuplicateStopsAndKeepsEarlierOnes) {
  auto reg = NewRegistry();
  ASSERT_TRUE(reg->Add({New(1, "A").Range(0, 1).Build()}));
  // Add is not all-or-nothing: ID 2 goes in, ID 1 stops the call, and ID 4 is never reached.
  // Repeating the same list would now already fail at ID 2.
  auto r = reg->Add({New(2, "B").Range(0, 1).Build(), New(1, "A2").Range(0, 1).Build(), New(4, "D").Range(0, 1).Build()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrDuplicateID));
  EXPECT_EQ(r.error().Text(), "parameter ID already registered: 1");
  EXPECT_EQ(reg->Count(), 2);
  EXPECT_EQ(reg->Get(1)->Name, "A");
  EXPECT_NE(reg->Get(2), nullptr);
  EXPECT_EQ(reg->Get(4), nullptr);
  // A duplicate inside one call is caught as well.
  auto same = reg->Add({New(7, "X").Range(0, 1).Build(), New(7, "Y").Range(0, 1).Build()});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().Text(), "parameter ID already registered: 7");
}

// Run under -DNORVAN_SANITIZE=thread to check the atomic value and the lock.
TEST(Registry, ConcurrentLookupsAndValueWrites) {
  // IDs 0 to 7 exist before any thread starts and the late ones begin at 100, so Get never returns
  // null in the loops below.
  auto reg = NewRegistry();
  for (uint32_t id = 0; id < 8; ++id) ASSERT_TRUE(reg->Add({New(id, "P").Range(0, 1).Build()}));
  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value because the loop variable changes while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        auto* p = reg->Get(static_cast<uint32_t>(i % 8));
        // The three threads share the eight parameters, so the value read back may be another
        // thread's. Multiples of 0.25 are exact in binary, which makes the == checks valid;
        // anything outside the set would be a damaged read.
        p->SetNormalized((i % 2) ? 0.25 * (t + 1) : 0);
        double v = p->GetNormalized();
        if (!(v == 0 || v == 0.25 || v == 0.5 || v == 0.75)) badReads++;
      }
    });
  }
  // Registers new IDs until told to stop, or after ID 400 at the latest, which caps the growth of
  // the registry at 301 parameters.
  threads.emplace_back([&] {
    uint32_t next = 100;
    while (!stop.load()) {
      (void)reg->Add({New(next++, "Late").Range(0, 1).Build()});
      if (next > 400) break;
      (void)reg->All();
    }
  });
  // The lookup threads are joined first so that registration can overlap their work. All threads
  // hold references to locals and must be joined before the test returns.
  for (int t = 0; t < 3; ++t) threads[static_cast<size_t>(t)].join();
  stop = true;
  threads.back().join();
  EXPECT_EQ(badReads.load(), 0);
  // How many late parameters were added depends on timing, so only the lower bound is fixed.
  EXPECT_GE(reg->Count(), 8);
}

}  // namespace
}  // namespace norvan::param
