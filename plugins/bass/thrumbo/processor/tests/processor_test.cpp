#include "plugins/bass/thrumbo/processor/processor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace thrumbo {
namespace {

// Pinned so the class ID hosts store can never change silently:
// MD5("com.kelvane.thrumbo") = 618ba161 52ee829e 2c2cbb72 ca7df710 with the
// version nibble of byte 6 set to 4 and the variant bits of byte 8 to 10.
TEST(ThrumboRegistration, ClassIDIsPinned) {
  const norvan::framework::ClassID want = {0x61, 0x8B, 0xA1, 0x61, 0x52, 0xEE, 0x42, 0x9E,
                                           0xAC, 0x2C, 0xBB, 0x72, 0xCA, 0x7D, 0xF7, 0x10};
  EXPECT_EQ(thrumboPlugin().GetInfo().UID(), want);
}

TEST(ThrumboRegistration, ProductRecord) {
  auto product = ThrumboProduct();
  EXPECT_EQ(product.Name, "Thrumbo");
  EXPECT_EQ(product.Factory, (norvan::framework::FactoryInfo{"Kelvane Project", "", ""}));
  ASSERT_EQ(product.Classes.size(), 1u);
  auto info = product.Classes[0]->GetInfo();
  EXPECT_EQ(info.ID, "com.kelvane.thrumbo");
  EXPECT_EQ(info.Name, "Thrumbo");
  EXPECT_EQ(info.Version, "1.0.0");
  EXPECT_EQ(info.Vendor, "Kelvane Project");
  EXPECT_EQ(info.Category, "Fx|Distortion");
  auto p = product.Classes[0]->CreateProcessor();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(dynamic_cast<processor*>(p.get()), nullptr);
}

TEST(ThrumboProcessor, FreshInstance) {
  processor p;
  EXPECT_EQ(p.Flags(), 0u);
  EXPECT_EQ(p.EngineRate(), 0.0);
  EXPECT_EQ(p.GetLatencySamples(), 0);
  EXPECT_EQ(p.GetTailSamples(), 0);
  EXPECT_EQ(p.GetParameters()->Count(), 7);
  auto* b = p.GetBuses();
  EXPECT_EQ(b->GetBusCount(norvan::bus::kAudio, norvan::bus::kInput), 1);
  EXPECT_EQ(b->GetBusCount(norvan::bus::kAudio, norvan::bus::kOutput), 1);
  EXPECT_EQ(b->GetBusCount(norvan::bus::kEvent, norvan::bus::kOutput), 0);
  EXPECT_EQ(b->GetBusInfo(norvan::bus::kAudio, norvan::bus::kInput, 0)->Name, "Stereo In");
  for (uint32_t id = 0; id < 8; ++id) EXPECT_EQ(p.EditorWrites(id), 0u);
}

// Each row: one change, the flag bits it must leave on a fresh instance.
TEST(ThrumboProcessor, EditBookkeepingFlags) {
  struct Case {
    uint32_t id;
    double normalized;
    uint32_t flags;
  } cases[] = {
      {levelID, 0.5, resetDivider},
      {typeID, 1.0, resetDivider},
      {tuneID, 0.0, tuneEdited | resetDivider},
      {orderID, 0.4 / 64, resetDivider},                   // 0.4 rounds to 0
      {orderID, 0.6 / 64, detectorPrimed | resetDivider},  // 0.6 rounds to 1
      {orderID, 0.5 / 64, resetDivider},                   // half to even: 0
      {orderID, 1.5 / 64, detectorPrimed | resetDivider},  // half to even: 2
      {orderID, 0.0, resetDivider},
      {7, 1.0, resetDivider},
      {1000, 0.2, resetDivider},
  };
  for (const auto& c : cases) {
    processor p;
    p.ControllerParameterChanged(c.id, c.normalized);
    EXPECT_EQ(p.Flags(), c.flags) << "id " << c.id << " value " << c.normalized;
    processor q;
    q.AutomationParameterChanged(c.id, c.normalized);
    EXPECT_EQ(q.Flags(), c.flags) << "automation id " << c.id;
  }
}

TEST(ThrumboProcessor, DetectorPrimedStaysAndCountersCount) {
  processor p;
  p.AutomationParameterChanged(orderID, 0.6 / 64);
  p.ControllerParameterChanged(orderID, 0.0);
  EXPECT_EQ(p.Flags() & detectorPrimed, detectorPrimed);
  p.ControllerParameterChanged(levelID, 0.1);
  p.ControllerParameterChanged(levelID, 0.2);
  p.ControllerParameterChanged(9, 0.2);
  EXPECT_EQ(p.EditorWrites(levelID), 2u);
  EXPECT_EQ(p.EditorWrites(orderID), 2u);
  EXPECT_EQ(p.EditorWrites(tuneID), 0u);
  EXPECT_EQ(p.EditorWrites(9), 0u);
}

TEST(ThrumboProcessor, SetActiveRequestsOscillatorReset) {
  processor p;
  ASSERT_TRUE(p.SetActive(false).has_value());
  EXPECT_EQ(p.Flags(), 0u);
  ASSERT_TRUE(p.SetActive(true).has_value());
  EXPECT_EQ(p.Flags(), resetOscillator);
}

TEST(ThrumboProcessor, InitializeValidatesTheRate) {
  processor p;
  struct Case {
    double rate;
    const char* text;
  } bad[] = {{0, "Thrumbo: invalid sample rate 0"},
             {-1, "Thrumbo: invalid sample rate -1"},
             {std::numeric_limits<double>::quiet_NaN(), "Thrumbo: invalid sample rate NaN"},
             {std::numeric_limits<double>::infinity(), "Thrumbo: invalid sample rate +Inf"},
             {1e300, "Thrumbo: invalid sample rate +Inf"}};  // overflows single precision
  for (const auto& c : bad) {
    auto r = p.Initialize(c.rate, 512);
    ASSERT_FALSE(r.has_value()) << c.rate;
    EXPECT_EQ(r.error().Text(), c.text);
  }
  EXPECT_EQ(p.EngineRate(), 0.0);
  ASSERT_TRUE(p.Initialize(44100.3, 512).has_value());
  EXPECT_EQ(p.EngineRate(), static_cast<double>(44100.3f));
  // A failed Initialize keeps the engine in place.
  ASSERT_FALSE(p.Initialize(0, 512).has_value());
  EXPECT_EQ(p.EngineRate(), static_cast<double>(44100.3f));
}

// The parameters' texts read this instance's flags and engine.
TEST(ThrumboProcessor, ValueTextsFollowTheInstance) {
  processor p;
  auto* reg = p.GetParameters();
  auto* tune = reg->Get(tuneID);
  auto* release = reg->Get(releaseID);
  EXPECT_EQ(tune->FormatValue(0.0), "0.6");
  p.ControllerParameterChanged(tuneID, 0.0);
  EXPECT_EQ(tune->FormatValue(0.0), "10");
  EXPECT_EQ(p.FormatTune(10), "10");

  // No engine: 44.1 kHz.
  EXPECT_EQ(release->FormatValue(0.65), "140");
  EXPECT_EQ(release->FormatValue(1.0), "1570");
  ASSERT_TRUE(p.Initialize(88200, 512).has_value());
  EXPECT_EQ(release->FormatValue(1.0), p.FormatRelease(1.0));
  EXPECT_NE(release->FormatValue(1.0), "1570");
  auto parsed = release->ParseValue("5000 ms");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, 1.0);
}

// Before Initialize, or with a layout other than two in and two out, every
// output sample is zero.
TEST(ThrumboProcessor, ProcessAudioSilentWithoutEngineOrStereo) {
  float a[4], b[4], c[4], l[4], r[4];
  auto fill = [&] {
    for (float* ch : {a, b, c, l, r}) std::fill(ch, ch + 4, 0.5f);
  };
  using norvan::process::Channel;
  struct Case {
    bool init;
    std::vector<Channel> in;
  } cases[] = {{false, {Channel(a, 4), Channel(b, 4)}},
               {true, {Channel(a, 4)}},
               {true, {Channel(a, 4), Channel(b, 4), Channel(c, 4)}}};
  for (const auto& k : cases) {
    processor p;
    if (k.init) {
      ASSERT_TRUE(p.Initialize(44100, 64).has_value());
    }
    fill();
    auto ctx = norvan::process::NewContext(16, 128, p.GetParameters());
    ctx->Input = k.in;
    ctx->Output = {Channel(l, 4), Channel(r, 4)};
    p.ProcessAudio(ctx.get());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l[i] + r[i], 0.0f) << k.in.size();
  }
}

// The block configuration consumes the one-shot bits and keeps the rest.
TEST(ThrumboProcessor, ProcessAudioConsumesResetRequests) {
  processor p;
  ASSERT_TRUE(p.Initialize(44100, 64).has_value());
  p.ControllerParameterChanged(tuneID, 0.2);
  ASSERT_TRUE(p.SetActive(true).has_value());
  EXPECT_EQ(p.Flags(), tuneEdited | resetDivider | resetOscillator);
  float il[8] = {0.1f, 0.2f}, ir[8] = {0.3f}, ol[8], orr[8];
  using norvan::process::Channel;
  auto ctx = norvan::process::NewContext(8, 128, p.GetParameters());
  ctx->Input = {Channel(il, 8), Channel(ir, 8)};
  ctx->Output = {Channel(ol, 8), Channel(orr, 8)};
  ctx->SetNumSamples(8);
  p.ProcessAudio(ctx.get());
  EXPECT_EQ(p.Flags(), tuneEdited);
}

// An outside edit that lands inside a block taken whole is taken at the next
// point, as a chunk starting there would take it; the divider reset the edit
// asked for goes with it, and is not left over for the next block to make
// again. The driver's steps are made by hand so the edit lands exactly
// between them.
TEST(ThrumboProcessor, WholeBlockTakesAnOutsideResetOnce) {
  enum class Outside { None, EditBeforePoint, EditAfterPoint, StateLoadAfterPoint };
  for (Outside k : {Outside::None, Outside::EditBeforePoint, Outside::EditAfterPoint, Outside::StateLoadAfterPoint}) {
    SCOPED_TRACE(static_cast<int>(k));
    processor p;
    ASSERT_TRUE(p.Initialize(44100, 64).has_value());
    std::vector<float> il(64, 0.25f), ir(64, -0.5f), ol(64), orr(64);
    using norvan::process::Channel;
    auto ctx = norvan::process::NewContext(64, 128, p.GetParameters());
    ctx->Input = {Channel(il), Channel(ir)};
    ctx->Output = {Channel(ol), Channel(orr)};
    ctx->SetNumSamples(64);
    ctx->paramChanges[0] = {levelID, 0.8, 32};
    ctx->changeCount = 1;
    auto outside = [&] {
      if (k == Outside::StateLoadAfterPoint) {
        const uint8_t bytes[] = {1, 0};
        norvan::vst3::BytesReader r(bytes);
        ASSERT_TRUE(p.LoadCustomState(r).has_value());
        return;
      }
      p.GetParameters()->Get(typeID)->SetNormalized(1.0 / 3);
      p.ControllerParameterChanged(typeID, 1.0 / 3);
    };
    // The driver holds a read section of the global domain over the block.
    const norvan::reclaim::Domain::Guard section(norvan::reclaim::Global());
    ASSERT_TRUE(p.TakesWholeBlock(*ctx));
    p.ProcessSegment(ctx.get(), 0, 32);
    if (k == Outside::EditBeforePoint) outside();
    p.GetParameters()->Get(levelID)->SetNormalized(0.8);
    p.AutomationParameterChanged(levelID, 0.8);
    if (k == Outside::EditAfterPoint || k == Outside::StateLoadAfterPoint) outside();
    p.ProcessSegment(ctx.get(), 32, 64);
    EXPECT_EQ(p.Flags() & resetDivider, 0u);
  }
}

// An outside edit or state load landing between the steps of a block taken
// whole must leave the same bits as the block cut into chunks with the edit
// at the same place: the flags it raises come with its value, and its
// requests are taken once. Each row renders a 256-frame block with one point
// at 128, the outside event just before or just after the point is applied,
// then a plain block that shows what the first left pending.
TEST(ThrumboProcessor, WholeBlockTakesOutsideRequestsWithTheirValues) {
  enum class Outside { Edit, StateLoad };
  struct Case {
    const char* name;
    uint32_t pointID;  // the point at frame 128 (its value: pointValue)
    double pointValue;
    Outside kind;
    uint32_t editID;  // Edit: the parameter and value; StateLoad: bytes 01 editValue
    double editValue;
    bool afterPoint;
  } cases[] = {
      // Raises tuneEdited: a fresh Tune of exactly 10 Hz must not run at 10
      // before the new Tune is read.
      {"tune edit before a type point", typeID, 1.0 / 3, Outside::Edit, tuneID, 0.3, false},
      // Raises detectorPrimed: Order 0 must not switch the detector on
      // before the new Order is read.
      {"order edit before a type point", typeID, 1.0 / 3, Outside::Edit, orderID, 4.0 / 64, false},
      {"order edit after a thresh point", thresholdID, 0.9, Outside::Edit, orderID, 4.0 / 64, true},
      // The load's oscillator and divider resets go together.
      {"state load before a thresh point", thresholdID, 0.9, Outside::StateLoad, 0, 0, false},
      // A point that moves Level alone: the edit's value is read there, and
      // its divider reset must not come again with the next block.
      {"level edit after a level point", levelID, 0.9, Outside::Edit, levelID, 0.2, true},
      {"tune edit before a tune point", tuneID, 0.004, Outside::Edit, tuneID, 0.3, false},
      {"type edit before a level point", levelID, 0.8, Outside::Edit, typeID, 1.0 / 3, false},
      {"type edit after a level point", levelID, 0.8, Outside::Edit, typeID, 1.0 / 3, true},
      {"state load after a level point", levelID, 0.8, Outside::StateLoad, 0, 3, true},
  };
  constexpr int32_t frames = 256, point = 128;
  std::vector<float> il(frames), ir(frames);
  for (int32_t i = 0; i < frames; ++i) {
    il[i] = 0.6f * std::sin(static_cast<float>(i) * 0.15f);
    ir[i] = 0.4f * std::sin(static_cast<float>(i) * 0.11f + 1.0f);
  }
  struct Result {
    std::vector<float> out;  // both blocks, left then right
    uint32_t flags;
  };
  auto render = [&](const Case& k, bool whole) {
    processor p;
    EXPECT_TRUE(p.Initialize(44100, frames).has_value());
    auto* reg = p.GetParameters();
    // Invert, which shows every divider reset, at Order 2 (0 for the Order
    // rows: the detector off); no flags raised yet, so Tune is the fresh one.
    reg->Get(typeID)->SetNormalized(2.0 / 3);
    reg->Get(levelID)->SetNormalized(1.0);
    if (k.editID != orderID) reg->Get(orderID)->SetNormalized(2.0 / 64);
    std::vector<float> ol(frames), orr(frames);
    using norvan::process::Channel;
    auto ctx = norvan::process::NewContext(frames, 128, p.GetParameters());
    auto span = [&](int32_t a, int32_t b) {
      ctx->Input = {Channel(il.data() + a, b - a), Channel(ir.data() + a, b - a)};
      ctx->Output = {Channel(ol.data() + a, b - a), Channel(orr.data() + a, b - a)};
      ctx->SetNumSamples(b - a);
    };
    span(0, frames);
    p.ProcessAudio(ctx.get());  // settles the first configuration
    auto outside = [&] {
      if (k.kind == Outside::StateLoad) {
        const uint8_t bytes[] = {1, static_cast<uint8_t>(k.editValue)};
        norvan::vst3::BytesReader r(bytes);
        EXPECT_TRUE(p.LoadCustomState(r).has_value());
        return;
      }
      reg->Get(k.editID)->SetNormalized(k.editValue);
      p.ControllerParameterChanged(k.editID, k.editValue);
    };
    auto applyPoint = [&] {
      if (!k.afterPoint) outside();
      reg->Get(k.pointID)->SetNormalized(k.pointValue);
      p.AutomationParameterChanged(k.pointID, k.pointValue);
      if (k.afterPoint) outside();
    };
    Result res;
    if (whole) {
      ctx->paramChanges[0] = {k.pointID, k.pointValue, point};
      ctx->changeCount = 1;
      const norvan::reclaim::Domain::Guard section(norvan::reclaim::Global());
      EXPECT_TRUE(p.TakesWholeBlock(*ctx));
      p.ProcessSegment(ctx.get(), 0, point);
      applyPoint();
      p.ProcessSegment(ctx.get(), point, frames);
      ctx->changeCount = 0;
    } else {
      span(0, point);
      p.ProcessAudio(ctx.get());
      applyPoint();
      span(point, frames);
      p.ProcessAudio(ctx.get());
    }
    res.out.insert(res.out.end(), ol.begin(), ol.end());
    res.out.insert(res.out.end(), orr.begin(), orr.end());
    res.flags = p.Flags();
    span(0, frames);
    p.ProcessAudio(ctx.get());
    res.out.insert(res.out.end(), ol.begin(), ol.end());
    res.out.insert(res.out.end(), orr.begin(), orr.end());
    return res;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Result whole = render(k, true), chunks = render(k, false);
    EXPECT_EQ(whole.flags, chunks.flags);
    ASSERT_EQ(whole.out.size(), chunks.out.size());
    size_t differ = 0;
    for (size_t i = 0; i < whole.out.size(); ++i)
      differ += std::bit_cast<uint32_t>(whole.out[i]) != std::bit_cast<uint32_t>(chunks.out[i]);
    EXPECT_EQ(differ, 0u);
  }
}

// A block length beyond the channels' ends renders only what the channels
// hold (ASan reports any access past them).
TEST(ThrumboProcessor, ProcessAudioStaysWithinTheChannels) {
  processor p;
  ASSERT_TRUE(p.Initialize(44100, 64).has_value());
  using norvan::process::Channel;
  std::vector<float> il(4, 0.5f), ir(4, 0.5f), ol(4, 9.0f), orr(3, 9.0f);
  auto ctx = norvan::process::NewContext(64, 128, p.GetParameters());
  ctx->Input = {Channel(il), Channel(ir)};
  ctx->Output = {Channel(ol), Channel(orr)};
  ctx->SetNumSamples(64);
  p.ProcessAudio(ctx.get());
  EXPECT_NE(ol[0], 9.0f);
  EXPECT_NE(ol[2], 9.0f);
  EXPECT_EQ(ol[3], 9.0f);  // only the 3 samples every channel has
}

TEST(ThrumboProcessor, CustomState) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* err;      // null: loads
    uint32_t flags;       // after loading, from all flags set before
  } cases[] = {
      {{0x01, 0x03}, nullptr, 15},
      {{0x01, 0x00}, nullptr, resetDivider | resetOscillator},
      {{0x01, 0x02, 0x09}, nullptr, detectorPrimed | resetDivider | resetOscillator},
      {{0x01, 0x04}, "Thrumbo: invalid saved detector state", 0},
      {{0x02, 0x00}, "Thrumbo: invalid saved detector state", 0},
      {{0x01}, "unexpected EOF", 0},
      {{}, "EOF", 0},
  };
  for (const auto& k : cases) {
    processor p;
    p.ControllerParameterChanged(tuneID, 0.5);
    p.ControllerParameterChanged(orderID, 1.0);
    const uint32_t before = p.Flags();
    norvan::vst3::BytesReader r(k.bytes);
    auto ok = p.LoadCustomState(r);
    if (k.err) {
      ASSERT_FALSE(ok.has_value());
      EXPECT_EQ(ok.error().Text(), k.err);
      EXPECT_EQ(p.Flags(), before);
      EXPECT_EQ(p.EditorWrites(levelID), 0u);
    } else {
      ASSERT_TRUE(ok.has_value()) << ok.error().Text();
      EXPECT_EQ(p.Flags(), k.flags);
      for (uint32_t id = 0; id < 7; ++id) EXPECT_EQ(p.EditorWrites(id), id == tuneID || id == orderID ? 2u : 1u);
    }
  }
  processor p;
  p.ControllerParameterChanged(orderID, 1.0);
  norvan::vst3::BufferWriter w;
  ASSERT_TRUE(p.SaveCustomState(w).has_value());
  EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0x01, detectorPrimed}));
}

TEST(ThrumboProcessor, FactoryProgramList) {
  processor p;
  auto list = p.FactoryPrograms();
  EXPECT_EQ(list.ID, 0);
  EXPECT_EQ(list.Name, "Factory Programs");
  EXPECT_EQ(list.ParameterID, programID);
  EXPECT_EQ(list.Names, (std::vector<std::string>{"Sub Bass Synthesizer"}));
  EXPECT_EQ(list.DefaultIndex, 0);
}

}  // namespace
}  // namespace thrumbo
