// Loops over counts, conditions and series. Every loop answers its last body
// result unless the break rule ends it: a break gives its /return value, any
// other break, return or throw value travels on unchanged.
#include <cstring>
#include <vector>

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/natives/control.h"
#include "runtime/path_update.h"
#include "runtime/symbols.h"
#include "runtime/update_body.h"

namespace {

Value* run(const Value& block) { return do_loop_body(series_of(block), index_of(block)); }
// The run of a body that take_update did not take.
Value* run_steps(const Value& block) { return do_loop_steps(series_of(block), index_of(block)); }

// The break rule: true when the loop ends, with its answer in *answer.
bool loop_ends(Value* r, Value** answer) {
    if (r->type != T_ERROR) return false;
    if (error_code(*r) == 0) {
        const Value* given = error_field(*r, ERROR_ARG1);
        *result_value = given ? *given : *unset_value;
        *answer = result_value;
    } else {
        *answer = r;
    }
    return true;
}


// A frame of the loop words, kept on the frame stack while the loop runs, and
// a copy of the body bound to it. Answers the copy.
Value bind_loop_body(const std::vector<uint32_t>& symbols, const Value& body, FrameId* frame) {
    const FrameId f = make_frame(0, static_cast<uint32_t>(symbols.size()), false);
    Series* words = frame_words(f);
    for (uint32_t i = 0; i < symbols.size(); i++)
        set_frame_entry(*block_at(words, i), T_WORD, symbols[i], 0, canonical_symbol(symbols[i]));
    push_frame_entry(f);
    Series* copy = copy_block(series_of(body), index_of(body), 0, true);
    save_series(copy);
    bind_block(f, block_data(copy), false);
    *frame = f;
    Value v;
    set_series(v, T_BLOCK, series_id(copy));
    return v;
}

// A loop frame's values never grow or swap, so a loop may keep this cell while it runs.
Value* loop_word(FrameId frame, uint32_t i) { return block_at(frame_values(frame), i); }

void check_loop_series(const Value& data) {
    if (data.type == T_IMAGE) {
        Value expected, got;
        set_datatype(expected, T_SERIES);
        set_datatype(got, T_IMAGE);
        raise_error_args(ERR_EXPECT_SET, expected, got);
    }
    if (data.type == T_LIST) raise_error(ERR_FEATURE_NA);
}

// The value at position i of a series: the value itself in a block, a char!
// per byte of text, an integer! per byte of a binary!, none past the tail.
Value item_at(const Value& data, uint32_t i) {
    const Series* s = series_of(data);
    Value v;
    if (i >= s->tail) {
        set_none(v);
    } else if (is_block_type(data.type)) {
        v = *block_at(s, i);
    } else if (data.type == T_BINARY) {
        set_integer(v, *bytes_at(s, i));
    } else {
        set_char(v, *bytes_at(s, i));
    }
    return v;
}

std::vector<uint32_t> loop_symbols(const Value& spec) {
    std::vector<uint32_t> symbols;
    if (spec.type != T_BLOCK) {
        if (spec.type != T_WORD && spec.type != T_GET_WORD) raise_invalid_arg(spec);
        symbols.push_back(word_symbol(spec));
        return symbols;
    }
    const Series* s = series_of(spec);
    for (uint32_t i = index_of(spec); i < s->tail; i++) {
        const Value& w = *block_at(s, i);
        if (w.type != T_WORD) raise_invalid_arg(w);
        symbols.push_back(word_symbol(w));
    }
    if (symbols.empty()) raise_invalid_arg(spec);
    return symbols;
}

// Removes the units of the records marked true, keeping the order of the
// rest. Marks past the current tail (the body may have shortened the series)
// are ignored.
void remove_marked(const Value& data, const std::vector<uint8_t>& marks, uint32_t width) {
    Series* s = series_of(data);
    const uint32_t start = index_of(data);
    if (start >= s->tail) return;
    const uint32_t unit = s->width;
    uint32_t kept = start;
    for (uint32_t i = start; i < s->tail; i++) {
        const uint32_t record = (i - start) / width;
        if (record < marks.size() && marks[record]) continue;
        if (kept != i) std::memmove(unit_at(s, kept), unit_at(s, i), unit);
        kept++;
    }
    s->tail = kept;
    term_series(s);
}

Value* foreach_worker(Value* args, bool remove) {
    const Value data = args[1];
    check_loop_series(data);
    const std::vector<uint32_t> symbols = loop_symbols(args[0]);
    const uint32_t width = static_cast<uint32_t>(symbols.size());
    StackScope scope;
    FrameId frame;
    const Value body = bind_loop_body(symbols, args[2], &frame);
    std::vector<uint8_t> marks;
    Value last;
    set_none(last);
    Value passed;  // a return or throw that ends the loop and travels on
    set_none(passed);
    // One word over a block takes each cell as it stands: the loop's test
    // has already found it before the tail.
    const bool one_cell = width == 1 && is_block_type(data.type);
    Value* const first_word = loop_word(frame, 0);
    Series* const body_series = series_of(body);
    for (uint32_t i = index_of(data); i < series_of(data)->tail; i += width) {
        if (one_cell)
            *first_word = *block_at(series_of(data), i);
        else
            for (uint32_t k = 0; k < width; k++) *loop_word(frame, k) = item_at(data, i + k);
        Value* r = do_loop_body(body_series, index_of(body));
        if (r->type == T_ERROR) {
            if (error_code(*r) != 0) {
                passed = *r;
            } else if (const Value* given = error_field(*r, ERROR_ARG1)) {
                last = *given;
            } else {
                set_unset(last);
            }
            break;
        }
        last = *r;
        if (remove) marks.push_back(is_truthy(last) ? 1 : 0);
        if (uint64_t{i} + width > UINT32_MAX) break;
    }
    if (remove) remove_marked(data, marks, width);
    if (passed.type == T_ERROR) return answer_value(passed);
    return answer_value(remove ? data : last);
}

}  // namespace

Value* native_loop(Value* args, Cursor&) {
    const int32_t count = as_integer(args[0]);
    const Value body = args[1];
    Value last;
    set_unset(last);
    Value* ended = nullptr;
    UpdateBody update = update_body(body);
    for (int32_t i = 0; i < count; i++) {
        if (take_update(update, last)) continue;
        Value* r = run_update_body(series_of(body), index_of(body));
        if (!r) r = run_steps(body);
        if (loop_ends(r, &ended)) return ended;
        last = *r;
    }
    return answer_value(last);
}

Value* native_repeat(Value* args, Cursor&) {
    const Value data = args[1];
    if (data.type != T_INTEGER) check_loop_series(data);
    StackScope scope;
    FrameId frame;
    const Value body = bind_loop_body({word_symbol(args[0])}, args[2], &frame);
    Value last;
    set_unset(last);
    Value* ended = nullptr;
    if (data.type == T_INTEGER) {
        const int32_t limit = as_integer(data);
        Value* counter = loop_word(frame, 0);
        set_integer(*counter, 1);
        UpdateBody update = update_body(body);
        for (;;) {
            if (counter->type != T_INTEGER || as_integer(*counter) > limit) break;
            if (!take_update(update, last)) {
                Value* r = run_steps(body);
                if (loop_ends(r, &ended)) return ended;
                last = *r;
            }
            if (counter->type != T_INTEGER || as_integer(*counter) == INT32_MAX) break;
            set_integer_halves(*counter, as_integer(*counter) + 1);
        }
        return answer_value(last);
    }
    for (uint32_t i = index_of(data); i < series_of(data)->tail; i++) {
        *loop_word(frame, 0) = item_at(data, i);
        Value* r = run(body);
        if (loop_ends(r, &ended)) return ended;
        last = *r;
    }
    return answer_value(last);
}

// The bump's sign chooses the direction; a step that would pass the largest
// or smallest integer ends the loop instead of overflowing.
Value* native_for(Value* args, Cursor&) {
    const int32_t start = as_integer(args[1]);
    const int32_t end = as_integer(args[2]);
    const int32_t bump = as_integer(args[3]);
    StackScope scope;
    FrameId frame;
    const Value body = bind_loop_body({word_symbol(args[0])}, args[4], &frame);
    Value last;
    set_unset(last);
    Value* ended = nullptr;
    Value* counter = loop_word(frame, 0);
    set_integer(*counter, start);
    UpdateBody update = update_body(body);
    for (;;) {
        if (counter->type != T_INTEGER) break;
        if (bump >= 0 ? as_integer(*counter) > end : as_integer(*counter) < end) break;
        if (!take_update(update, last)) {
            Value* r = run_steps(body);
            if (loop_ends(r, &ended)) return ended;
            last = *r;
        }
        int32_t next;
        if (counter->type != T_INTEGER || __builtin_add_overflow(as_integer(*counter), bump, &next)) break;
        set_integer(*counter, next);
    }
    return answer_value(last);
}

Value* native_while(Value* args, Cursor&) {
    const Value cond = args[0];
    const Value body = args[1];
    StackScope scope;
    KeptValue last(*none_value);  // the condition runs before it is answered
    Value* ended = nullptr;
    for (;;) {
        Value* c = run(cond);
        if (loop_ends(c, &ended)) return ended;
        if (c->type == T_UNSET) raise_error(ERR_NO_RETURN);
        if (!is_truthy(*c)) break;
        Value* r = run(body);
        if (loop_ends(r, &ended)) return ended;
        last.set(*r);
    }
    return answer_value(last.get());
}

Value* native_until(Value* args, Cursor&) {
    const Value body = args[0];
    Value* ended = nullptr;
    for (;;) {
        Value* r = run(body);
        if (loop_ends(r, &ended)) return ended;
        if (r->type == T_UNSET) raise_error(ERR_NO_RETURN);
        if (is_truthy(*r)) return r;
    }
}

Value* native_foreach(Value* args, Cursor&) { return foreach_worker(args, false); }

Value* native_remove_each(Value* args, Cursor&) { return foreach_worker(args, true); }
