#include "host/host_init.h"

#include "host/console_status.h"
#include "host/devices/stdio.h"
#include "host/ffi/ffi_natives.h"
#include "host/net/net_init.h"
#include "host/ports/contents.h"
#include "host/ports/natives.h"
#include "host/ports/port.h"
#include "host/security.h"
#include "host/wait_native.h"
#include "runtime/native_provider.h"
#include "runtime/port_layer.h"

namespace {

void start_ports() {
    init_port_system();
    open_standard_ports();
}

}  // namespace

void init_host() {
    provide_port_natives();
    port_layer = PortLayer{start_ports, close_all_ports, read_port_contents, write_port_contents};
    init_console_status();
    provide_wait_natives();
    provide_security_natives();
    provide_ffi_natives();
    provide_network();
}
