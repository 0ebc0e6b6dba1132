// thrumbo-render end to end, run as a user runs it: files in and out,
// parameter texts, output formats, and what the engine's output shows.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/render/render.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True in a build with the address or thread sanitizer. The two tests that depend on how much
// memory the tool takes skip themselves then, because the sanitizer runtime changes those figures.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What one run of the tool left behind. A status of -1 means there is no exit code: the fork or
// the wait failed, or a signal ended the process. A check against an expected code thus fails on a
// crash too.
struct ToolRun {
  int status = -1;
  std::string out, err;
  // Linux gives ru_maxrss in KiB, which is why the limit in the memory test is written as 8 *
  // 1024.
  long maxRssKiB = 0;  // the tool's peak resident memory
};

// Reads the file as raw bytes. A file that is missing or can't be opened gives an empty string and
// no error, so callers that care must check for existence themselves.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `sh -c "<prefix> thrumbo-render <args>"` in `cwd`, stdout and stderr
// to files in `scratch` (so neither is a terminal), and reads the child's own
// rusage.
ToolRun runIn(const std::string& cwd, const std::string& scratch, const std::string& args,
              const std::string& prefix = "") {
  ToolRun r;
  // The dot files lie in the scratch directory, which is usually the directory under test. They
  // have to be gone again before a test lists what the tool left there.
  const std::string outFile = scratch + "/.stdout", errFile = scratch + "/.stderr";
  // The exec makes the tool take over the shell's process, so the pid waited for below is the
  // tool's own and its exit code and memory use are not the shell's. The prefix goes in before the
  // exec and must bring its own separator, as in "ulimit -f 64;". The arguments are pasted in
  // unquoted, so the shell interprets any quotes a test puts in them.
  const std::string cmd = "cd '" + cwd + "' && " + prefix + " exec " + THRUMBO_RENDER + " " + args + " >'" + outFile +
                          "' 2>'" + errFile + "'";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int st = 0;
  struct rusage ru {};
  // wait4 reports the usage of this one child. getrusage(RUSAGE_CHILDREN) would give the largest
  // peak among all children so far, and a big early run would hide a smaller later one.
  if (pid > 0 && ::wait4(pid, &st, 0, &ru) == pid) {
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.maxRssKiB = ru.ru_maxrss;
  }
  // Read only after the child has been reaped, when both files are complete.
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  // Removing both files here lets tests compare filesIn(dir) with an exact list of names.
  fs::remove(outFile);
  fs::remove(errFile);
  return r;
}

// Standard output of a shell command.
std::string shell(const std::string& cmd) {
  // Stays empty when the command can't be started. Standard error is not captured unless the
  // command itself redirects it with 2>&1.
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns bare names, with subdirectories and dot files among them, so a leftover temporary file
// shows up whatever its name. The sort is needed because directory_iterator promises no order.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test an empty directory of its own, which is both the tool's working directory and
// the place for its captured output. Tests can therefore name files relatively on the command
// line, and reach the same files through path().
class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Whatever an earlier
    // process with the same id left behind is deleted before the directory is created.
    dir = ::testing::TempDir() + "render-" + std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  ToolRun run(const std::string& args, const std::string& prefix = "") { return runIn(dir, dir, args, prefix); }
  std::string path(const std::string& name) { return dir + "/" + name; }

  // A failed ASSERT in here returns from this helper but not from the calling test, which goes on
  // and then fails on the missing input.
  void write(const std::string& name, const render::Audio& audio, double rate = 48000) {
    auto w = render::WriteWav(path(name), audio, rate);
    ASSERT_TRUE(w) << w.error().Text();
  }
  // Uses EXPECT because ASSERT needs a function that returns void. A file that can't be read is
  // recorded as a failure and gives an Audio without channels, so tests that go on to index
  // samples depend on the file being there.
  render::Audio read(const std::string& name, double wantRate = 48000) {
    double rate = 0;
    auto a = render::ReadWav(path(name), &rate);
    EXPECT_TRUE(a) << a.error().Text();
    EXPECT_EQ(rate, wantRate);
    return a ? *a : render::Audio{};
  }

  std::string dir;
};

// A deterministic test signal: channel c is a sine of amplitude amp[c].
render::Audio sines(const std::vector<float>& amp, size_t frames) {
  // Channel c also runs at c + 1 times the base frequency. Channels of equal amplitude still
  // differ, and swapped or duplicated channels show up in a comparison. The base step of 0.01
  // radians a frame is about 76 Hz at 48000 Hz.
  render::Audio a(amp.size(), std::vector<float>(frames));
  for (size_t c = 0; c < amp.size(); ++c)
    for (size_t i = 0; i < frames; ++i)
      a[c][i] = amp[c] * static_cast<float>(std::sin(0.01 * static_cast<double>(i * (c + 1))));
  return a;
}

const std::string kStandin = std::string("--plugin ") + STANDIN_BUNDLE;

// ---- What the engine's output shows

TEST_F(RenderTool, DistortAtOrderEightGivesASquareSubLine) {
  // 40 Hz under a quieter 300 Hz, which the 100 Hz detector filter removes.
  render::Audio in(2, std::vector<float>(96000));
  // Two seconds, the same on both channels. The 300 Hz part is a quarter as strong as the 40 Hz
  // part, and would add zero crossings if it reached the detector.
  for (size_t i = 0; i < in[0].size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    in[0][i] = in[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 40 * t) + 0.1 * std::sin(2 * M_PI * 300 * t));
  }
  write("in.wav", in);
  // Dry Mix at 0 and Level at 100 leave just the generated part in the output, so the measurements
  // below are not mixed with the input.
  const ToolRun r = run("--set Type=Distort --set Order=8 --set \"Tune=100 Hz\" --set \"Dry Mix=0\" --set Level=100 -o out.wav in.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "set Type = Distort")) << r.out;
  EXPECT_TRUE(has(r.out, "input:  peak")) << r.out;
  const render::Audio out = read("out.wav");
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), in[0].size());
  // After settling: a 40 Hz line (80 zero crossings a second), far flatter
  // than a sine (crest factor 1.41), the same on both channels.
  int crossings = 0;
  double peak = 0, sum = 0;
  // The first 0.2 s are left out as settling time. Starting above 0 also makes the access to
  // sample i - 1 valid.
  const size_t from = 9600, to = out[0].size();
  for (size_t i = from; i < to; ++i) {
    // Counts changes of sign, with zero taken as positive, so a run of exact zeros is not counted
    // again and again.
    crossings += (out[0][i - 1] < 0) != (out[0][i] < 0);
    peak = std::max(peak, std::fabs(static_cast<double>(out[0][i])));
    sum += static_cast<double>(out[0][i]) * out[0][i];
    ASSERT_EQ(out[0][i], out[1][i]) << i;
  }
  const double seconds = static_cast<double>(to - from) / 48000;
  // 86400 frames are 1.8 s, so a 40 Hz line should cross zero about 144 times. The tolerance of 4
  // a second accepts 137 to 151.
  EXPECT_NEAR(crossings / seconds, 80, 4);
  const double rms = std::sqrt(sum / static_cast<double>(to - from));
  EXPECT_GT(peak, 0.5);
  // Peak over RMS is 1 for an ideal square and 1.41 for a sine. The limit of 1.25 leaves room for
  // rounded edges but still rejects a sine.
  EXPECT_LT(peak / rms, 1.25);
}

TEST_F(RenderTool, KeyOscRunsAtTheTuneFrequency) {
  // A 40 Hz input keeps the oscillator keyed; it sings at Tune, 55 Hz
  // (110 zero crossings a second), not at the input's frequency.
  render::Audio in(2, std::vector<float>(96000));
  for (size_t i = 0; i < in[0].size(); ++i)
    in[0][i] = in[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 40 * static_cast<double>(i) / 48000));
  write("in.wav", in);
  const ToolRun r = run("--set \"Type=Key Osc.\" --set Order=8 --set \"Tune=55 Hz\" --set \"Dry Mix=0\" --set Level=100 -o k.wav in.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  const render::Audio out = read("k.wav");
  ASSERT_EQ(out[0].size(), in[0].size());
  int crossings = 0;
  // Skips the first half second, which leaves 72000 frames or 1.5 s. At 55 Hz that is about 165
  // crossings, and 161 to 169 pass; an oscillator following the 40 Hz input would give about 120.
  for (size_t i = 24001; i < out[0].size(); ++i) crossings += (out[0][i - 1] < 0) != (out[0][i] < 0);
  EXPECT_NEAR(crossings / 1.5, 110, 3);
  // The crossing count says nothing about loudness, so this makes sure that the tone is more than
  // a faint residue.
  EXPECT_GT(render::Measure(out).peak, 0.1);
}

TEST_F(RenderTool, NoDryAndNoLevelIsSilenceAtMinusInfinity) {
  // No input file is named, so the tool renders its built-in demo signal. Zero output therefore
  // comes from the two settings and not from a silent input.
  const ToolRun r = run("--set \"Dry Mix=0\" --set Level=0 --seconds 1 -o s.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  // The logarithm of zero has to be printed as -inf, for the peak and the RMS alike.
  EXPECT_TRUE(has(r.out, "output: peak 0.000000 (-inf dBFS)  rms 0.000000 (-inf dBFS)")) << r.out;
  for (const auto& ch : read("s.wav"))
    for (float s : ch) ASSERT_EQ(s, 0.0f);
}

TEST_F(RenderTool, DefaultsPassTheDemoAtATenth) {
  const ToolRun r = run("--seconds 1 -o d.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  // The demo signal is the same on every call for a given rate and length, so the test can build
  // the tool's input for itself and compare sample by sample.
  const render::Audio in = render::DemoSignal(48000, 1);
  const render::Audio out = read("d.wav");
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[0].size(), in[0].size());
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < in[c].size(); ++i) {
      // The product is formed in double and rounded once to float. The tolerance of 1.2e-7
      // relative is about one float step, and the tiny constant keeps it above zero where the
      // input sample is zero.
      const float want = static_cast<float>(static_cast<double>(0.1f) * in[c][i]);
      ASSERT_NEAR(out[c][i], want, std::fabs(want) * 1.2e-7f + 1e-30f) << i;
    }
  EXPECT_GT(render::Measure(out).peak, 0.05);
}

TEST_F(RenderTool, RampIsSampleAccurateAutomation) {
  const ToolRun r = run("--set Level=0 --ramp \"Dry Mix=0..100\" --seconds 1 -o r.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "ramp Dry Mix")) << r.out;
  const render::Audio in = render::DemoSignal(48000, 1);
  const render::Audio out = read("r.wav");
  ASSERT_EQ(out[0].size(), in[0].size());
  // Output / input follows the ramp, stepping every 32 frames.
  const double last = static_cast<double>(in[0].size() - 1);
  // 1001 is 31 * 32 + 9, so successive probes fall at different places within the 32-frame steps
  // and not always on a step's first frame.
  for (size_t i = 0; i < in[0].size(); i += 1001) {
    // The check divides by the input. Close to zero the quotient would be mostly rounding error.
    if (std::fabs(in[0][i]) < 0.01f) continue;
    // Integer division finds the start of the current step. Frame 1001 belongs to the step from
    // 992, so the expected gain is 992 / 47999, about 0.02067. One step is worth about 0.00067, so
    // a ramp that is a whole step early or late misses the 1e-4 tolerance.
    const double want = static_cast<double>((i / 32) * 32) / last;
    EXPECT_NEAR(out[0][i] / in[0][i], want, 1e-4) << i;
  }
}

TEST_F(RenderTool, RendersThroughAnotherBundle) {
  // The harness's stand-in passes audio through unchanged.
  const ToolRun r = run(kStandin + " --seconds 0.5 -o p.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  // Exact equality is possible because the default WAV output holds 32-bit floats, so nothing is
  // rounded on the way to the file and back.
  EXPECT_EQ(read("p.wav"), render::DemoSignal(48000, 0.5));
}

// ---- Files

TEST_F(RenderTool, RefusesToWriteOverItsInput) {
  write("in.wav", sines({0.5f, 0.5f}, 4800));
  // The hard link is the same file under a second name that no path clean-up can reveal. It takes
  // a comparison of the files' identities to notice it.
  fs::create_hard_link(path("in.wav"), path("link.wav"));
  const std::string before = slurp(path("in.wav"));
  const std::vector<std::string> outputs = {"in.wav", "./in.wav",
                                            dir + "/../" + fs::path(dir).filename().string() + "/in.wav", "link.wav"};
  for (const std::string& out : outputs) {
    const ToolRun r = run(kStandin + " -o " + out + " in.wav");
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_TRUE(has(r.err, "the output is the input file")) << out << "\n" << r.err;
    EXPECT_EQ(slurp(path("in.wav")), before) << out;
  }
}

TEST_F(RenderTool, AFailedWriteLeavesNoPartialFileAndNamesTheCause) {
  // A file size limit makes the write fail part way, as a full disk does.
  // The shell leaves SIGXFSZ at its default, which would kill the tool and
  // leave its temporary file behind unless the tool ignores it.
  std::ofstream(path("out.wav")) << "an older file";
  // Two seconds of stereo floats are 768000 bytes. The limit is at most 64 KiB whether the shell
  // counts in blocks of 512 or 1024 bytes, so the write is sure to fail part way.
  const ToolRun r = run(kStandin + " --seconds 2 -o out.wav", "ulimit -f 64;");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "write \"out.wav\": File too large")) << r.err;
  // No temporary file may remain next to the target, and the older file must keep its content.
  // Both follow if the target is replaced only after a complete write.
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(slurp(path("out.wav")), "an older file");
}

TEST_F(RenderTool, RunningOutOfMemoryIsAnErrorThatLeavesNothingBehind) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime reserves more address space than the limit";
  // 64 channels in blocks of 2^20 frames want 256 MB for the input block
  // alone, past the address space the shell allows.
  write("wide.wav", render::Audio(64, std::vector<float>(10, 0.25f)));
  // The limit is in KiB, about 195 MiB. The file has just 10 frames, so it is the block size times
  // the file's 64 channels that exceeds it, even though --channels picks only two of them.
  const ToolRun r = run(kStandin + " --channels 1,2 --block 1048576 -o out.wav wide.wav", "ulimit -v 200000;");
  EXPECT_EQ(r.status, 1);
  // Compares the whole of standard error, so a second message or a runtime's abort text would fail
  // the test as well.
  EXPECT_EQ(r.err, "thrumbo-render: out of memory\n");
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"wide.wav"});
}

TEST_F(RenderTool, AnOutputThatIsNotARegularFileIsLeftAlone) {
  // The output is renamed over its target, which must not turn a pipe (or
  // /dev/null) into a plain file.
  ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0600), 0) << std::strerror(errno);
  // Opening a pipe for writing blocks until somebody opens it for reading, and nobody does here.
  // The tool has to look at the file type before it opens the target, or this test would hang.
  const ToolRun r = run(kStandin + " --seconds 0.1 -o pipe.wav");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "write \"pipe.wav\": not a regular file")) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(path("pipe.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"pipe.wav"});
}

TEST_F(RenderTool, LoadsAModuleNamedWithoutASlash) {
  // The tool runs in the module's own directory so that a bare file name is enough. The dynamic
  // loader searches the library path for a name without a slash and ignores the working directory,
  // so the tool must turn the name into a path first. The captured output and x.wav still go to
  // the test's directory.
  const std::string moduleDir = fs::path(THRUMBO_MODULE).parent_path().string();
  const ToolRun r = runIn(moduleDir, dir, "--plugin " + fs::path(THRUMBO_MODULE).filename().string() +
                                              " --seconds 0.1 -o " + path("x.wav"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "plug-in: " + fs::path(THRUMBO_MODULE).string())) << r.out;
}

TEST_F(RenderTool, ATruncatedFileWarnsWithBothCounts) {
  // 1000 frames written, then the file cut after 400 of them.
  struct Case {
    std::string name, chunk;  // the chunk the samples follow
    // The header is the distance from the chunk's name to its first sample: name and size, 8
    // bytes, for WAV, and a further offset and block size, 16 bytes, for AIFF. A stereo frame
    // takes 8 bytes as float and 6 as 24-bit.
    size_t header, frameBytes;
  };
  for (const Case& c : {Case{"cut.wav", "data", 8, 8}, Case{"cut.aiff", "SSND", 16, 6}}) {
    // to_string keeps six decimals, so the tool is given 0.020833 s, or 999.98 frames. It must
    // round this to the nearest whole frame to get the 1000 that the warning below quotes.
    ASSERT_EQ(run(kStandin + " --seconds " + std::to_string(1000.0 / 48000) + " -o full-" + c.name).status, 0);
    const std::string bytes = slurp(path("full-" + c.name));
    const size_t at = bytes.find(c.chunk);
    ASSERT_NE(at, std::string::npos) << c.name;
    // Keeps everything up to the first sample and then 400 whole frames, 3200 bytes for the WAV
    // and 2400 for the AIFF. The header is untouched and still promises 1000 frames.
    std::ofstream(path(c.name), std::ios::binary) << bytes.substr(0, at + c.header + 400 * c.frameBytes);
    const ToolRun r = run(kStandin + " -o out.wav " + c.name);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "warning: " + c.name + " is cut short: its header promises 1000 frames, 400 are there"))
        << r.err;
    EXPECT_EQ(read("out.wav")[0].size(), 400u) << c.name;
  }
}

TEST_F(RenderTool, AFileWithoutFramesIsAnError) {
  // Two kinds of empty: a valid WAV header with two channels and no samples, and a file of zero
  // bytes that has no header at all.
  write("empty.wav", render::Audio(2));
  std::ofstream(path("zero.wav")).close();
  for (const std::string name : {"empty.wav", "zero.wav"}) {
    const ToolRun r = run(kStandin + " -o out.wav " + name);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_TRUE(has(r.err, "read \"" + name + "\"")) << r.err;
    EXPECT_FALSE(fs::exists(path("out.wav"))) << name;
  }
}

TEST_F(RenderTool, ChannelsAreChosenOrRefusedAloud) {
  // Six channels: 1 is loud, 3 and 5 quieter, so the input level shows which
  // were rendered. The stand-in passes its two channels through.
  write("six.wav", sines({0.9f, 0.1f, 0.25f, 0.1f, 0.5f, 0.1f}, 4800));
  write("mono.wav", sines({0.5f}, 4800));
  const render::Audio six = read("six.wav"), mono = read("mono.wav");

  ToolRun r = run(kStandin + " -o out.wav six.wav");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "\"six.wav\" has 6 channels; pick the two to render with --channels A,B (1 to 6)")) << r.err;
  EXPECT_FALSE(fs::exists(path("out.wav")));

  r = run(kStandin + " --channels 7,1 -o out.wav six.wav");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "no channel 7")) << r.err;

  r = run(kStandin + " --channels 3,5 -o out.wav six.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  // Channel numbers on the command line start at 1, so 3,5 means indexes 2 and 4, in that order.
  EXPECT_EQ(read("out.wav"), (render::Audio{six[2], six[4]}));
  // Channel 5 has amplitude 0.5 and channel 1 has 0.9, so this text shows that the level was
  // measured on the chosen channels alone.
  EXPECT_TRUE(has(r.out, "input:  peak 0.5")) << r.out;

  r = run(kStandin + " -o out.wav mono.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "mono.wav is mono: each of the plug-in's 2 input channels gets it")) << r.err;
  EXPECT_EQ(read("out.wav"), (render::Audio{mono[0], mono[0]}));
}

TEST_F(RenderTool, DemoOptionsAreRefusedWithAFileAndRatesAreWhole) {
  write("in.wav", sines({0.5f, 0.5f}, 480));
  struct Case {
    std::string args, message;
  };
  // Both of the last two lengths come to 0.48 frames, which rounds to none. 0.00006 s would be
  // almost 3 frames at 48000 Hz, so the check has to use the rate that was asked for and not the
  // default.
  const std::vector<Case> cases = {
      {"--rate 44100 in.wav", "--rate: sets the demo's sample rate"},
      {"--seconds 2 in.wav", "--seconds: sets the demo's length"},
      {"--rate 44100.5", "--rate: want a whole number from 8000 to 384000"},
      {"--seconds 0.00001", "--seconds: 1e-05 s at 48000 Hz is less than one frame"},
      {"--rate 8000 --seconds 0.00006", "--seconds: 6e-05 s at 8000 Hz is less than one frame"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(kStandin + " -o out.wav " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(has(r.err, c.message)) << c.args << "\n" << r.err;
  }
  const ToolRun r = run(kStandin + " --rate 44100 --seconds 0.1 -o out.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("out.wav", 44100)[0].size(), 4410u);
}

TEST_F(RenderTool, MemoryStaysFlatWhateverTheLength) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime's own memory hides the tool's";
  // A file and the demo, each short and long: holding the long ones whole
  // would take about 40 MB more.
  write("short.wav", sines({0.5f}, 48000));
  // A minute of mono. The tool feeds it to both plug-in channels and writes stereo, so holding
  // input and output whole would cost far more than the limit below.
  write("long.wav", sines({0.5f}, 48000 * 60));
  struct Case {
    std::string shortArgs, longArgs;
  };
  for (const Case& c : {Case{"short.wav", "long.wav"}, Case{"--seconds 1", "--seconds 60"}}) {
    const ToolRun a = run(kStandin + " -o a.wav " + c.shortArgs);
    const ToolRun b = run(kStandin + " -o b.wav " + c.longArgs);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Compares two runs because the libraries and the plug-in take a share that varies between
    // machines but is the same for both. What remains is growth with length, and it may not reach
    // 8 MiB.
    EXPECT_LT(b.maxRssKiB - a.maxRssKiB, 8 * 1024) << c.longArgs << ": " << a.maxRssKiB << " KiB, then "
                                                   << b.maxRssKiB << " KiB";
  }
}

// Runs the tool with standard output and error on a terminal; with
// `interruptAt`, sends it SIGINT once that text has appeared.
struct TerminalRun {
  std::string out;
  int status = -1;
};

// Unlike runIn this does not change directory, so callers must pass absolute paths. Standard
// output and error arrive mixed in one text, since both are the same terminal.
TerminalRun runOnTerminal(const std::string& args, const std::string& interruptAt = "") {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  // The reason goes into the text because the tests print that text when the status is wrong.
  if (pid < 0) return {std::string("forkpty: ") + std::strerror(errno), -1};
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", ("exec " + std::string(THRUMBO_RENDER) + " " + args).c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TerminalRun r;
  char buf[4096];
  ssize_t n = 0;
  bool sent = false;
  // Ends with EIO once the child has gone and the terminal closed.
  while ((n = ::read(master, buf, sizeof buf)) > 0) {
    r.out.append(buf, static_cast<size_t>(n));
    // Searches all the text so far and not just the last read, as the awaited text may be split
    // between two reads. The flag keeps it to one signal, although the text stays found from then
    // on.
    if (!interruptAt.empty() && !sent && r.out.find(interruptAt) != std::string::npos) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  }
  ::close(master);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A tool that is killed by the signal gives -1 here. A status of 130 therefore means that it
  // caught the interrupt and chose its own exit code.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST_F(RenderTool, ShowsProgressOnATerminalUnlessQuiet) {
  const std::string base = kStandin + " --seconds 2 -o " + path("t.wav");
  const TerminalRun shown = runOnTerminal(base);
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_TRUE(has(shown.out, "100%")) << shown.out;
  EXPECT_TRUE(has(shown.out, "x real time")) << shown.out;
  EXPECT_TRUE(has(shown.out, "rendered 96000 frames")) << shown.out;

  const TerminalRun quiet = runOnTerminal(base + " --quiet");
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_FALSE(has(quiet.out, "%")) << quiet.out;
  EXPECT_FALSE(has(quiet.out, "rendered")) << quiet.out;
  EXPECT_TRUE(fs::exists(path("t.wav")));

  // The same command without --quiet, but with standard error going to a file: the progress
  // display must depend on the terminal, so nothing may appear there.
  const ToolRun piped = run(base);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

TEST_F(RenderTool, AnInterruptedRenderLeavesNothingBehind) {
  // Ten hours of demo: the interrupt comes at the first progress line.
  const TerminalRun r = runOnTerminal(kStandin + " --seconds 36000 -o " + path("t.wav"), "%");
  // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted command.
  EXPECT_EQ(r.status, 130) << r.out;
  EXPECT_TRUE(has(r.out, "interrupted; nothing written")) << r.out;
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

// ---- Parameters

TEST_F(RenderTool, ValueTextsWithOrWithoutTheirUnit) {
  struct Case {
    std::string set, note;
  };
  // The unit may be missing, attached or separated by a space, and kHz is scaled to Hz. Names of
  // list values match in any case and with spaces around them. The expected text is the plug-in's
  // own wording and not an echo of the request.
  const std::vector<Case> cases = {
      {"Level=50 %", "set Level = 50.00 %"},   {"Level=50%", "set Level = 50.00 %"},
      {"Level=50", "set Level = 50.00 %"},     {"Dry Mix=20 %", "set Dry Mix = 20.00 %"},
      {"Thresh=-30 dB", "set Thresh = -30.00 dB"}, {"Thresh=-30", "set Thresh = -30.00 dB"},
      {"Tune=55 Hz", "set Tune = 55 Hz"},      {"Tune=55", "set Tune = 55 Hz"},
      {"Tune=0.1 kHz", "set Tune = 100 Hz"},   {"Release=50 ms", "set Release = 50 ms"},
      {"Release=50", "set Release = 50 ms"},   {"Order=8", "set Order = 8"},
      {"Type=key osc", "set Type = Key Osc."}, {"Type=KEY OSC.", "set Type = Key Osc."},
      {"Type=divide", "set Type = Divide"},    {"Type= Invert ", "set Type = Invert"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run("--set \"" + c.set + "\" --seconds 0.05 -o x.wav");
    EXPECT_EQ(r.status, 0) << c.set << "\n" << r.err;
    // The line break pins the end of the value, so extra digits or a different unit after it would
    // not pass.
    EXPECT_TRUE(has(r.out, c.note + "\n")) << c.set << "\n" << r.out;
    EXPECT_FALSE(has(r.err, "warning")) << c.set << "\n" << r.err;
  }
}

TEST_F(RenderTool, BadRequestsSayWhatIsAllowed) {
  // In this table status 2 goes with a command line that is wrong in itself. Status 1 goes with a
  // well-formed request that fails against the plug-in's parameters or the files.
  struct Case {
    std::string args;
    int status;
    std::string message;  // a whole line of standard error
  };
  const std::string host = " (getParamValueByString: kResultFalse)";
  const std::vector<Case> cases = {
      {"--set Type=Foo", 1, "Type: \"Foo\" is not one of Distort, Divide, Invert, Key Osc." + host},
      {"--set \"Level=50 Hz\"", 1, "Level: \"50 Hz\" is not a value from 0.00 % to 100.00 %" + host},
      {"--set Release=soon", 1, "Release: \"soon\" is not a value from 1 ms to 1442 ms" + host},
      {"--set Colour=Red", 1,
       "no parameter named \"Colour\" (the plug-in has: Type, Level, Tune, Dry Mix, Thresh, Release, Order, Program)"},
      {"--set Type", 2, "--set: want NAME=VALUE, got \"Type\""},
      {"--ramp Level=0..100 --ramp level=0..50", 2, "--ramp: level is ramped twice"},
      {"--ramp-step 64", 2, "--ramp-step: no --ramp to step"},
      {"--ramp Level=0...", 2,
       "--ramp \"Level=0...\": want NAME=FROM..TO with a value on each side of \"..\", e.g. --ramp \"Level=0..100\""},
      {"--ramp Level=..5", 2, "--ramp \"Level=..5\": want NAME=FROM..TO"},
      {"--frobnicate", 2, "unknown option \"--frobnicate\""},
      {"-o \"\"", 2, "-o: want a path, got an empty one"},
      {"--output \"\"", 2, "--output: want a path, got an empty one"},
      {"--plugin \"\"", 2, "--plugin: want a path, got an empty one"},
      {"--plugin /nonexistent/X.vst3", 1, "load plug-in: no such module: /nonexistent/X.vst3"},
      {"/nonexistent/in.wav", 1, "read \"/nonexistent/in.wav\""},
  };
  for (const Case& c : cases) {
    // The valid -o comes last, so the cases with an empty path show that the first bad option
    // stops the tool and is not overridden by a later good one.
    const ToolRun r = run(c.args + " -o x.wav");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_TRUE(has(r.err, "thrumbo-render: " + c.message)) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(path("x.wav"))) << c.args;
  }
}

TEST_F(RenderTool, ClampedValuesWarnWithTheValueUsed) {
  const ToolRun r = run("--set \"Tune=1e9 Hz\" --set Order=1000 --set \"Level=150 %\" --set Thresh=-100 "
                        "--set \"Dry Mix=100\" --ramp \"Tune=5 Hz..55 Hz\" --seconds 0.05 -o x.wav");
  // A value out of range is not an error: the render goes ahead with the nearest allowed value.
  // The FROM end of a ramp is checked in the same way as a --set value.
  ASSERT_EQ(r.status, 0) << r.err;
  // A fresh Tune shows its 10 Hz minimum as "0.6"; 5 Hz is still below it.
  for (const std::string w : {"Tune: \"1e9 Hz\" is out of range (10 Hz to 400 Hz); clamped to 400 Hz",
                              "Tune: \"5 Hz\" is out of range (10 Hz to 400 Hz); clamped to 10 Hz",
                              "Order: \"1000\" is out of range (0 to 64); clamped to 64",
                              "Level: \"150 %\" is out of range (0.00 % to 100.00 %); clamped to 100.00 %",
                              "Thresh: \"-100\" is out of range (-60.00 dB to -0.00 dB); clamped to -60.00 dB"})
    EXPECT_TRUE(has(r.err, "thrumbo-render: warning: " + w + "\n")) << w << "\n" << r.err;
  // At the end of the range, not beyond it.
  EXPECT_FALSE(has(r.err, "Dry Mix")) << r.err;
}

TEST_F(RenderTool, RampsOnTwoParametersBothApply) {
  // The dry part is Dry Mix × input and the rest does not depend on Dry Mix,
  // so two ramps minus the Level ramp alone leave the Dry Mix ramp × input.
  const std::string common = " --set Type=Distort --set Order=8 --set \"Tune=100 Hz\" --ramp \"Level=0..100\" --seconds 1";
  // Both runs share every other setting, the Level ramp included, so subtracting one from the
  // other cancels the generated part.
  ToolRun r = run("--ramp \"Dry Mix=0..100\"" + common + " -o both.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "ramp Dry Mix from 0.00 % to 100.00 %")) << r.out;
  EXPECT_TRUE(has(r.out, "ramp Level from 0.00 % to 100.00 %")) << r.out;
  r = run("--set \"Dry Mix=0\"" + common + " -o level.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  const render::Audio in = render::DemoSignal(48000, 1);
  const render::Audio both = read("both.wav"), level = read("level.wav");
  ASSERT_EQ(both[0].size(), in[0].size());
  ASSERT_EQ(level[0].size(), in[0].size());
  const double last = static_cast<double>(in[0].size() - 1);
  double wet = 0;
  // 997 is 31 * 32 + 5, so the probes again move through the 32-frame steps.
  for (size_t i = 0; i < in[0].size(); i += 997) {
    wet = std::max(wet, std::fabs(static_cast<double>(level[0][i])));
    // The difference of two rendered samples carries the rounding of both, and dividing by a small
    // input would magnify it past the tolerance.
    if (std::fabs(in[0][i]) < 0.05f) continue;
    const double want = static_cast<double>((i / 32) * 32) / last;
    EXPECT_NEAR((both[0][i] - level[0][i]) / in[0][i], want, 1e-4) << i;
  }
  EXPECT_GT(wet, 0.05);  // the Level ramp made itself heard
}

TEST_F(RenderTool, ListParamsShowsEveryValueOfAList) {
  const ToolRun r = run("--list-params");
  ASSERT_EQ(r.status, 0) << r.err;
  // Each text runs to its line break, and the list of Type values is matched as one piece, so
  // their order and indentation count too.
  for (const std::string line :
       {"Type: one of 4 values, default Distort\n    Distort\n    Divide\n    Invert\n    Key Osc.\n",
        "Level [%]: 0.00 % to 100.00 %, default 30.00 %\n", "Tune [Hz]: 10 Hz to 400 Hz, default 0.6 Hz\n",
        "Order: 0 to 64 in 64 steps, default 0\n", "Release [ms]: 1 ms to 1442 ms, default 129 ms\n"})
    EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
}

// ---- Output

TEST_F(RenderTool, FormatsFollowTheExtensionOrTheFlags) {
  struct Case {
    std::string args;
    std::string file;
    int format;
    std::string type;  // for sox
  };
  // Without flags WAV gets 32-bit float, and FLAC and AIFF get 24-bit integers. The extension
  // counts in any case, as c.WAV shows, and --format decides where the extension says nothing.
  const std::vector<Case> cases = {
      {"", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav"},
      {"--bit-depth 16", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav"},
      {"--bit-depth 24", "c.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "wav"},
      {"", "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac"},
      {"--bit-depth 16", "e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac"},
      {"", "f.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff"},
      {"--bit-depth 32f", "g.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "aiff"},
      {"", "h.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg"},
      {"--format flac", "i.audio", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(kStandin + " --seconds 0.2 " + c.args + " -o " + c.file);
    ASSERT_EQ(r.status, 0) << c.file << "\n" << r.err;
    // libsndfile wants the structure zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path(c.file).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << c.file << ": " << sf_strerror(nullptr);
    char log[4096] = {};
    // Fetches the notes libsndfile made while parsing the header, where it records inconsistencies
    // that did not stop it from opening the file.
    sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
    sf_close(f);
    EXPECT_EQ(info.format, c.format) << c.file << std::hex << " 0x" << info.format;
    EXPECT_EQ(info.frames, 9600) << c.file;
    // libsndfile marks what it had to work around; sox warns on stderr.
    EXPECT_FALSE(has(log, "should be") || has(log, "***")) << c.file << "\n" << log;
    // sox prints its statistics on standard error, together with its warnings, so that stream has
    // to be redirected. The search for "not found" turns a machine without sox into a clear
    // failure.
    const std::string sox = shell("sox -t " + c.type + " '" + path(c.file) + "' -n stat 2>&1");
    EXPECT_FALSE(has(sox, "WARN") || has(sox, "FAIL") || has(sox, "not found")) << c.file << "\n" << sox;
    // sox counts the samples of both channels together, so 9600 frames give 19200. The space in
    // front keeps a longer number with the same ending from matching.
    EXPECT_TRUE(has(sox, "Samples read:") && has(sox, " 19200\n")) << c.file << "\n" << sox;
  }
}

TEST_F(RenderTool, IntegerFormatsRoundToTheNearestStepAndClip) {
  // Samples between steps, beyond full scale and not a number, through the
  // stand-in at unit gain, read back as the integers in the file.
  struct Sample {
    float in;
    // The integers expected at 16 and 24 bits: the input times 32768 or 8388608, rounded to the
    // nearest and held within the format's range. For 0.7 of a 16-bit step that is 1 and, from
    // 179.2, 179. Full scale 1.0 would be 32768 and is held at 32767, while -1.0 fits exactly.
    int32_t s16, s24;
  };
  const float step = 1.0f / 32768;
  const std::vector<Sample> samples = {
      {0.3f * step, 0, 77},       {0.7f * step, 1, 179},          {-0.3f * step, 0, -77},
      {-0.7f * step, -1, -179},   {1000.6f * step, 1001, 256154}, {0.25f, 8192, 2097152},
      {1.0f, 32767, 8388607},     {-1.0f, -32768, -8388608},      {1.5f, 32767, 8388607},
      {-1.5f, -32768, -8388608},  {NAN, 0, 0},                    {-INFINITY, -32768, -8388608},
  };
  render::Audio in(2);
  for (const Sample& x : samples) {
    in[0].push_back(x.in);
    in[1].push_back(x.in);
  }
  // Written as float, so values beyond full scale, the infinity and the NaN reach the tool
  // unchanged.
  write("in.wav", in);
  struct Output {
    std::string args, file;
    int bits;
  };
  for (const Output& o : {Output{"--bit-depth 16", "q.wav", 16}, Output{"--bit-depth 24", "q24.wav", 24},
                          Output{"", "q.flac", 24}, Output{"--bit-depth 16", "q.aiff", 16}}) {
    const ToolRun r = run(kStandin + " " + o.args + " -o " + o.file + " in.wav");
    ASSERT_EQ(r.status, 0) << o.file << "\n" << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(path(o.file).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << o.file;
    // Two integers for each frame, as the file is stereo.
    std::vector<int32_t> got(samples.size() * 2);
    const sf_count_t frames = sf_readf_int(f, got.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    ASSERT_EQ(frames, static_cast<sf_count_t>(samples.size())) << o.file;
    for (size_t i = 0; i < samples.size(); ++i) {
      const int32_t want = o.bits == 16 ? samples[i].s16 : samples[i].s24;
      // sf_readf_int returns every sample aligned to the top of 32 bits. A 16-bit 1001 arrives as
      // 1001 * 65536, and shifting right by 16 gives back the stored number; 24-bit samples need a
      // shift of 8.
      const int shift = 32 - o.bits;
      EXPECT_EQ(got[2 * i] >> shift, want) << o.file << " sample " << samples[i].in;
      EXPECT_EQ(got[2 * i + 1] >> shift, want) << o.file << " sample " << samples[i].in;
    }
  }
}

TEST_F(RenderTool, FormatsThatCannotBeWritten) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // An unknown word after --format or --bit-depth is a usage error with status 2. Values that are
  // valid alone but do not suit the chosen file format, or a name with no known extension, give
  // status 1.
  const std::vector<Case> cases = {
      {"--bit-depth 32f -o x.flac", 1, "--bit-depth 32f: FLAC holds 16 or 24 bits"},
      {"--bit-depth 16 -o x.ogg", 1, "--bit-depth: Ogg Vorbis has no bit depth"},
      {"-o x.mp3", 1, "cannot tell the format from the name \"x.mp3\"; use --format wav, flac, aiff or ogg"},
      {"--format mp3 -o x.wav", 2, "--format: want wav, flac, aiff or ogg, got \"mp3\""},
      {"--bit-depth 8 -o x.wav", 2, "--bit-depth: want 16, 24 or 32f, got \"8\""},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(kStandin + " --seconds 0.1 " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_TRUE(has(r.err, "thrumbo-render: " + c.message)) << c.args << "\n" << r.err;
  }
  // Each refusal must come without creating any file, not even an empty or temporary one.
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

TEST_F(RenderTool, TailRendersSilencePastTheInput) {
  const render::Audio in = render::DemoSignal(48000, 0.5);
  ToolRun r = run(kStandin + " --seconds 0.5 --tail 0.25 -o t.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "rendered 24000 frames and a tail of 12000 at 48000 Hz")) << r.out;
  const render::Audio out = read("t.wav");
  // Must stop the test on failure, since the checks below step 24000 samples into each channel.
  ASSERT_EQ(out[0].size(), 36000u);
  for (size_t c = 0; c < 2; ++c) {
    // The input part must come through exactly. The 12000 frames after it must be exact zeros,
    // which shows that the plug-in was fed silence once the input ran out.
    EXPECT_TRUE(std::equal(in[c].begin(), in[c].end(), out[c].begin())) << c;
    EXPECT_TRUE(std::all_of(out[c].begin() + 24000, out[c].end(), [](float s) { return s == 0.0f; })) << c;
  }
  // The stand-in reports no tail, so by default none is rendered.
  r = run(kStandin + " --seconds 0.5 -o n.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("n.wav")[0].size(), 24000u);
}

TEST_F(RenderTool, BatchRendersEachInputUnderItsOwnName) {
  fs::create_directories(path("sub"));
  fs::create_directories(path("out"));
  write("a.wav", sines({0.5f, 0.25f}, 4800));
  write("sub/b.wav", sines({0.1f, 0.2f}, 2400));
  // Has the same file name as a.wav one level up, which makes the two collide in the last case
  // below.
  write("sub/a.wav", sines({0.3f, 0.3f}, 480));
  ToolRun r = run(kStandin + " -o out a.wav sub/b.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesIn(path("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
  // The two inputs differ in length and level, so a mix-up of names or state carried over from the
  // first render would show.
  EXPECT_EQ(read("out/a.wav"), read("a.wav"));
  EXPECT_EQ(read("out/b.wav"), read("sub/b.wav"));

  struct Case {
    std::string args, message;
  };
  for (const Case& c : {Case{"a.wav sub/b.wav", "several inputs: name an existing directory with -o DIR"},
                        Case{"-o x.wav a.wav sub/b.wav", "several inputs: -o \"x.wav\" is not an existing directory"},
                        Case{"-o out a.wav sub/a.wav", "two inputs would both be written to \"out/a.wav\""}}) {
    r = run(kStandin + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(has(r.err, "thrumbo-render: " + c.message)) << c.args << "\n" << r.err;
  }
}

TEST_F(RenderTool, WithoutAnOutputTheDefaultNameIsWritten) {
  // A take of the same name where the tool runs must not be the output of
  // another take.
  fs::create_directories(path("takes"));
  write("takes/take.wav", sines({0.5f, 0.25f}, 480));
  // This is not even audio, so any write by the tool would change it. It stands where the output
  // would land if the default name were taken from the input.
  std::ofstream(path("take.wav")) << "another take";
  struct Case {
    std::string args, file;
  };
  for (const Case& c : {Case{"takes/take.wav", "thrumbo-render.wav"}, Case{"--format flac takes/take.wav", "thrumbo-render.flac"},
                        Case{"--seconds 0.01", "thrumbo-render.wav"}}) {
    const ToolRun r = run(kStandin + " " + c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_TRUE(has(r.out, " to " + c.file + "\n")) << c.args << "\n" << r.out;
    EXPECT_TRUE(fs::is_regular_file(path(c.file))) << c.args;
    EXPECT_EQ(slurp(path("take.wav")), "another take") << c.args;
    // The first and third cases write the same name. Without the removal, the third could pass on
    // the file left by the first.
    fs::remove(path(c.file));
  }
}

TEST_F(RenderTool, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::string args, start;
  };
  for (const Case& c : {Case{"--help", "usage: thrumbo-render"}, Case{"-h", "usage: thrumbo-render"},
                        Case{"--version", "thrumbo-render 1.0.0 (libsndfile"}}) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << c.args << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.args;
  }
}

}  // namespace
