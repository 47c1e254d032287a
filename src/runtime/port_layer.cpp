/*
 * Holds the one hook table that host and runtime share.
 */
#include "runtime/port_layer.h"

// Constant-initialized, so the hooks are null before any constructor runs.
PortLayer port_layer{};
