// The Thrumbo module's load-time registration: one product with one class.
#include "pkg/plugin/cbridge/cbridge.h"
#include "plugins/bass/thrumbo/processor/processor.h"

extern "C" void NorvanModuleInit(void) { thrumbo::ThrumboProduct().MustRegister(); }
