/* The module functions a VST3 host looks up: ModuleEntry, ModuleExit and
 * GetPluginFactory. A bundle links the norvan_module_exports objects and defines
 * NorvanModuleInit, its load-time registration. That runs exactly once,
 * during the module's static initialisation, and every exported function
 * waits until it has finished. */
#ifndef NORVAN_CBRIDGE_H
#define NORVAN_CBRIDGE_H

#include "include/vst3/factory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defined by the bundle: registers its product (a failure is fatal). */
void NorvanModuleInit(void);

/* Called by NorvanModuleInit when a load-time check fails, after it has
 * written its one diagnostic line: the module then hands out no factory and
 * ModuleEntry returns false, rather than ending or hanging the host. */
void NorvanModuleLoadFailed(void);

TBool ModuleEntry(void* sharedLibraryHandle);
TBool ModuleExit(void);
struct IPluginFactory* GetPluginFactory(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NORVAN_CBRIDGE_H */
