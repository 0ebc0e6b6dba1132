/*
 * Compares the processor features detected at run time with the flags line the Linux kernel
 * publishes, then checks that the detected set is consistent in itself. The comparison is skipped
 * where no such line can be read; the consistency test reads nothing from the kernel and still
 * runs there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "pkg/base/cpu.h"

namespace {

// The flags the kernel lists for the first processor.
std::set<std::string> KernelFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the whole line would be split.
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

TEST(CPUFeatures, AgreeWithTheKernelsFlags) {
  const std::set<std::string> flags = KernelFlags();
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  const norvan::cpu::Features& f = norvan::cpu::Detected();
  const struct {
    const char* flag;
    bool got;
  } cases[] = {
      {"sse2", f.SSE2},       {"pni", f.SSE3},       {"ssse3", f.SSSE3},        {"sse4_1", f.SSE41},
      {"sse4_2", f.SSE42},    {"avx", f.AVX},        {"avx2", f.AVX2},          {"fma", f.FMA},
      {"avx512f", f.AVX512F}, {"avx512vl", f.AVX512VL},
  };
  // Flags are looked up as whole words, so "avx2" in the list does not count as "avx".
  for (const auto& c : cases) EXPECT_EQ(c.got, flags.contains(c.flag)) << c.flag;
}

TEST(CPUFeatures, WiderLevelsImplyTheNarrowerOnes) {
  const norvan::cpu::Features& f = norvan::cpu::Detected();
  EXPECT_TRUE(f.SSE2);  // every x86-64 processor
  // Written as an implication: it fails only when the wider level is reported without the narrower
  // one.
  EXPECT_TRUE(!f.AVX2 || f.AVX);
  EXPECT_TRUE(!f.AVX512F || f.AVX2);
  EXPECT_TRUE(!f.AVX512VL || f.AVX512F);
  EXPECT_EQ(&norvan::cpu::Detected(), &f);  // one record for the process
}

}  // namespace
