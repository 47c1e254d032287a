// The no-window mode's console: system/ports/input and output are file
// ports over the standard handles.
#pragma once

void open_standard_ports();
