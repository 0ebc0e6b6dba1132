// thrumbo-preview: shows Thrumbo's editor (or another VST3 plug-in's) in a
// window of its own, as a host would, without a host.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/tool_main.h"
#include "tools/render/render.h"
#include "tools/thrumbo-preview/preview.h"

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

}  // namespace

static int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = preview::ParseArgs(args);
  if (!options) {
    const bool help = options.error().Text() == preview::Usage();
    std::fputs(help ? "" : ("thrumbo-preview: " + options.error().Text() + "\n").c_str(), stderr);
    std::fputs(preview::Usage().c_str(), help ? stdout : stderr);
    return help ? 0 : 2;
  }
  if (options->plugin.empty()) {
    options->plugin = render::FindThrumbo(render::ExecutableDir());
    if (options->plugin.empty()) {
      std::fputs("thrumbo-preview: no Thrumbo bundle found next to this tool or in ~/.vst3; use --plugin\n", stderr);
      return 2;
    }
  }
  // Ctrl-C closes the editor the way a host does (removed, released)
  // rather than leaving it mid-call.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  options->stopRequested = [] { return interrupted.load(); };
  auto report = preview::Run(*options, stdout);
  if (!report) {
    std::fprintf(stderr, "thrumbo-preview: %s\n", report.error().Text().c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return tools::GuardedMain("thrumbo-preview", [&] { return run(argc, argv); });
}
