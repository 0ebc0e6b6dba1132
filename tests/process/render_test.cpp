// thrumbo-render end to end: the tool loads the bundle, sets parameters from
// their texts, renders, and its output shows the engine's behaviour.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/render.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun run(const std::string& args) {
  const std::string cmd = std::string(THRUMBO_RENDER) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ToolRun r{-1, {}};
  if (p == nullptr) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "render-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  render::Audio read(const std::string& name) {
    double rate = 0;
    auto a = render::ReadWav(dir + "/" + name, &rate);
    EXPECT_TRUE(a) << a.error().Text();
    EXPECT_EQ(rate, 48000);
    return a ? *a : render::Audio{};
  }

  std::string dir;
};

TEST_F(RenderTool, DistortAtOrderEightGivesASquareSubLine) {
  // 40 Hz under a quieter 300 Hz, which the 100 Hz detector filter removes.
  render::Audio in(2, std::vector<float>(96000));
  for (size_t i = 0; i < in[0].size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    in[0][i] = in[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 40 * t) + 0.1 * std::sin(2 * M_PI * 300 * t));
  }
  ASSERT_TRUE(render::WriteWav(dir + "/in.wav", in, 48000));
  const ToolRun r = run("--set Type=Distort --set Order=8 --set \"Tune=100 Hz\" --set \"Dry Mix=0\" --set Level=100 -o " +
                    dir + "/out.wav " + dir + "/in.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("set Type = Distort"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("input:  peak"), std::string::npos) << r.output;
  const render::Audio out = read("out.wav");
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), in[0].size());
  // After settling: a 40 Hz line (80 zero crossings a second), far flatter
  // than a sine (crest factor 1.41), the same on both channels.
  int crossings = 0;
  double peak = 0, sum = 0;
  const size_t from = 9600, to = out[0].size();
  for (size_t i = from; i < to; ++i) {
    crossings += (out[0][i - 1] < 0) != (out[0][i] < 0);
    peak = std::max(peak, std::fabs(static_cast<double>(out[0][i])));
    sum += static_cast<double>(out[0][i]) * out[0][i];
    ASSERT_EQ(out[0][i], out[1][i]) << i;
  }
  const double seconds = static_cast<double>(to - from) / 48000;
  EXPECT_NEAR(crossings / seconds, 80, 4);
  const double rms = std::sqrt(sum / static_cast<double>(to - from));
  EXPECT_GT(peak, 0.5);
  EXPECT_LT(peak / rms, 1.25);
}

TEST_F(RenderTool, KeyOscRunsAtTheTuneFrequency) {
  // A 40 Hz input keeps the oscillator keyed; it sings at Tune, 55 Hz
  // (110 zero crossings a second), not at the input's frequency.
  render::Audio in(2, std::vector<float>(96000));
  for (size_t i = 0; i < in[0].size(); ++i)
    in[0][i] = in[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 40 * static_cast<double>(i) / 48000));
  ASSERT_TRUE(render::WriteWav(dir + "/in.wav", in, 48000));
  const ToolRun r = run("--set \"Type=Key Osc.\" --set Order=8 --set \"Tune=55 Hz\" --set \"Dry Mix=0\" --set Level=100 -o " +
                        dir + "/k.wav " + dir + "/in.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  const render::Audio out = read("k.wav");
  ASSERT_EQ(out[0].size(), in[0].size());
  int crossings = 0;
  for (size_t i = 24001; i < out[0].size(); ++i) crossings += (out[0][i - 1] < 0) != (out[0][i] < 0);
  EXPECT_NEAR(crossings / 1.5, 110, 3);
  EXPECT_GT(render::Measure(out).peak, 0.1);
}

TEST_F(RenderTool, NoDryAndNoLevelIsSilence) {
  const ToolRun r = run("--set \"Dry Mix=0\" --set Level=0 --seconds 1 -o " + dir + "/s.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("output: peak 0.000000"), std::string::npos) << r.output;
  for (const auto& ch : read("s.wav"))
    for (float s : ch) ASSERT_EQ(s, 0.0f);
}

TEST_F(RenderTool, DefaultsPassTheDemoAtATenth) {
  const ToolRun r = run("--seconds 1 -o " + dir + "/d.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  const render::Audio in = render::DemoSignal(48000, 1);
  const render::Audio out = read("d.wav");
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), in[0].size());
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < in[c].size(); ++i) {
      const float want = static_cast<float>(static_cast<double>(0.1f) * in[c][i]);
      ASSERT_NEAR(out[c][i], want, std::fabs(want) * 1.2e-7f + 1e-30f) << i;
    }
  EXPECT_GT(render::Measure(out).peak, 0.05);
}

TEST_F(RenderTool, RampIsSampleAccurateAutomation) {
  const ToolRun r = run("--set Level=0 --ramp \"Dry Mix=0..100\" --seconds 1 -o " + dir + "/r.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("ramp Dry Mix"), std::string::npos) << r.output;
  const render::Audio in = render::DemoSignal(48000, 1);
  const render::Audio out = read("r.wav");
  ASSERT_EQ(out[0].size(), in[0].size());
  // Output / input follows the ramp, stepping every 32 frames.
  const double last = static_cast<double>(in[0].size() - 1);
  for (size_t i = 0; i < in[0].size(); i += 1001) {
    if (std::fabs(in[0][i]) < 0.01f) continue;
    const double want = static_cast<double>((i / 32) * 32) / last;
    EXPECT_NEAR(out[0][i] / in[0][i], want, 1e-4) << i;
  }
}

#ifdef STANDIN_BUNDLE
TEST_F(RenderTool, RendersThroughAnotherBundle) {
  // The harness's stand-in passes audio through unchanged.
  const ToolRun r = run(std::string("--plugin ") + STANDIN_BUNDLE + " --seconds 0.5 -o " + dir + "/p.wav");
  ASSERT_EQ(r.status, 0) << r.output;
  const render::Audio in = render::DemoSignal(48000, 0.5);
  EXPECT_EQ(read("p.wav"), in);
}
#endif

TEST_F(RenderTool, ReportsBadRequests) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"--set Colour=Red", 1, "no parameter named \"Colour\""},
      {"--set Type=Loud", 1, "Type"},
      {"--set Type", 2, "want NAME=VALUE"},
      {"--frobnicate", 2, "unknown option"},
      {"--plugin " + std::string("/nonexistent/X.vst3"), 1, "load plug-in"},
      {"/nonexistent/in.wav", 1, "read \"/nonexistent/in.wav\""},
      {"--help", 0, "usage: thrumbo-render"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.args + " -o " + dir + "/x.wav");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

}  // namespace
