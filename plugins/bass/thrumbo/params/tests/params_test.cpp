#include "plugins/bass/thrumbo/params/params.h"
