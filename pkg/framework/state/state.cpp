#include "pkg/framework/state/state.h"
