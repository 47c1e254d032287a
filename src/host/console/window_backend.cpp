/*
 * Offers no window back end: the answer is a null pointer.
 */
#include "host/console/backend.h"

const ConsoleBackend* window_backend() { return nullptr; }
