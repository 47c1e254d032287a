#include "host/shell/shell_init.h"

#include "host/devices/system.h"
#include "host/event_queue.h"
#include "host/registry/registry_natives.h"
#include "host/shell/call.h"
#include "host/shell/launch.h"
#include "runtime/native_provider.h"

namespace {

// The system port opens at start-up; the event and clipboard ports come with
// it until the graphics component registers them itself.
bool sysport_init() {
    init_system_port();
    register_event_devices();
    return true;
}

const NativeEntry shell_natives[] = {{"call", native_call}};

}  // namespace

void provide_shell_services() {
    provide_natives(shell_natives);
    provide_registry_natives();
    provide_launch_natives();
    provide_component_init("shell", keep_shell_object);
    provide_component_init("sysport", sysport_init);
}
