#include "host/host_init.h"

#include "host/ffi/ffi_natives.h"
#include "runtime/native_provider.h"

void init_host() { provide_ffi_natives(); }
