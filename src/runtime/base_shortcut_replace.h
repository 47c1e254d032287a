// replace's stand-in (see base_shortcuts.h): every occurrence of a text in a
// text by another text, replace/all's commonest call, done by the native its
// body reaches, as the body's first branch does it.
#pragma once
#include "runtime/memory.h"

// replace's words and body, molded flat, as its stand-in expects them.
extern const char* const REPLACE_WORDS;
extern const char* const REPLACE_BODY;
// The slot of the /all refinement in replace's frame.
constexpr uint32_t REPLACE_ALL_SLOT = 3;
// The body's values that the stand-in's calls reach: the first branch, which returns.
constexpr uint32_t REPLACE_REACHED = 4;

// The word of that spelling anywhere in a body's tree, or null.
const Value* named_in_body(const Series* body, const char* name);
// The value cell of system/words, or null when system is no object with such a field.
const Value* system_words_cell();
// The case of a call with these arguments (replace's frame values) that the
// stand-in takes, 0, or -1 when the body must run.
int replace_case(const Value* args);
// The same for a call with /all, by its three leading arguments.
inline int replace_case_of(const Value& target, const Value& search, const Value& replacement) {
    if (target.type != T_STRING || search.type != T_STRING || replacement.type != T_STRING) return -1;
    if (series_id_of(replacement) == series_id_of(target)) return -1;
    return index_of(search) < series_of(search)->tail ? 0 : -1;
}
// The call of that case: replace-every's work, the frame's `len`, and the result.
void replace_stand_in(Value* args);
