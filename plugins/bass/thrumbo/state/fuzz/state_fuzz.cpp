// libFuzzer entry for the state loader: hosts hand these bytes over from
// project files, so any input must load or fail cleanly.
#include <cstdio>
#include <cstdlib>

#include "plugins/bass/thrumbo/state/fuzz/load_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto bad = thrumbo::fuzz::CheckLoad(data, size)) {
    std::fprintf(stderr, "state load invariant broken: %s\n", bad->c_str());
    std::abort();
  }
  return 0;
}
