// The no-window mode's console: system/ports/input and output are file
// ports over the standard handles, and the console streams go through them.
#pragma once

void open_standard_ports();
