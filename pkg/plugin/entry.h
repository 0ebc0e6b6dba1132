/* Entry handlers: one per host method, called by the C layer (bridge/) with
 * the instance id kept in its objects and the host's C arguments.
 *
 * Each handler looks the instance up in the component registry, calls the
 * framework and turns the outcome into the C result. It runs behind the fault
 * barrier: any fault is logged once to standard error and the handler returns
 * its fault value instead (see pkg/plugin/guard.h). A missing instance (id 0,
 * never issued, or released) gives the handler's failure value and no log.
 * No handler ever lets an exception escape. Each computes in the plug-in's
 * own floating-point mode and gives the host's mode back on the way out
 * (pkg/base/fpenv.h).
 *
 * A handler is written with one of the helpers in entry.cpp (OnModule,
 * OnInstance, OnView), which take its label, its missing and fault values
 * and its body; pkg/plugin/tests/entry_test.cpp pins the values. */
#ifndef NORVAN_PLUGIN_ENTRY_H
#define NORVAN_PLUGIN_ENTRY_H

#include "bridge/handlers.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NORVAN_ENTRY_DECLARE(result, name, params) result name params NORVAN_ENTRY_NOEXCEPT;
NORVAN_ENTRY_HANDLERS(NORVAN_ENTRY_DECLARE)
#undef NORVAN_ENTRY_DECLARE

/* The table of every handler above, for the C layer. */
extern const struct NorvanEntryHandlers norvanEntryHandlers;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NORVAN_PLUGIN_ENTRY_H */
