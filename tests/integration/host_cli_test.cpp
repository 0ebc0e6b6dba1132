// vst3-host as a user runs it on the built bundle: options, module paths
// and the parameter listing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/bundle_util.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string cwd, args;
  int status;
  std::string out, err;  // texts the output must hold; err "" means empty
};

TEST(Vst3HostCli, OptionsPathsAndListSteps) {
  const std::string moduleDir = fs::path(THRUMBO_MODULE).parent_path().string();
  const std::string bundle = THRUMBO_BUNDLE;
  // A directory of this run's own: /tmp is shared by every test and every
  // build on the machine, so a fixed name there is another run's file too.
  std::string tmp = ::testing::TempDir() + "vst3-host-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(tmp.data()), nullptr) << tmp;
  tmp += "/";
  const std::vector<Case> cases = {
      {tmp, "--help", 0, "usage: vst3-host [options] BUNDLE.vst3 | MODULE.so\n", ""},
      {tmp, "-h", 0, "usage: vst3-host", ""},
      {tmp, "--version", 0, "vst3-host 1.0.0\n", ""},
      {tmp, "--frobnicate", 2, "", "vst3-host: unknown option \"--frobnicate\""},
      {tmp, "", 2, "", "usage: vst3-host"},
      {tmp, "a.vst3 b.vst3", 2, "", "vst3-host: one module at a time"},
      // No slash: the module in this directory, not one on the library path.
      {moduleDir, fs::path(THRUMBO_MODULE).filename().string(), 0, "module: " + std::string(THRUMBO_MODULE) + "\n",
       ""},
      {tmp, "'" + bundle + "'", 0, "      steps: 0 \"Distort\", 1 \"Divide\", 2 \"Invert\", 3 \"Key Osc.\"\n", ""},
      {tmp, "Missing.vst3", 1, "", "vst3-host: no such module: " + tmp},
  };
  for (const Case& c : cases) {
    const std::string errFile = tmp + "stderr";
    const auto r = integration::RunCommand("cd '" + c.cwd + "' && " + VST3_HOST + " " + c.args + " 2>'" + errFile + "'");
    std::string err;
    if (FILE* f = std::fopen(errFile.c_str(), "r")) {
      char buf[4096];
      size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) err.append(buf, n);
      std::fclose(f);
    }
    fs::remove(errFile);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == c.status) << c.args << ": status " << r.status;
    EXPECT_NE(r.output.find(c.out), std::string::npos) << c.args << "\n" << r.output;
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.args;
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << c.args << "\n" << err;
    }
  }
  fs::remove_all(tmp);
}

}  // namespace
