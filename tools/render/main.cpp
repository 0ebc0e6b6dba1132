// thrumbo-render: renders a WAV file (or a demo bass line) through Thrumbo or
// another VST3 effect, and prints the levels of what went in and came out.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/render/render.h"

namespace {

std::string exeDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string p(buf, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string dB(double linear) {
  return linear > 0 ? fmt::format("{:.1f} dBFS", 20 * std::log10(linear)) : std::string("-inf dBFS");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = render::ParseArgs(args);
  if (!options) {
    const bool help = options.error().Text() == render::Usage();
    std::fputs(help ? "" : ("thrumbo-render: " + options.error().Text() + "\n").c_str(), stderr);
    std::fputs(render::Usage().c_str(), help ? stdout : stderr);
    return help ? 0 : 2;
  }
  if (options->plugin.empty()) {
    options->plugin = render::FindThrumbo(exeDir());
    if (options->plugin.empty()) {
      std::fputs("thrumbo-render: no Thrumbo bundle found next to this tool or in ~/.vst3; use --plugin\n", stderr);
      return 2;
    }
  }
  auto report = render::Run(*options);
  if (!report) {
    std::fprintf(stderr, "thrumbo-render: %s\n", report.error().Text().c_str());
    return 1;
  }
  std::printf("plug-in: %s\n", report->plugin.c_str());
  for (const std::string& n : report->notes) std::printf("%s\n", n.c_str());
  std::printf("rendered %lld frames at %g Hz to %s\n", static_cast<long long>(report->frames), report->sampleRate,
              options->output.c_str());
  std::printf("input:  peak %.6f (%s)  rms %.6f (%s)\n", report->input.peak, dB(report->input.peak).c_str(),
              report->input.rms, dB(report->input.rms).c_str());
  std::printf("output: peak %.6f (%s)  rms %.6f (%s)\n", report->output.peak, dB(report->output.peak).c_str(),
              report->output.rms, dB(report->output.rms).c_str());
  return 0;
}
