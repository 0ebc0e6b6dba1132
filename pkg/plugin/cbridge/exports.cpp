#include <atomic>
#include <mutex>

#include "bridge/bridge.h"
#include "pkg/plugin/cbridge/cbridge.h"
#include "pkg/plugin/entry.h"

namespace {

std::once_flag moduleInit;
std::atomic<bool> moduleLoadFailed{false};

// Runs the registration if it has not run, or waits while another thread
// runs it.
void awaitModuleInit() noexcept {
  std::call_once(moduleInit, [] { NorvanModuleInit(); });
}

// The load-time registration itself: runs while the host's dlopen
// initialises the module, before any exported function can be called.
[[maybe_unused]] const bool moduleInitialised = (awaitModuleInit(), true);

}  // namespace

extern "C" void NorvanModuleLoadFailed(void) { moduleLoadFailed.store(true); }

#define NORVAN_EXPORT extern "C" __attribute__((visibility("default")))

NORVAN_EXPORT TBool ModuleEntry(void* sharedLibraryHandle) {
  awaitModuleInit();
  if (moduleLoadFailed.load()) return 0;
  return bridgeModuleEntry(sharedLibraryHandle);
}

NORVAN_EXPORT TBool ModuleExit(void) {
  awaitModuleInit();
  return bridgeModuleExit();
}

NORVAN_EXPORT IPluginFactory* GetPluginFactory(void) {
  awaitModuleInit();
  if (moduleLoadFailed.load()) return nullptr;
  return bridgeGetPluginFactory(&norvanEntryHandlers);
}
