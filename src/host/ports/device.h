// The device table: one row per scheme word, each a handler for the port
// commands and an optional wait hook. Subsystems name their devices here
// before the boot; the port system lays the table out at start-up, and a
// component may append a device afterwards.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// The wait loop's record of what one port waits on; the wait hook fills it.
struct WaitRequest;

// A handler gets the command frame: cell 0 the port value (with its
// position), cells 1 to 3 the command's arguments (unset when absent), and
// answers a value that the caller copies at once. A command it does not
// serve raises 323 (raise_cannot_use with T_PORT).
using DeviceHandler = Value* (*)(Value* frame, int command);

// What a wait hook answers besides filling the request.
enum WaitHookAnswer : int {
    WAIT_REQUEST_FILLED = 0,  // the request says what to wait on
    WAIT_READY_NOW = 1,       // the port is ready now
    WAIT_ON_SUB_PORT = 2,     // ask the port's sub-port (command 74) instead
};
using WaitHook = int (*)(WaitRequest* request, const Value& port);

// Where a device leaves the dispatcher's common path.
struct DeviceTraits {
    // Whole messages in and out (a cipher): its direct ports read no single
    // elements, so pick, the ordinals and skip raise 323 like any command
    // the device does not serve.
    bool messages_only = false;
    // Raises the device's own error for a command on a closed port (a
    // database asked for a statement names its data source); returning
    // leaves the dispatcher's 501.
    void (*name_closed)(const Value& port, int command) = nullptr;
    // Holds its whole content in `inBuffer` from open (a listing): `read`
    // hands that over instead of copying it, as closing lets go of it.
    bool holds_content = false;
    // What a molded or formed port shows of a field other than `pass`
    // (which no port shows): true with the value to show in its place.
    bool (*shown_field)(const Value& port, uint32_t field, Value& shown) = nullptr;
};

struct DeviceEntry {
    uint32_t scheme;  // the scheme word's canonical symbol
    DeviceHandler handler;
    WaitHook wait_hook;  // null when the device has none
    DeviceTraits traits;
};

// Before the boot: the device of a scheme word. A built-in scheme (tcp, udp,
// icmp, listen, dns, serial ...) keeps its place in the table and takes this
// handler; any other scheme follows the built-in ones in the order given.
void provide_device(const char* scheme, DeviceHandler handler, WaitHook hook, DeviceTraits traits = {});

// After start-up: appends a device; the first row of a scheme wins at lookup.
uint32_t register_device(uint32_t scheme_symbol, DeviceHandler handler, WaitHook hook, DeviceTraits traits = {});

// The row at a device index (PortState `func`), or null.
const DeviceEntry* device_at(int32_t index);
// The index of a scheme word's device, or -1.
int32_t find_device(uint32_t symbol);
