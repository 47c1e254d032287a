#include "host/host_init.h"

#include "runtime/native_provider.h"

void init_host() {}
