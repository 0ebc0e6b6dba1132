// thrumbo-preview as a user runs it: its options, its answer without a
// display, and the probe's editor shown, scaled, edited and photographed
// under a private X server.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x11/xvfb.h"
#include "tools/thrumbo-preview/preview.h"

namespace {

// /tmp is shared with other runs on the machine: each process writes its own file.
std::string privateShot(const char* stem) {
  return ::testing::TempDir() + stem + "_" + std::to_string(::getpid()) + ".png";
}

TEST(PreviewArgs, ReadsEveryOption) {
  auto o = preview::ParseArgs({"--plugin", "/x/P.vst3", "--scale", "1.5", "--set", "Level = -6 dB", "--set",
                               "Type=Divide", "--screenshot", "out.png", "--seconds", "2.5"});
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->plugin, "/x/P.vst3");
  EXPECT_EQ(o->scale, 1.5f);
  ASSERT_EQ(o->sets.size(), 2u);
  EXPECT_EQ(o->sets[0].name, "Level");
  EXPECT_EQ(o->sets[0].text, "-6 dB");
  EXPECT_EQ(o->sets[1].text, "Divide");
  EXPECT_EQ(o->screenshot, "out.png");
  EXPECT_EQ(o->seconds, 2.5);
  auto none = preview::ParseArgs({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->scale);
  EXPECT_FALSE(none->seconds);
}

TEST(PreviewArgs, RefusesBadOptions) {
  struct badCase {
    std::vector<std::string> args;
    std::string error;
  };
  for (const badCase& c : std::vector<badCase>{
           {{"--scale", "0"}, "--scale: want a positive number, got \"0\""},
           {{"--scale", "2x"}, "--scale: want a positive number, got \"2x\""},
           {{"--seconds", "-1"}, "--seconds: want a positive number, got \"-1\""},
           {{"--seconds", "inf"}, "--seconds: want a positive number, got \"inf\""},
           {{"--scale"}, "--scale: missing value"},
           {{"--set", "Level"}, "--set: want NAME=VALUE, got \"Level\""},
           {{"--frob"}, "unknown argument \"--frob\""},
           {{"--screenshot", ""}, "--screenshot: want a path, got an empty one"},
           {{"--plugin", ""}, "--plugin: want a path, got an empty one"},
           {{"-h"}, preview::Usage()},
       }) {
    auto o = preview::ParseArgs(c.args);
    ASSERT_FALSE(o) << c.args[0];
    EXPECT_EQ(o.error().Text(), c.error);
  }
}

TEST(Preview, SaysSoWithoutADisplay) {
  const char* had = std::getenv("DISPLAY");
  const std::string saved = had ? had : "";
  unsetenv("DISPLAY");
  preview::Options o;
  o.plugin = VIEW_PROBE_MODULE;
  auto r = preview::Run(o);
  if (had) setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "no X display: DISPLAY is not set (run it in an X session, or under xvfb-run)");
}

// A screenshot that cannot be written whole leaves the older one as it was
// and no partial file; a link is written through and a name that is not a
// file, such as a device, is written to, neither is replaced.
TEST(PreviewPNG, AFailedWriteKeepsTheOlderFile) {
  const std::string dir = ::testing::TempDir() + "preview-png-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string shot = dir + "/shot.png";
  { std::ofstream(shot) << "older"; }
  preview::Image big{512, 512, std::vector<uint8_t>(512 * 512 * 3)};
  for (size_t i = 0; i < big.rgb.size(); ++i) big.rgb[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  // A file size limit makes the write fail part way, as a full disk does.
  struct rlimit had {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &had), 0);
  auto* xfsz = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = had;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = preview::WritePNG(shot, big);
  ::setrlimit(RLIMIT_FSIZE, &had);
  std::signal(SIGXFSZ, xfsz);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("cannot write " + shot, 0), 0u) << r.error().Text();
  std::ifstream in(shot);
  const std::string kept(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(kept == "older") << "the older file now holds " << kept.size() << " bytes";
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename() != "shot.png" ? 1 : 0;
  EXPECT_EQ(files, 0u);
  // Written whole, it replaces the older file.
  ASSERT_TRUE(preview::WritePNG(shot, big));
  EXPECT_NE(std::filesystem::file_size(shot), 5u);
  // Through a symbolic link, the file it names is written and the link kept.
  std::filesystem::create_symlink("real.png", dir + "/link.png");
  ASSERT_TRUE(preview::WritePNG(dir + "/link.png", big));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.png"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/real.png"), std::filesystem::file_size(shot));
  ASSERT_TRUE(preview::WritePNG("/dev/null", big));
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  std::filesystem::remove_all(dir);
}

struct png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

png readPNG(const std::string& path) {
  png out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  return out;
}

class PreviewUnderX : public ::testing::Test {
 protected:
  void SetUp() override { start(24); }
  void start(int depth) {
    server_.reset();
    server_ = testx11::Xvfb::Start({.depth = depth});
    if (!server_) GTEST_SKIP() << "no Xvfb";
  }
  std::unique_ptr<testx11::Xvfb> server_;
};

// At scale 2 the window takes the scaled size the editor asks for once
// attached; the probe paints nothing, so the screenshot shows the
// preview's own background (0x30, 0x28, 0x38) everywhere, on a 16-bit
// screen as its 5-6-5 bits give it back.
TEST_F(PreviewUnderX, ScaledScreenshotWithSettings) {
  for (int depth : {24, 16}) {
    SCOPED_TRACE(depth);
    if (depth != 24) start(depth);  // SetUp started the 24-bit one
    const uint8_t want[3] = {uint8_t(depth == 24 ? 0x30 : 0x31), 0x28, uint8_t(depth == 24 ? 0x38 : 0x39)};
    const std::string shot = privateShot("preview_probe");
    std::remove(shot.c_str());
    preview::Options o;
    o.plugin = VIEW_PROBE_MODULE;
    o.scale = 2.0f;
    o.sets = {{"value", "0.5"}};
    o.screenshot = shot;
    auto r = preview::Run(o);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->name, "View Probe");
    EXPECT_EQ(r->width, 400);
    EXPECT_EQ(r->height, 200);
    ASSERT_FALSE(r->notes.empty());
    EXPECT_EQ(r->notes.front().rfind("set Value = ", 0), 0u) << r->notes.front();
    EXPECT_EQ(r->notes.back(), "wrote " + shot + " (400 × 200)");
    const png img = readPNG(shot);
    std::remove(shot.c_str());
    ASSERT_EQ(img.width, 400);
    ASSERT_EQ(img.height, 200);
    size_t off = 0;
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3)
      off += img.rgb[i] != want[0] || img.rgb[i + 1] != want[1] || img.rgb[i + 2] != want[2];
    EXPECT_EQ(off, 0u) << int(img.rgb[0]) << " " << int(img.rgb[1]) << " " << int(img.rgb[2]);
  }
}

#ifdef THRUMBO_MODULE
// Thrumbo's own editor at scale 1.5: the window takes the scaled size the
// editor asks for once attached, and the editor paints all of it: no pixel
// of the preview's background is left.
TEST_F(PreviewUnderX, ShowsTheThrumboEditorScaled) {
  const std::string shot = privateShot("preview_thrumbo");
  std::remove(shot.c_str());
  preview::Options o;
  o.plugin = THRUMBO_MODULE;
  o.scale = 1.5f;
  o.screenshot = shot;
  auto r = preview::Run(o);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->name, "Thrumbo");
  EXPECT_EQ(r->width, 509);
  EXPECT_EQ(r->height, 344);
  const png img = readPNG(shot);
  std::remove(shot.c_str());
  ASSERT_EQ(img.width, 509);
  ASSERT_EQ(img.height, 344);
  size_t background = 0;
  for (size_t i = 0; i + 2 < img.rgb.size(); i += 3)
    background += img.rgb[i] == 0x30 && img.rgb[i + 1] == 0x28 && img.rgb[i + 2] == 0x38;
  EXPECT_EQ(background, 0u);
}
#endif

// Shown for a while, the editor's ticks run and their edits reach the host.
TEST_F(PreviewUnderX, RunsForTheGivenTime) {
  preview::Options o;
  o.plugin = VIEW_PROBE_MODULE;
  o.seconds = 0.3;
  auto r = preview::Run(o);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->width, 200);
  EXPECT_GE(r->edits, 1);
}

// An interrupt closes the editor at the next round of the host loop, also
// when the time given is more than the clock holds.
TEST_F(PreviewUnderX, StopsWhenAsked) {
  for (double seconds : {600.0, 1e300}) {
    preview::Options o;
    o.plugin = VIEW_PROBE_MODULE;
    o.seconds = seconds;
    int asked = 0;
    o.stopRequested = [&] { return ++asked == 4; };
    auto r = preview::Run(o);
    ASSERT_TRUE(r) << seconds << ": " << r.error().Text();
    EXPECT_EQ(asked, 4) << seconds;
  }
}

TEST_F(PreviewUnderX, ServerGoneEndsThePreviewWithAnError) {
  preview::Options o;
  o.plugin = VIEW_PROBE_MODULE;
  o.seconds = 60;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* log = fdopen(fds[1], "w");
  ASSERT_NE(log, nullptr);
  setvbuf(log, nullptr, _IOLBF, 0);
  norvan::Result<preview::Report> r = norvan::Fail("not run");
  std::thread t([&] { r = preview::Run(o, log); });
  // The preview is up once the probe's first tick has edited; then the server goes.
  std::string seen;
  for (int i = 0; i < 200 && seen.find("edit Value = ") == std::string::npos; ++i) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(seen.find("edit Value = "), std::string::npos) << seen;
  server_->Kill();
  t.join();
  std::fclose(log);
  close(fds[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "lost the connection to the X server");
}

}  // namespace
