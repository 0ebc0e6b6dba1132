// Every throw in the module goes through here (the bundle links with
// --wrap=__cxa_throw), so the fault barrier can print the thrower's stack.
#include "pkg/plugin/guard.h"

extern "C" {
[[noreturn]] void __real___cxa_throw(void* obj, void* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* obj, void* type, void (*destroy)(void*)) {
  norvan::plugin::RecordThrowSite();
  __real___cxa_throw(obj, type, destroy);
}
}
