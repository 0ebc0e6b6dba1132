// thrumbo-render: renders audio files (or a demo bass line) through Thrumbo
// or another VST3 effect, and prints the levels of what went in and came out.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/common/tool_main.h"
#include "tools/render/render.h"
#include "tools/vst3-host/text.h"

namespace {

// Set by the signal handler and read by the render loop through options->interrupted. A handler
// may do little beyond storing to a variable of this type, so the cleaning up is left to the loop.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

// Subtracting whole - whole % 60 removes the part already shown as minutes: 75.5 gives 75 / 60 = 1
// and 75.5 - 60 = 15.5, printed as "1:15.5". The width of 4 pads 5 seconds to "0:05.0".
std::string clock(double seconds) {
  const auto whole = static_cast<long long>(seconds);
  return fmt::format("{}:{:04.1f}", whole / 60, seconds - static_cast<double>(whole - whole % 60));
}

// A progress line on a terminal, redrawn at most ten times a second.
class ProgressLine {
 public:
  ProgressLine(std::string name, double rate) : name_(std::move(name)), rate_(rate) {}
  void Update(int64_t done, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The update where done reaches total skips the time limit, so a finished render ends on 100%
    // however soon it follows the one before.
    if (done < total && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double audio = static_cast<double>(done) / rate_;
    const std::string speed = elapsed > 0 ? fmt::format("{:.1f}x real time", audio / elapsed) : "";
    // The carriage return goes back to the start of the line, and the closing escape sequence
    // erases what a longer earlier text left behind. A total of 0 counts as 100%, which avoids
    // dividing by zero.
    std::fprintf(stderr, "\r%s %3d%%  %s of %s  %s\x1b[K", name_.c_str(),
                 total > 0 ? static_cast<int>(100 * done / total) : 100, clock(audio).c_str(),
                 clock(static_cast<double>(total) / rate_).c_str(), speed.c_str());
    drawn_ = true;
  }
  void End() {
    if (drawn_) std::fputc('\n', stderr);
  }

 private:
  std::string name_;
  double rate_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_{};
  bool drawn_ = false;
};

}  // namespace

// Exit status 2 stands for a command line that cannot be carried out, 1 for a failed listing or
// render, and 130 for an interruption. Problems with options and output names end the run before
// the first render starts.
static int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = render::ParseArgs(args);
  if (!options) {
    std::fprintf(stderr, "thrumbo-render: %s\n%s", options.error().Text().c_str(), render::Usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(render::Usage().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::fputs(render::Version().c_str(), stdout);
    return 0;
  }
  if (options->plugin.empty()) {
    options->plugin = render::FindThrumbo(render::ExecutableDir());
    if (options->plugin.empty()) {
      std::fputs("thrumbo-render: no Thrumbo bundle found next to this tool or in ~/.vst3; use --plugin\n", stderr);
      return 2;
    }
  }
  options->plugin = vst3host::AbsolutePath(options->plugin);
  if (options->listParams) {
    auto list = render::ListParameters(options->plugin);
    if (!list) {
      std::fprintf(stderr, "thrumbo-render: %s\n", list.error().Text().c_str());
      return 1;
    }
    std::fputs(list->c_str(), stdout);
    return 0;
  }
  auto jobs = render::PlanJobs(*options);
  if (!jobs) {
    std::fprintf(stderr, "thrumbo-render: %s\n", jobs.error().Text().c_str());
    return 2;
  }
  // Ctrl-C ends the render between blocks, so its temporary file goes too.
  options->interrupted = &interrupted;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Past a file size limit the write then fails with EFBIG, and the
  // temporary file is removed, instead of the signal killing the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  const bool showProgress = !options->quiet && ::isatty(STDERR_FILENO) == 1;
  int status = 0;
  for (const auto& [input, output] : *jobs) {
    std::optional<ProgressLine> line;
    render::Progress progress;
    if (showProgress)
      progress = [&](int64_t done, int64_t total, double rate) {
        // Made on the first callback, since the rate is known only once the input is open. A job
        // that fails before its first block therefore has no line to end. The line's clock also
        // starts here, so loading the plug-in does not count towards the speed.
        if (!line) line.emplace(input.empty() ? "demo" : input, rate);
        line->Update(done, total);
      };
    auto report = render::RenderOne(*options, input, output, progress);
    if (line) line->End();
    if (!report) {
      std::fprintf(stderr, "thrumbo-render: %s\n", report.error().Text().c_str());
      status = 1;
      // 130 is the shell's 128 plus SIGINT's number 2. The remaining jobs are dropped, while after
      // an ordinary failure the loop goes on with the next one.
      if (interrupted != 0) return 130;
      continue;
    }
    for (const std::string& w : report->warnings) std::fprintf(stderr, "thrumbo-render: %s\n", w.c_str());
    // Tested after the warnings are printed, so --quiet drops the report but not them.
    if (options->quiet) continue;
    std::printf("plug-in: %s\n", report->plugin.c_str());
    for (const std::string& n : report->notes) std::printf("%s\n", n.c_str());
    std::printf("rendered %lld frames", static_cast<long long>(report->frames));
    if (report->tailFrames > 0) std::printf(" and a tail of %lld", static_cast<long long>(report->tailFrames));
    std::printf(" at %g Hz to %s\n", report->sampleRate, output.c_str());
    std::printf("input:  peak %.6f (%s)  rms %.6f (%s)\n", report->input.peak, render::DB(report->input.peak).c_str(),
                report->input.rms, render::DB(report->input.rms).c_str());
    std::printf("output: peak %.6f (%s)  rms %.6f (%s)\n", report->output.peak,
                render::DB(report->output.peak).c_str(), report->output.rms, render::DB(report->output.rms).c_str());
    std::fflush(stdout);
  }
  return status;
}

int main(int argc, char** argv) {
  return tools::GuardedMain("thrumbo-render", [&] { return run(argc, argv); });
}
