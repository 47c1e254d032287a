#include "host/host_init.h"

#include "host/console_status.h"
#include "host/security.h"
#include "host/wait_native.h"
#include "runtime/native_provider.h"

void init_host() {
    init_console_status();
    provide_wait_natives();
    provide_security_natives();
}
