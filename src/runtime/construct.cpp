// Serialized values named by their first word.
#include "runtime/construct.h"

#include "runtime/symbols.h"

namespace {

bool is_named(uint32_t symbol, const char* name) { return canonical_symbol(symbol) == canonical_symbol(intern_symbol(name)); }

}  // namespace

bool construct_serialized(Value& out, Series* block) {
    const Value* first = block_at(block, 0);
    if (block->tail == 0 || first->type != T_WORD) return false;
    const uint32_t symbol = word_symbol(*first);
    if (is_named(symbol, "none") || is_named(symbol, "none!")) {
        set_none(out);
    } else if (is_named(symbol, "true") || is_named(symbol, "false")) {
        set_logic(out, is_named(symbol, "true"));
    } else if (is_named(symbol, "unset!")) {
        set_unset(out);
    } else {
        return false;
    }
    return true;
}
