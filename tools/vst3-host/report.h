// What a host sees of a module, as plain text: factory, classes, and for
// each audio class its buses, processing support and parameters.
#pragma once

#include <ostream>
#include <string_view>

#include "pkg/base/error.h"

namespace vst3host {

// Loads the module at `path` and writes the report. Calls the plug-in does
// not support are reported in the text; only a module that cannot be
// loaded, or a factory that cannot be obtained, fails.
norvan::Result<void> WriteReport(std::ostream& out, std::string_view path);

}  // namespace vst3host
