// The names of the 54 datatypes, without their "!", in datatype order.
#include "runtime/dispatch.h"

// Gives each type number its printable name: entry 29 is "integer". A name's position must equal
// its type constant, since callers index by number and append "!" or "?" to form global words.
const char* const datatype_name_table[T_MAX] = {
    "end", "unset", "error", "datatype", "context", "native", "action", "routine", "op", "function",
    "object", "struct", "library", "port", "any-type", "any-word", "any-function", "number", "series",
    "any-string", "any-block", "symbol", "word", "set-word", "get-word", "lit-word", "refinement", "none",
    "logic", "integer", "decimal", "money", "time", "date", "char", "pair", "event", "tuple", "bitset",
    "string", "issue", "binary", "file", "email", "url", "tag", "image", "block", "paren", "path",
    "set-path", "lit-path", "hash", "list",
};
