/*
 * Builds the locals of database ports from one rooted object, itself made by running a line of
 * script on first need. A new connection gets a clone with defaults filled in, and a statement
 * gets a clone of its connection's locals. Devices then read the fields through db_local, which
 * checks the object first.
 */
#include "database/db_locals.h"

#include "host/ports/port.h"
#include "runtime/context.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"

namespace {

Value* db_template;  // root: the object every database port's locals are cloned from

}  // namespace

Value* make_template_object(const char* source) {
    Value* code = scan_source(source);
    Series* block = series_of(*code);
    save_series(block);
    bind_global(block_data(block));
    const Value made = *do_block(block, 0);
    // Drops the block saved above, which had to stay protected while it was bound and run.
    restore_protect_depth(protect_depth() - 1);
    if (made.type != T_OBJECT) fatal_error(FATAL_BOOT);
    Value* root = alloc_root_value();
    *root = made;
    return root;
}

void build_db_locals_template() {
    if (!db_template) db_template = make_template_object("make object! [ auto-commit: access: rows: sub-port: none]");
}

Value new_db_locals() {
    build_db_locals_template();
    Value locals = *make_object(nullptr, frame_of(*db_template), 0, OBJECT_EVALUATE);
    Series* values = frame_values(frame_of(locals));
    set_logic(*block_at(values, DB_AUTO_COMMIT), true);
    set_unbound_word(*block_at(values, DB_ACCESS), T_WORD, intern_symbol("write"));
    set_integer(*block_at(values, DB_ROWS), 10);
    return locals;
}

Value copy_db_locals(const Value& locals) {
    GcHold hold;
    Value copy;
    // Field 0 refers to the object itself, so it is redirected below; otherwise the clone would
    // still point at the original.
    set_object(copy, clone_frame(frame_of(locals), false), object_body(locals));
    *block_at(frame_values(frame_of(copy)), 0) = copy;
    return copy;
}

Value* db_local(const Value& port, uint32_t field) {
    const Value locals = *port_field(port, PORT_LOCALS);
    if (locals.type != T_OBJECT) raise_invalid_spec(locals);
    Series* values = frame_values(frame_of(locals));
    // The object must have at least 5 values, as field indexes run up to 4.
    if (values->tail < DB_LOCALS_FIELDS) raise_invalid_spec(locals);
    return block_at(values, field);
}

uint32_t db_batch_rows(const Value& port) {
    const Value rows = *db_local(port, DB_ROWS);
    return rows.type == T_INTEGER && as_integer(rows) >= 1 ? static_cast<uint32_t>(as_integer(rows)) : 10;
}
