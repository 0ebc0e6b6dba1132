// Replays the fuzz corpus and every input that once broke the loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "plugins/bass/thrumbo/state/fuzz/load_check.h"

namespace {

// Subdirectories are not searched. A directory that cannot be opened makes the iterator throw,
// which fails the test rather than yielding an empty list.
std::vector<std::filesystem::path> inputs(const char* dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') out.push_back(e.path());
  return out;
}

void replay(const char* dir) {
  auto files = inputs(dir);
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bad = thrumbo::fuzz::CheckLoad(data.data(), data.size());
    // Dereferencing bad is fine here because the message is evaluated only when the expectation
    // fails, that is, when bad holds a text.
    EXPECT_FALSE(bad) << f << ": " << *bad;
  }
}

TEST(StateFuzzCorpus, SeedsLoadCleanly) {
  // An empty directory would let replay pass without checking anything.
  ASSERT_FALSE(inputs(STATE_FUZZ_CORPUS).empty());
  replay(STATE_FUZZ_CORPUS);
}

TEST(StateFuzzCorpus, RegressionsLoadCleanly) {
  ASSERT_FALSE(inputs(STATE_FUZZ_REGRESSIONS).empty());
  replay(STATE_FUZZ_REGRESSIONS);
}

}  // namespace
