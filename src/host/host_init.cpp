/*
 * Registers the host's natives, devices and components with the runtime, and fills port_layer with
 * the functions by which the runtime starts and closes ports and reads and writes their contents.
 */
#include "host/host_init.h"

#include "host/clock_native.h"
#include "host/console_io.h"
#include "host/console_status.h"
#include "host/devices/console.h"
#include "host/devices/directory.h"
#include "host/devices/fastcgi.h"
#include "host/devices/serial.h"
#include "host/ffi/ffi_natives.h"
#include "host/net/net_init.h"
#include "host/ports/contents.h"
#include "host/ports/natives.h"
#include "host/ports/port.h"
#include "host/security.h"
#include "host/shell/shell_init.h"
#include "host/sound/sound.h"
#include "host/wait_native.h"
#include "runtime/native_provider.h"
#include "runtime/port_layer.h"

namespace {

// init_host only stores this function in port_layer and does not call it, so the console ports are
// opened when the runtime uses that entry, not by the assignment.
void start_ports() {
    init_port_system();
    open_console_ports();
    init_serial_list();
}

}  // namespace

void init_host() {
    provide_port_natives();
    provide_directory_natives();
    port_layer = PortLayer{start_ports, close_all_ports, read_port_contents, write_port_contents};
    init_console_status();
    provide_console_device();
    provide_console_streams();
    provide_wait_natives();
    provide_security_natives();
    provide_clock_natives();
    provide_ffi_natives();
    provide_shell_services();
    provide_network();
    provide_sound_component();
    provide_serial_device();
    provide_fastcgi_component();
}
