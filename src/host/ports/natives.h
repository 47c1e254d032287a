// The port natives, provided to the boot native table by name.
#pragma once

void provide_port_natives();
// The wait loop's callbacks that input? runs first (none until it sets one).
void set_input_wait_callback(void (*callback)());
