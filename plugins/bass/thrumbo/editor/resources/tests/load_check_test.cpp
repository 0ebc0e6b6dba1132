// The Thrumbo module built with a manifest that does not match its artwork,
// loaded by the host harness in a child process: it writes one diagnostic
// line naming the first file checked (the dial strip), hands out no factory
// and refuses ModuleEntry, and the host process carries on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal/fontstore/sha256.h"
#include "tools/vst3-host/module.h"
#include "tests/support/host/stderr_capture.h"

namespace {

std::string expectedLine() {
  std::ifstream f(DIAL_STRIP_FILE, std::ios::binary);
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  return "norvan: fontstore: staged plugins/bass/thrumbo/editor/resources/assets/thrumbo-dial.png does not match "
         "FONTS.md (size " +
         std::to_string(data.size()) + ", SHA-256 " + fontstore::Hex(fontstore::SHA256(data)) +
         "); run scripts/fonts.sh stage\n";
}

// Runs in the child; the exit code says which expectation failed.
[[noreturn]] void loadWrongManifestModule(const std::string& want) {
  std::string err;
  int code = 0;
  {
    testsupport::StderrCapture capture;
    vst3host::Module::Options options;
    options.callEntry = false;
    auto m = vst3host::Module::Load(WRONG_MANIFEST_BUNDLE, options);
    if (!m) code = 10;
    else if ((*m)->RawGetPluginFactory() != nullptr) code = 11;
    else if ((*m)->Entry()) code = 12;
    else if ((*m)->RawGetPluginFactory() != nullptr) code = 13;
    err = capture.Take();
  }
  if (code == 0 && err != want) code = 14;
  std::fprintf(stderr, "child stderr: [%s]\n", err.c_str());
  std::_Exit(code);
}

TEST(LoadCheckDeathTest, WrongManifestRefusesToLoadWithOneLineAndNoAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string want = expectedLine();
  EXPECT_EXIT(loadWrongManifestModule(want), ::testing::ExitedWithCode(0), "child stderr: \\[norvan: fontstore: staged");
}

TEST(LoadCheck, TheRealModuleLoadsSilently) {
  testsupport::StderrCapture capture;
  auto m = vst3host::Module::Load(THRUMBO_BUNDLE);
  ASSERT_TRUE(m) << m.error().Text();
  auto f = (*m)->GetFactory();
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(f->CountClasses(), 1);
  EXPECT_EQ(capture.Take(), "");
}

}  // namespace
