// Script text becomes a header object and a block: the header search, the
// Needs check, and the split of markup text into strings and tags.
#pragma once
#include <cstdint>

#include "runtime/series.h"

enum LoadMode : int32_t {
    LOAD_DEFAULT = 0,
    LOAD_ONE_VALUE = 1,    // load/next: the first value only, no header search
    LOAD_HEADER_ONLY = 2,  // load/next/header: the header, and where it ends
    LOAD_NO_HEADER = 3,    // load/all: no header search
};

// What load asks for, and where the text it read ends.
struct LoadRequest {
    LoadMode mode;
    uint32_t offset;
};

// The load-result cell (a block), or an error! value for a missing required
// header (202) or an unmet Needs (324), built but not thrown. The header
// object, when found, goes into *header (else none). `request` may be null.
Value* load_script(const uint8_t* text, uint32_t length, Value* header, bool header_required, LoadRequest* request);

// The header object of a script header's block (bound to the global context
// and made with the standard script fields), taken as data: nothing in it
// is evaluated. Held on the protect stack.
Value make_header_object(Value block);

// unset_value when the running system meets the Needs value, else an error! value (324).
Value* check_needs(const Value& needs);

// A new block of the strings and tags of HTML or XML text.
Series* load_markup(const uint8_t* text, uint32_t length);
