// form, mold, new-line and new-line?.
#include "runtime/natives/output.h"

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"

namespace {

enum MoldArg { MOLD_VALUE, MOLD_ONLY, MOLD_ALL, MOLD_FLAT };
enum NewLineArg { LINE_BLOCK, LINE_VALUE, LINE_ALL, LINE_SKIP, LINE_SIZE };

// The mark is one bit of marks, set or cleared without touching the others; the cast brings the
// complement, computed as an int, back to the byte's width.
void set_line_mark(Value& cell, bool on) {
    if (on) {
        cell.marks |= MARK_NEW_LINE;
    } else {
        cell.marks &= static_cast<uint8_t>(~MARK_NEW_LINE);
    }
}

// The terminator cell of a block carries the mark of a break before its
// closing bracket, so the tail position has a mark of its own.
bool cell_exists(const Series* s, uint32_t index) {
    // At the tail there must be room for one cell more: with a tail of 3, rest has to cover 4
    // widths. The 64-bit sum keeps a large tail from wrapping.
    return index < s->tail || (index == s->tail && (uint64_t{s->tail} + 1) * s->width <= s->rest);
}

}  // namespace

Value* native_form(Value* args, Cursor&) {
    set_series(args[0], T_STRING, series_id(form_value(args[0])));
    return &args[0];
}

Value* native_mold(Value* args, Cursor&) {
    MoldOptions options{};
    if (is_truthy(args[MOLD_ALL])) options.construct = '#';
    if (is_truthy(args[MOLD_FLAT])) options.flat = '-';
    Value& v = args[MOLD_VALUE];
    Series* text;
    // /only drops the brackets just for a plain block; a value of another type is molded as
    // without it.
    if (is_truthy(args[MOLD_ONLY]) && v.type == T_BLOCK) {
        text = make_series(1, 1);
        term_series(text);
        mold_block_contents(v, text, BRACKETS_NONE, &options);
    } else {
        text = mold_value(v, nullptr, &options);
    }
    set_series(v, T_STRING, series_id(text));
    return &v;
}

Value* native_new_line(Value* args, Cursor&) {
    const Value& block = args[LINE_BLOCK];
    const bool on = is_truthy(args[LINE_VALUE]);
    Series* s = series_of(block);
    const uint32_t index = index_of(block);
    if (!cell_exists(s, index)) return &args[LINE_BLOCK];
    if (is_truthy(args[LINE_SKIP])) {
        const int32_t size = as_integer(args[LINE_SIZE]);
        if (size < 1) raise_error_arg(ERR_OUT_OF_RANGE, args[LINE_SIZE]);
        // Cells between the multiples of size get the opposite mark, not their old one: from index
        // 0 with size 2 and on true, cells 0, 2 and 4 are marked while 1 and 3 are cleared. The
        // check above rules out a division by zero.
        for (uint32_t i = index; i < s->tail; i++)
            set_line_mark(*block_at(s, i), (i - index) % static_cast<uint32_t>(size) == 0 ? on : !on);
    } else if (is_truthy(args[LINE_ALL])) {
        // The loop ends before the tail, so the terminator's own mark stays as it was.
        for (uint32_t i = index; i < s->tail; i++) set_line_mark(*block_at(s, i), on);
    } else {
        set_line_mark(*block_at(s, index), on);
    }
    stamp_series(s);
    return &args[LINE_BLOCK];
}

Value* native_new_line_q(Value* args, Cursor&) {
    const Series* s = series_of(args[0]);
    if (!cell_exists(s, index_of(args[0]))) return false_value;
    return block_at(s, index_of(args[0]))->marks & MARK_NEW_LINE ? true_value : false_value;
}
