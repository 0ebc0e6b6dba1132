// vst3-host <bundle>: loads a VST3 module as a host does and prints what
// the host sees of it.
#include <cstdio>
#include <iostream>

#include "tools/vst3-host/report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vst3-host <bundle.vst3 | module.so>\n");
    return 2;
  }
  auto r = vst3host::WriteReport(std::cout, argv[1]);
  std::cout.flush();
  if (!r) {
    std::fprintf(stderr, "vst3-host: %s\n", r.error().Text().c_str());
    return 1;
  }
  return 0;
}
