// vst3-host <bundle>: loads a VST3 module as a host does and prints what
// the host sees of it.
#include <cstdio>
#include <iostream>
#include <string_view>

#include "tools/common/tool_main.h"
#include "tools/vst3-host/report.h"
#include "tools/vst3-host/text.h"

#ifndef TOOL_VERSION
// Stands in when the build defines no TOOL_VERSION, so --version still prints something.
#define TOOL_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: vst3-host [options] BUNDLE.vst3 | MODULE.so\n"
    "Loads a VST3 module the way a host does and prints its factory, classes, buses,\n"
    "parameters (every value of a list parameter), units and program lists, then runs\n"
    "one block of silence through each audio effect.\n"
    "  -h, --help     print this help\n"
    "  --version      print the version\n";

}  // namespace

// Returns 0 after a report, --help or --version, 1 when the report fails and 2 for a usage
// mistake.
static int run(int argc, char** argv) {
  std::string_view path;
  // Arguments take effect in order: "--version --bad" prints the version and returns 0, while
  // "--bad --version" stops with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("vst3-host %s\n", TOOL_VERSION);
      return 0;
    }
    // The size test lets a lone "-" through as a path.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vst3-host: unknown option \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
    if (!path.empty()) {
      std::fprintf(stderr, "vst3-host: one module at a time\n%s", kUsage);
      return 2;
    }
    path = a;
  }
  if (path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto r = vst3host::WriteReport(std::cout, vst3host::AbsolutePath(path));
  // The report may have been partly written when it fails; flushing puts that part out before the
  // error line goes to stderr.
  std::cout.flush();
  if (!r) {
    std::fprintf(stderr, "vst3-host: %s\n", r.error().Text().c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return tools::GuardedMain("vst3-host", [&] { return run(argc, argv); });
}
