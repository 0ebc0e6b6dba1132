// thrumbo-preview: a plug-in's editor in a top-level X11 window of its own,
// for users without a host. It plays the host: a frame that resizes its
// window when the editor asks, a run loop serving the editor's timers and
// file descriptors, and a component handler that applies the edits to the
// processor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pkg/base/error.h"
#include "tools/render/render.h"

namespace preview {

using norvan::Result;

struct Options {
  std::string plugin;                 // bundle or library path; empty: the Thrumbo bundle
  std::optional<float> scale;         // the content scale factor given to the editor
  std::vector<render::Setting> sets;  // value texts, as thrumbo-render takes them
  std::string screenshot;             // PNG written after the first paint; then the preview ends
  // How long to show the editor (none: until the window closes); with a
  // screenshot, how long to wait before taking it.
  std::optional<double> seconds;
  // Asked between rounds of the host loop: true closes the editor as the
  // window's close button does (an interrupt from the terminal).
  std::function<bool()> stopRequested;
};

// "--plugin P", "--scale F", "--set N=T" (repeatable), "--screenshot FILE.png",
// "--seconds N". "-h"/"--help" gives an error whose text is the usage.
Result<Options> ParseArgs(const std::vector<std::string>& args);
std::string Usage();

struct Report {
  std::string plugin;  // the module that was loaded
  std::string name;    // its class
  int32_t width = 0, height = 0;  // the editor's size as last granted
  std::vector<std::string> notes;  // settings, edits and what was written
  int edits = 0;                   // edits the editor performed
};

// Shows the editor until the window is closed, the time is up or the
// screenshot is written. Notes are also written to `log` as they happen,
// when given.
Result<Report> Run(const Options& options, std::FILE* log = nullptr);

// An RGB image, rows top first, three bytes a pixel.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
Result<> WritePNG(const std::string& path, const Image& image);

}  // namespace preview
