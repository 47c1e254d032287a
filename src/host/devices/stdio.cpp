/*
 * Opens two ports through open_stdio_port, false for input and true for output, and stores them
 * under system/ports.
 */
#include "host/devices/stdio.h"

#include "host/devices/file.h"
#include "runtime/boot.h"
#include "runtime/memory.h"

void open_standard_ports() {
    const Value input = open_stdio_port(false);
    *object_field(*system_field(SYS_PORTS), "input") = input;
    const Value output = open_stdio_port(true);
    *object_field(*system_field(SYS_PORTS), "output") = output;
}
