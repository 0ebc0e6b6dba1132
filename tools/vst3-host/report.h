// What a host sees of a module, as plain text: factory, classes, and for
// each audio class its buses, processing support and parameters.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/base/error.h"
#include "tools/vst3-host/module.h"

namespace vst3host {

// Loads the module at `path` and writes the report. Optional calls the
// plug-in does not support are only reported in the text. It fails when the
// module or its factory cannot be obtained, and, after the whole report is
// written, when an audio class fails a step a host needs: creation,
// initialize, setupProcessing, setActive, setProcessing, the process block
// (buses it cannot be given buffers for included) or terminate.
norvan::Result<void> WriteReport(std::ostream& out, std::string_view path);

// The value text of every step of a stepped parameter, in step order (0,
// 1/steps, ... 1; one text for a list of one); a step the plug-in cannot
// name shows the failed call.
std::vector<std::string> StepTexts(const Instance& inst, const Parameter& p);

}  // namespace vst3host
