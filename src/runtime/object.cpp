// Making object frames from a prototype and a body, and taking values from a
// block without evaluating them.
#include <unordered_set>
#include <vector>

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

namespace {

// The frame of an object of only self, the prototype of every first object.
FrameId make_bare_prototype() {
    // The new frame is known only to a local here, so collection is held off until it is filled.
    GcHold hold;
    const FrameId f = make_frame(0, 1, false);
    set_frame_entry(*block_at(frame_words(f), 0), T_WORD, intern_symbol("self"), 0,
                    canonical_symbol(intern_symbol("self")));
    // There is no object to refer to yet; make_object writes the real self into slot 0 of the
    // frames it makes and never copies this one.
    set_none(*block_at(frame_values(f), 0));
    return f;
}

// A field's value for a new frame: series are copied deep (blocks then refer
// to the new frame where they referred to the old one), functions are copied
// so that their bodies do too.
Value fresh_field(const Value& v, FrameId new_frame, FrameId old_frame) {
    // Values that are neither functions nor series are returned as they are.
    Value out = v;
    if (out.type == T_FUNCTION) return *copy_function(out, new_frame, old_frame);
    if (is_block_type(out.type)) {
        check_stack();
        const Series* s = series_of(out);
        if (s->width == 0) return out;  // released data has nothing to copy
        const SeriesId copy = series_id(copy_block_rebound(s, new_frame, old_frame));
        // A hash! or list! can have a second series in w3. It needs its own copy, or the old and
        // new objects would share it; 0 means there is none.
        if ((out.type == T_HASH || out.type == T_LIST) && out.w3) out.w3 = series_id(copy_series(series_at(out.w3)));
        out.w1 = copy;
    } else if (is_series_type(out.type)) {
        copy_value_deep(out);
    }
    return out;
}

// Lists the set-words at the top level of the body that the prototype lacks, in order of first
// appearance. Repeats are found by canonical symbol, and the first spelling is kept: `a: 1 b: 2 a:
// 3` on a prototype with b gives just a.
std::vector<uint32_t> new_field_symbols(const Series* body, uint32_t index, FrameId prototype) {
    std::vector<uint32_t> symbols;
    std::unordered_set<uint32_t> seen;
    for (uint32_t i = index; i < body->tail; i++) {
        const Value& v = *block_at(body, i);
        if (v.type != T_SET_WORD || find_word_index(prototype, v) >= 0) continue;
        if (seen.insert(canonical_symbol(word_symbol(v))).second) symbols.push_back(word_symbol(v));
    }
    return symbols;
}

// Takes word and value pairs as they stand and stops at the first cell that is no set-word, or at
// a set-word with nothing after it. In `a: b: 1`, a receives the set-word b: itself, and the 1
// ends the run. The cursor is a copy, so the caller's does not move.
void assign_pairs(FrameId frame, Cursor c) {
    while (c.cell()->type == T_SET_WORD && !is_end(*block_at(c.series, c.index + 1))) {
        if (Value* cell = find_word_value(frame, *c.cell())) *cell = *block_at(c.series, c.index + 1);
        c.index += 2;
    }
}

// Expects the layout of object_to_pairs: words at even positions, each followed by its value.
// Copies refer to the new frame where the originals referred to `source`.
void copy_source_pairs(FrameId frame, const Series* pairs, FrameId source) {
    for (uint32_t i = 0; i + 1 < pairs->tail; i += 2) {
        const Value word = *block_at(pairs, i);
        const Value value = fresh_field(*block_at(pairs, i + 1), frame, source);
        // The cell is looked up after fresh_field has allocated, so its address is current when it
        // is written.
        if (Value* cell = find_word_value(frame, word)) *cell = value;
    }
}

struct ConstructWords {
    uint32_t none, no, off, yes, on;
};
// The symbols are interned on the first call and kept; comparing canonical symbols makes every
// spelling of a word match.
const ConstructWords& construct_words() {
    static const ConstructWords w{canonical_symbol(intern_symbol("none")), canonical_symbol(intern_symbol("false")),
                                  canonical_symbol(intern_symbol("off")), canonical_symbol(intern_symbol("true")),
                                  canonical_symbol(intern_symbol("on"))};
    return w;
}

// The in-place conversion of one value taken without evaluation.
void construct_in_place(Value& v, bool convert) {
    // The cell in the block itself is altered. Without `convert` plain words stay words, but the
    // lit, get and set forms still become plain words and paths.
    switch (v.type) {
    case T_WORD:
        if (convert) {
            const ConstructWords& w = construct_words();
            const uint32_t c = canonical_symbol(word_symbol(v));
            if (c == w.none)
                set_none(v);
            else if (c == w.no || c == w.off)
                set_logic(v, false);
            else if (c == w.yes || c == w.on)
                set_logic(v, true);
        }
        break;
    case T_LIT_WORD:
    case T_GET_WORD:
        v.type = T_WORD;
        break;
    case T_LIT_PATH:
    case T_SET_PATH:
        v.type = T_PATH;
        break;
    default:
        break;
    }
}

}  // namespace

Value* construct_value(FrameId frame, Cursor& cursor, bool convert) {
    // a: b: 1 sets both: the set-words before a value all take it.
    std::vector<uint32_t> targets;
    // Set-words with no value after them receive none, so a body that ends in `a:` sets a to none.
    const Value* taken = none_value;
    for (;;) {
        Value* v = cursor.cell();
        if (is_end(*v)) break;
        // The cursor moves past each cell before it is looked at, so a call that does not start at
        // the end always advances; make_object's loop relies on this to finish.
        cursor.index++;
        if (v->type == T_SET_WORD) {
            const int32_t i = find_word_index(frame, *v);
            // A set-word without a field in the frame ends the run, and the targets gathered so
            // far receive none.
            if (i < 0) break;
            targets.push_back(static_cast<uint32_t>(i));
            continue;
        }
        construct_in_place(*v, convert);
        taken = v;
        break;
    }
    // With no set-word in front, the answer points at the value in the block, or at none.
    if (targets.empty()) return const_cast<Value*>(taken);
    const Value copy = *taken;
    Series* values = frame_values(frame);
    for (uint32_t i : targets) *block_at(values, i) = copy;
    return block_at(values, targets.front());
}

// Flattens an object into set-word and value pairs, leaving out self in slot 0. The hold ends on
// return, so the caller must save the result before it allocates again.
Series* object_to_pairs(FrameId frame) {
    GcHold hold;
    const Series* words = frame_words(frame);
    // Room for two cells per field and the end marker: self, a and b give 2 * 2 + 1 = 5.
    Series* pairs = make_series(words->tail > 0 ? 2 * (words->tail - 1) + 1 : 1, sizeof(Value));
    set_end(*block_at(pairs, 0));
    for (uint32_t i = 1; i < words->tail; i++) {
        Value word;
        set_word(word, T_SET_WORD, word_symbol(*block_at(words, i)), i, frame);
        append_value(pairs, word);
        append_value(pairs, *block_at(frame_values(frame), i));
    }
    return pairs;
}

// Builds the frame in a fixed order: choose the body, lay out the words, copy the prototype's
// values, set self, then fill the fields from the body. A source object takes precedence over a
// body block, and with neither the body is empty. The answer is the cell of self in the new frame.
Value* make_object(const Value* body, FrameId prototype, FrameId source, int mode) {
    const uint32_t protect = protect_depth();
    const uint32_t stack = frame_stack->tail;
    Series* body_series;
    uint32_t body_index = 0;
    if (source) {
        body_series = object_to_pairs(source);
        save_series(body_series);
    } else if (body) {
        body_series = series_of(*body);
        body_index = index_of(*body);
    } else {
        body_series = make_block(nullptr, 0);
        save_series(body_series);
    }

    FrameId frame;
    {
        GcHold hold;
        const FrameId proto = prototype ? prototype : make_bare_prototype();
        const uint32_t n = frame_words(proto)->tail;
        // The loops below use one count for both lists, so a prototype whose words and values
        // differ in number is fatal.
        if (frame_values(proto)->tail != n) fatal_error(FATAL_PROTOTYPE_LENGTH);
        const std::vector<uint32_t> added = new_field_symbols(body_series, body_index, proto);
        if (added.empty()) {
            frame = make_frame(proto, n, true);
        } else {
            frame = make_frame(proto, n + static_cast<uint32_t>(added.size()), false);
            Series* words = frame_words(frame);
            // The prototype's words keep their positions and new ones follow, so an inherited
            // field has the same index in both frames. With self and a in the prototype, a new b
            // gets index 2.
            for (uint32_t i = 0; i < n; i++) *block_at(words, i) = *block_at(frame_words(proto), i);
            words->flags |= frame_words(proto)->flags & SERIES_PROTECTS;
            for (uint32_t i = 0; i < added.size(); i++)
                set_frame_entry(*block_at(words, n + i), T_WORD, added[i], 0, canonical_symbol(added[i]));
        }
        for (uint32_t i = 1; i < n; i++) {
            // The copy is finished before the target cell's address is taken, since copying can
            // allocate.
            const Value field = fresh_field(*block_at(frame_values(proto), i), frame, proto);
            *block_at(frame_values(frame), i) = field;
        }
        set_object(*block_at(frame_values(frame), 0), frame, series_id(body_series));
        // Pushed before the hold ends, so the frame stays referenced while the body runs;
        // unwind_frame_stack removes it at the end.
        push_frame_entry(frame);
    }

    if (source) {
        copy_source_pairs(frame, body_series, source);
    } else {
        // The words are bound before the body runs, so that its set-words reach the new fields.
        bind_block(frame, block_at(body_series, body_index), false);
        stamp_series(body_series);
        if (mode == OBJECT_EVALUATE) {
            do_block(body_series, body_index);
        } else if (mode == OBJECT_CONSTRUCT) {
            Cursor c{body_series, body_index};
            while (!is_end(*c.cell())) construct_value(frame, c, true);
        } else {
            assign_pairs(frame, Cursor{body_series, body_index});
        }
    }

    Series* values = frame_values(frame);
    // Marked last, so the values the body has just given count as unchanged too.
    for (uint32_t i = 0; i < values->tail; i++) block_at(values, i)->flags |= FLAG_UNCHANGED;
    unwind_frame_stack(stack);
    restore_protect_depth(protect);
    return block_at(frame_values(frame), 0);
}
