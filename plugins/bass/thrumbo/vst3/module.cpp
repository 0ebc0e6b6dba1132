// The Thrumbo module's load-time registration: the check of the embedded
// artwork against FONTS.md, then one product with one class.
#include <cstdio>
#include <exception>

#include "pkg/plugin/cbridge/cbridge.h"
#include "plugins/bass/thrumbo/editor/resources/resources.h"
#include "plugins/bass/thrumbo/processor/processor.h"

extern "C" void NorvanModuleInit(void) {
  // A mismatch means a faulty build. It is reported once and the module
  // offers no factory; ending the host's process would lose the user's work.
  try {
    if (auto ok = thrumbo::resources::VerifyEmbedded(); !ok) {
      std::fprintf(stderr, "norvan: %s\n", ok.error().Text().c_str());
      NorvanModuleLoadFailed();
      return;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvan: verify embedded artwork: %s\n", e.what());
    NorvanModuleLoadFailed();
    return;
  }
  thrumbo::ThrumboProduct().MustRegister();
}
