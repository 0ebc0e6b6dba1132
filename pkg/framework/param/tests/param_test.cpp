#include <gtest/gtest.h>

#include "pkg/framework/param/param.h"
