#include <mutex>

#include "bridge/bridge.h"
#include "pkg/plugin/cbridge/cbridge.h"
#include "pkg/plugin/entry.h"

namespace {

std::once_flag moduleInit;

// Runs the registration if it has not run, or waits while another thread
// runs it.
void awaitModuleInit() noexcept {
  std::call_once(moduleInit, [] { NorvanModuleInit(); });
}

// The load-time registration itself: runs while the host's dlopen
// initialises the module, before any exported function can be called.
[[maybe_unused]] const bool moduleInitialised = (awaitModuleInit(), true);

}  // namespace

#define NORVAN_EXPORT extern "C" __attribute__((visibility("default")))

NORVAN_EXPORT TBool ModuleEntry(void* sharedLibraryHandle) {
  awaitModuleInit();
  return bridgeModuleEntry(sharedLibraryHandle);
}

NORVAN_EXPORT TBool ModuleExit(void) {
  awaitModuleInit();
  return bridgeModuleExit();
}

NORVAN_EXPORT IPluginFactory* GetPluginFactory(void) {
  awaitModuleInit();
  return bridgeGetPluginFactory(&norvanEntryHandlers);
}
