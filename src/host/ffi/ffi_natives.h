// The C-library natives (free) and the hooks by which the runtime reaches
// libraries, routines and callbacks.
#pragma once

void provide_ffi_natives();
