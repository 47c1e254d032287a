// libffi: routine! calls and callbacks.
#include "platform/lazy_library.h"

#include <ffi.h>

// Forwards the libffi calls that describe signatures, call C functions and make closures through
// ffi_library.
LAZY_FUNCTION(ffi_library, ffi_call, 4)
LAZY_FUNCTION(ffi_library, ffi_closure_alloc, 2)
LAZY_FUNCTION(ffi_library, ffi_closure_free, 1)
LAZY_FUNCTION(ffi_library, ffi_prep_cif, 5)
LAZY_FUNCTION(ffi_library, ffi_prep_closure_loc, 5)
