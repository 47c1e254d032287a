// The refinement table of the port natives and the generic port modes.
#include "host/ports/modes.h"

#include "host/ports/device.h"
#include "host/ports/port.h"
#include "runtime/context.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// Turns the refinements of open, read and write into flags and fields of the port's state, and
// handles the port modes that need no device. apply_open_refinements walks one table in row order,
// reading each refinement's cell in the column of the calling native; words in a /mode or /allow
// block are looked up in row ranges of that same table. port_get_modes and port_set_modes gather
// names and values in one flat block of pairs, settle the generic names, and pass that block to
// the device only if a pair is still open. An unset value marks an open question, an unset name a
// settled one.
struct OpenRefinement {
    const char* name;
    uint8_t position[3];  // in the frames of open, read and write; 0 when absent
    uint8_t field;        // the state field receiving the argument, 0 for none
    uint32_t flag;
    uint32_t conflicts;
};

constexpr OpenRefinement open_refinement_table[] = {
    {"binary", {1, 1, 2}, 0, PF_BINARY, PF_LINES | PF_WITH},
    {"string", {2, 2, 3}, 0, 0, PF_BINARY},
    {"direct", {3, 3, 4}, 0, PF_DIRECT, PF_SEEK},
    {"seek", {4, 0, 0}, 0, PF_SEEK, PF_DIRECT},
    {"new", {5, 0, 0}, 0, PF_NEW, 0},
    {"read", {6, 0, 0}, 0, PF_READ, PF_APPEND},
    {"write", {7, 0, 0}, 0, PF_WRITE, 0},
    {"append", {0, 0, 5}, 0, PF_APPEND, PF_READ},
    {"no-wait", {8, 4, 6}, 0, PF_NO_WAIT, 0},
    {"lines", {9, 5, 7}, 0, PF_LINES, PF_SEEK | PF_BINARY},
    {"part", {0, 6, 8}, STATE_NUM, PF_PART, 0},
    {"with", {10, 8, 10}, STATE_WITH, PF_WITH, PF_BINARY},
    {"allow", {12, 0, 12}, 0, PF_ALLOW, 0},
    {"mode", {14, 10, 14}, 0, PF_MODE, 0},
    {"custom", {16, 12, 16}, STATE_CUSTOM, PF_CUSTOM, 0},
    {"skip", {18, 14, 0}, STATE_INDEX, PF_SKIP, 0},
    {"read", {0, 0, 0}, 0, PF_ALLOW_READ, 0},
    {"write", {0, 0, 0}, 0, PF_ALLOW_WRITE, 0},
    {"execute", {0, 0, 0}, 0, PF_ALLOW_EXECUTE, 0},
};
// Both ranges are row numbers in the table above, so inserting or moving a row shifts them. `read`
// and `write` stand there twice, in rows 5 and 6 for access and in rows 16 and 17 for /allow, and
// only the range tells them apart.
constexpr uint32_t MODE_WORD_ROWS = 10;  // rows 0..9 may stand in a /mode block
constexpr uint32_t ALLOW_ROW = 16;       // rows 16..18 are the words of /allow
constexpr uint32_t ROW_COUNT = sizeof open_refinement_table / sizeof open_refinement_table[0];

// Raises when the flags now hold one that the row excludes. The error names the other refinement,
// not the one being added: with /binary set, adding `lines` finds PF_BINARY among its conflicts
// and raises with `binary`. The `string` row has flag 0 and so does nothing but this check.
uint32_t add_flag(uint32_t flags, const OpenRefinement& row) {
    flags |= row.flag;
    if (!(flags & row.conflicts)) return flags;
    for (const OpenRefinement& r : open_refinement_table)
        if ((r.flag & flags) && (r.flag & row.conflicts)) {
            Value word;
            set_unbound_word(word, T_WORD, intern_symbol(r.name));
            raise_error_arg(ERR_BAD_REFINE, word);
        }
    return flags;
}

// The row a /mode or /allow word names, among rows [first, last).
const OpenRefinement& word_row(const Value& v, uint32_t first, uint32_t last, int column) {
    // A column of -1 accepts a row whatever its positions, which the /allow words need because
    // theirs are all 0. With a real column, a word the native has no cell for is refused, such as
    // `append` in the /mode block of open.
    if (v.type != T_WORD) raise_invalid_arg(v);
    for (uint32_t i = first; i < last; i++) {
        const OpenRefinement& r = open_refinement_table[i];
        if (symbol_is(word_symbol(v), r.name) && (column < 0 || r.position[column])) return r;
    }
    raise_invalid_arg(v);
}

// Each word passes through add_flag, so it can conflict with the words before it and with
// refinements already applied. An argument that is not a block adds nothing.
uint32_t add_words(uint32_t flags, const Value& block, uint32_t first, uint32_t last, int column) {
    if (!is_block_type(block.type)) return flags;
    const Series* s = series_of(block);
    for (uint32_t i = index_of(block); i < s->tail; i++) flags = add_flag(flags, word_row(*block_at(s, i), first, last, column));
    return flags;
}

// Converts a refinement's argument for its state field. A char becomes a one-byte string. For
// STATE_NUM and STATE_INDEX a decimal is cut to an integer, 2.9 to 2, and one that is negative,
// not a number, or 2147483647 and above gives 0.
Value state_argument(const Value& v, uint8_t field) {
    Value out = v;
    if (v.type == T_CHAR) {
        const uint8_t c = static_cast<uint8_t>(as_char(v));
        set_series(out, T_STRING, series_id(make_bytes(&c, 1)));
    } else if ((field == STATE_NUM || field == STATE_INDEX) && v.type == T_DECIMAL) {
        const double d = as_decimal(v);
        set_integer(out, d >= 0 && d < 2147483647.0 ? static_cast<int32_t>(d) : 0);
    }
    return out;
}

// The generic modes: flag when true, flag set when false, settable.
struct GenericMode {
    const char* name;
    uint32_t on;
    // Set when the mode is turned off, after `on` is cleared: `lines` false makes the port binary.
    uint32_t off;
    bool settable;
};
constexpr GenericMode port_mode_table[] = {
    {"read", PF_READ, 0, false},   {"write", PF_WRITE, 0, false},        {"binary", PF_BINARY, 0, true},
    {"lines", PF_LINES, PF_BINARY, true}, {"no-wait", PF_NO_WAIT, 0, true}, {"direct", PF_DIRECT, 0, false},
};

const GenericMode* generic_mode(const Value& word) {
    for (const GenericMode& m : port_mode_table)
        if (symbol_is(word_symbol(word), m.name)) return &m;
    return nullptr;
}

// Calls the handler directly, past the dispatcher. Both callers drop the returned value, so a
// device's answers reach the script only through the shared block of pairs.
Value* modes_from_device(const Value& port, const DeviceEntry* device, const Value& pairs, int command) {
    Value cells[4] = {port, pairs, *unset_value, *unset_value};
    return device->handler(cells, command);
}

bool any_unset_value(const Series* pairs) {
    for (uint32_t i = 0; i + 1 < pairs->tail; i += 2)
        if (block_at(pairs, i + 1)->type == T_UNSET) return true;
    return false;
}

bool any_word_left(const Series* pairs) {
    for (uint32_t i = 0; i + 1 < pairs->tail; i += 2)
        if (block_at(pairs, i)->type != T_UNSET) return true;
    return false;
}

}  // namespace

// Starts from the flags already on the port, so a refinement can also conflict with what the
// native set before. An argument stands in the cell after its refinement: in a read frame /part is
// cell 6 and its size, cell 7, goes to STATE_NUM.
void apply_open_refinements(const Value& port, Value* frame, RefinementColumn column) {
    uint32_t flags = port_flags(port);
    for (uint32_t i = 0; i < ROW_COUNT; i++) {
        const OpenRefinement& row = open_refinement_table[i];
        const uint8_t p = row.position[column];
        if (p == 0 || !refinement_given(frame[p])) continue;
        flags = add_flag(flags, row);
        set_port_flags(port, flags);
        if (row.field) {
            *state_field(port, row.field) = state_argument(frame[p + 1], row.field);
        } else if (row.flag == PF_MODE) {
            flags = add_words(flags, frame[p + 1], 0, MODE_WORD_ROWS, column);
        } else if (row.flag == PF_ALLOW) {
            flags = add_words(flags, frame[p + 1], ALLOW_ROW, ROW_COUNT, -1);
        }
        set_port_flags(port, flags);
    }
}

Value* port_get_modes(Value* frame, const Value& port, const DeviceEntry* device) {
    const uint32_t depth = protect_depth();
    const Value modes = frame[1];
    Series* pairs;
    {
        // Until save_value below, nothing the collector knows of refers to the new block, so
        // collection is held off while names are appended.
        GcHold hold;
        pairs = make_block(nullptr, 0);
        auto add = [&](const Value& name) {
            if (!is_word_type(name.type)) raise_invalid_arg(name);
            Value w;
            set_unbound_word(w, T_SET_WORD, word_symbol(name));
            append_value(pairs, w);
            append_value(pairs, *unset_value);
        };
        if (is_block_type(modes.type)) {
            const Series* s = series_of(modes);
            // A block that begins with a set-word is read as pairs of which only the names count,
            // so an earlier answer like [binary: true lines: false] can be passed in again.
            const bool given_pairs = index_of(modes) < s->tail && block_at(s, index_of(modes))->type == T_SET_WORD;
            for (uint32_t i = index_of(modes); i < s->tail; i += given_pairs ? 2 : 1) add(*block_at(s, i));
        } else {
            add(modes);
        }
    }
    Value block;
    set_series(block, T_BLOCK, series_id(pairs));
    save_value(block);
    const uint32_t flags = port_flags(port);
    for (uint32_t i = 0; i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        Value* value = block_at(pairs, i + 1);
        if (const GenericMode* m = generic_mode(name)) {
            set_logic(*value, (flags & m->on) != 0);
        } else if (symbol_is(word_symbol(name), "port-modes")) {
            Series* words = make_block(nullptr, 6);
            Value list;
            set_series(list, T_BLOCK, series_id(words));
            // The list goes into the protected block before it is filled, since interning and
            // appending may allocate.
            put_cell(pairs, i + 1, list);
            for (const GenericMode& g : port_mode_table) {
                Value w;
                set_unbound_word(w, T_WORD, intern_symbol(g.name));
                append_value(words, w);
            }
        }
    }
    if (any_unset_value(pairs)) modes_from_device(port, device, block, CMD_GET_MODES);
    restore_protect_depth(depth);
    if (is_block_type(modes.type)) return answer_value(block);
    return answer_value(pairs->tail > 1 ? *block_at(pairs, 1) : *none_value);
}

// Evaluates all the values first, then applies the generic modes to a local copy of the flags.
// That copy is stored once, after the loop, so a value of the wrong type or a mode that is not
// settable raises with no flag changed by this loop.
Value* port_set_modes(Value* frame, const Value& port, const DeviceEntry* device) {
    const uint32_t depth = protect_depth();
    const Value modes = frame[1];
    if (!is_block_type(modes.type)) raise_invalid_arg(modes);
    Series* pairs = make_block(nullptr, 0);
    Value block;
    set_series(block, T_BLOCK, series_id(pairs));
    save_value(block);
    Cursor c{series_of(modes), index_of(modes)};
    while (c.index < c.series->tail) {
        // Set-words in a row share one value: [binary: no-wait: true] evaluates `true` once and
        // appends two pairs. Names with no value after them raise the past-end error.
        const uint32_t first = c.index;
        while (c.index < c.series->tail && block_at(c.series, c.index)->type == T_SET_WORD) c.index++;
        if (c.index == first) raise_invalid_arg(*block_at(c.series, c.index));
        if (c.index >= c.series->tail) raise_error_arg(ERR_PAST_END, modes);
        const uint32_t last = c.index;
        const Value value = *eval_next(c);
        if (is_throw_value(value)) {
            restore_protect_depth(depth);
            return answer_value(value);
        }
        for (uint32_t i = first; i < last; i++) {
            append_value(pairs, *block_at(c.series, i));
            append_value(pairs, value);
        }
    }
    // Read only now, because the evaluation above runs script that may have changed the flags.
    uint32_t flags = port_flags(port);
    for (uint32_t i = 0; i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        const GenericMode* m = generic_mode(name);
        if (!m) continue;
        const Value value = *block_at(pairs, i + 1);
        if (value.type != T_LOGIC) raise_invalid_arg(value);
        if (!m->settable) raise_invalid_arg(name);
        if (as_logic(value)) {
            // `binary` and `lines` exclude each other. From flags 0x40, `binary: true` gives 0x20,
            // and so does `lines: false`, by way of `off`.
            flags |= m->on;
            if (m->on == PF_BINARY) flags &= ~PF_LINES;
            if (m->on == PF_LINES) flags &= ~PF_BINARY;
        } else {
            flags = (flags & ~m->on) | m->off;
        }
        // Marks the pair as settled for any_word_left.
        set_unset(*block_at(pairs, i));
    }
    set_port_flags(port, flags);
    if (any_word_left(pairs)) modes_from_device(port, device, block, CMD_SET_MODES);
    restore_protect_depth(depth);
    return unset_value;
}
