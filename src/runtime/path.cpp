// Paths: each step hands the current value and a selector to the current
// value's datatype dispatcher (action path); a set-path's last step also
// hands it the value to store.
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/eval_step.h"
#include "runtime/hash_index.h"
#include "runtime/path_pick.h"
#include "runtime/path_update.h"

namespace {

constexpr uint32_t PATH_CELLS = 3;  // current value, selector, value to store

// The three cells of a walk live on the argument stack, so any catch frame drops them.
Value* enter_walk() {
    Value* cells = push_arg_cells(PATH_CELLS + 1);
    for (uint32_t i = 0; i < PATH_CELLS; i++) set_unset(cells[i]);
    set_end(cells[PATH_CELLS]);
    return cells;
}

bool is_scalar(uint8_t t) { return t >= T_SYMBOL && t <= T_TUPLE; }

// Where a value was taken from, so that a changed scalar can be put back.
struct Source {
    SeriesId series;
    uint32_t index;
    bool known;
};

Source source_of(const Value* cell, const Value& container) {
    const Series* s = nullptr;
    if (is_block_type(container.type))
        s = series_of(container);
    else if ((container.type == T_OBJECT || container.type == T_PORT) && frame_of(container))
        s = frame_values(frame_of(container));
    if (s && cell >= block_data(s) && cell < block_data(s) + s->tail)
        return Source{series_id(s), static_cast<uint32_t>(cell - block_data(s)), true};
    return Source{0, 0, false};
}

void write_back(const Source& src, const Value& v) {
    if (!src.known) return;
    Series* s = series_at(src.series);
    if (src.index >= s->tail) return;
    store_changed(*block_at(s, src.index), v);
}

Value selector_of(const Value& element) {
    if (element.type == T_PAREN) return *do_block(series_of(element), index_of(element));
    if (element.type == T_GET_WORD) {
        return *word_cell(element);
    }
    return element;
}

// A field looked up by name in a large object scans its words; the slot
// found last for a name is kept, and checked against the object's word list
// at each use (words are never renamed in place, and a name is in a word
// list at most once).
struct FieldSlot {
    FrameId frame;
    uint32_t canonical;
    uint32_t slot;
};
constexpr uint32_t FIELD_SLOTS = 256;
constexpr uint32_t SMALL_OBJECT = 8;  // words scanned faster than a slot is checked
FieldSlot field_slots[FIELD_SLOTS];

inline Value* path_field(FrameId f, const Value& name) {
    const Series* words = frame_words(f);
    if (f == global_context || words->tail <= SMALL_OBJECT) return object_field(f, name);
    const uint32_t c = canonical_symbol(word_symbol(name));
    FieldSlot& kept = field_slots[(f * 0x9E3779B1u ^ c) % FIELD_SLOTS];
    if (kept.frame == f && kept.canonical == c && kept.slot < words->tail &&
        entry_canonical(*block_at(words, kept.slot)) == c)
        return block_at(frame_values(f), kept.slot);
    const int32_t i = find_word_index(f, name);
    if (i <= 0) return nullptr;
    kept = {f, c, static_cast<uint32_t>(i)};
    return block_at(frame_values(f), static_cast<uint32_t>(i));
}

// The two words of a path of two words (o/n) whose first is bound, or null
// for every other path: the walk answers those.
inline const Value* object_path_words(const Value& path) {
    const Value* names = two_value_path(path);
    if (!names || names[0].type != T_WORD || names[1].type != T_WORD || !word_is_bound(names[0])) return nullptr;
    return names;
}

// The value of the first word, when it is an object; else null.
inline const Value* object_head(const Value* names) {
    const Value* head = bound_slot(names[0]);
    return head->type == T_OBJECT ? head : nullptr;
}

// What a path of words reaches through objects alone, o/n, o/p/n, or a
// function that o/p/f/refinement or f/refinement calls, with the position of
// the word that names it in `at`; null when the walk must answer (no such
// object or field, another kind of value on the way).
inline const Value* words_path_target(const Value& path, uint32_t& at) {
    const Series* elements = series_of(path);
    const uint32_t start = index_of(path);
    if (start >= elements->tail || elements->tail - start < 2) return nullptr;
    const uint32_t last = elements->tail - start - 1;
    const Value* names = block_at(elements, start);
    if (names[0].type != T_WORD || !word_is_bound(names[0])) return nullptr;
    const Value* v = bound_slot(names[0]);
    uint32_t i = 0;
    while (v->type == T_OBJECT && i < last && names[i + 1].type == T_WORD) {
        v = path_field(frame_of(*v), names[++i]);
        if (!v) return nullptr;
    }
    if (i < last && !is_function_type(v->type)) return nullptr;
    at = start + i;
    return v;
}

// The field a read of o/n (or o/p/n, through objects only) answers as it
// stands, or null when the walk must answer (no such object or field, another
// kind of value on the way, or a function in the field, which is called).
inline const Value* plain_field(const Value& path) {
    uint32_t at;
    const Value* target = words_path_target(path, at);
    return target && !is_function_type(target->type) ? target : nullptr;
}

// The call of such a function, as the walk makes it: the words after its
// name are its refinements, and the path waits on the argument stack. Its
// cells come by reference, not taken apart into a register per field.
[[gnu::noipa]] Value* call_path_function(const Value& path, const Value& function, uint32_t at, Cursor& cursor) {
    const Value p = path;
    const Value fn = function;
    const uint32_t stack = arg_depth();
    *reserve_arg_cells(1) = p;
    const Value name = *block_at(series_of(p), at);
    const Cursor refinements{series_of(p), at + 1};
    Value* called = call_function(fn, cursor, &name, &refinements);
    restore_arg_depth(stack);
    return called;
}

// Steps counted at once when no check falls due among them, so that no
// position between them is seen; false, with nothing counted, otherwise.
inline bool count_steps_at_once(uint32_t n) {
    if (eval.stack_check_countdown <= n) return false;
    eval.stack_check_countdown -= n;
    return true;
}

// Two cells that are the same word bound alike, or the same integer: equal
// but for the flags other than the unbound one, and the collector's marks.
inline bool same_binding(const Value& a, const Value& b) {
    constexpr uint64_t SEEN = ~(uint64_t{0xFF} << 16 | uint64_t{0xFF & ~FLAG_UNBOUND} << 8);
    return ((cell_low(a) ^ cell_low(b)) & SEEN) == 0 && cell_high(a) == cell_high(b);
}

// The update b/k: b/k op n once its path and operator word are known: `head`
// b's value, `op` the operator word's, `cell` at b/k after the set-path (b/k,
// op, n, what follows), as is the cursor. The integer at k and an integer on
// the right with no operator after it take both steps of the value at once,
// with the counts and positions of the general ones, and the cell is stored
// as a poke stores it (a hash! keeps its index). False, with nothing done,
// when the general steps must answer.
inline bool pick_update(const Value& head, int32_t k, const Value& op, const Value* cell, Cursor& cursor) {
    const Value* right = op.type == T_OP ? integer_operand(cell[2]) : nullptr;
    if (!right || (cell[3].type == T_WORD && is_op_word_symbol(word_symbol(cell[3])))) return false;
    uint32_t position;
    if (!picked_position(head, k, position)) return false;
    Series* s = series_of(head);
    const Value* target = block_at(s, position);
    if (target->type != T_INTEGER ||
        !integer_op(static_cast<int>(action_number(op)), as_integer(*target), as_integer(*right), *result_value))
        return false;
    // The countdown's checks run no script: what was read stays.
    if (!count_steps_at_once(2)) {
        count_step();
        eval.eval_position = cursor;
        count_step();
    }
    eval.eval_position.series = cursor.series;
    eval.eval_position.index = cursor.index + 2;
    eval.functions_called++;
    cursor.index += 3;
    put_cell(s, position, *result_value);
    if (head.type == T_HASH && hash_index_update(head, position)) hash_index_rebuild(head, 0);
    return true;
}

// b/k: b/k op n, the cursor at b/k after the set-path: its paths are the same
// word and positive integer and its operator a bound operator word; then as
// pick_update.
inline bool block_integer_update(const Value& set_path, Cursor& cursor) {
    const Value* names = two_value_path(set_path);
    if (!names || names[0].type != T_WORD || names[1].type != T_INTEGER || !word_is_bound(names[0])) return false;
    const Value* cell = cursor.cell();
    if (cell[0].type != T_PATH || eval.trace_flag) return false;
    const Value* read_names = two_value_path(cell[0]);
    if (!read_names || !same_binding(read_names[0], names[0]) || !same_binding(read_names[1], names[1])) return false;
    if (cell[1].type != T_WORD || !word_is_bound(cell[1]) || !is_op_word_symbol(word_symbol(cell[1]))) return false;
    return pick_update(*bound_slot(names[0]), as_integer(names[1]), *bound_slot(cell[1]), cell, cursor);
}

// The field of o/n that a set-path o/n: has found already, when the path
// reads it: its first word has the set-path's binding (so the same object,
// since nothing ran since the set-path read it) and its second word the same
// symbol.
inline const Value* same_field(const Value& path, const Value* set_names, FrameId frame, int32_t slot) {
    const Value* names = slot > 0 ? object_path_words(path) : nullptr;
    if (!names || word_frame(names[0]) != word_frame(set_names[0]) || word_index(names[0]) != word_index(set_names[0]) ||
        word_symbol(names[1]) != word_symbol(set_names[1]))
        return nullptr;
    const Value* field = block_at(frame_values(frame), static_cast<uint32_t>(slot));
    return is_function_type(field->type) ? nullptr : field;
}

// The value of a set-path: a whole expression. The common one, a field read
// and its operators (o/n + 1), is stepped here as the evaluator would step it,
// when the step cannot run the stack check or the console poll; the general
// step answers every other.
const Value* set_path_value(Cursor& cursor, const Value* set_names, FrameId frame, int32_t slot) {
    const Value* cell = cursor.cell();
    if (eval.trace_flag || eval.stack_check_countdown == 1 || cell->type != T_PATH) return eval_next(cursor, false);
    const Value* field = same_field(*cell, set_names, frame, slot);
    if (!field && !(field = plain_field(*cell))) return eval_next(cursor, false);
    count_step();
    eval.eval_position = cursor;
    cursor.index++;
    *result_value = *field;
    return op_follows(cursor) ? infix_steps(result_value, cursor) : result_value;
}

// o/n: o/n op b with integers on both sides and no operator after: both
// steps of the value taken at once, nothing run, and the field stored. False,
// with nothing done, when the general steps must answer.
inline bool integer_update(Cursor& cursor, const Value* set_names, FrameId frame, int32_t slot) {
    const Value* cell = cursor.cell();
    const Value* field = cell->type == T_PATH ? same_field(*cell, set_names, frame, slot) : nullptr;
    if (!field) return false;
    Cursor c = cursor;
    c.index++;
    if (!integer_infix(*field, c, false)) return false;
    cursor.index = c.index;
    store_changed(*block_at(frame_values(frame), static_cast<uint32_t>(slot)), *result_value);
    return true;
}

// An integer update o/n: o/n op b at a set-path's position in a block, as
// found once: the object's frame, its values and the field's slot. It holds while the
// block and both paths keep their stamps (their cells, words and bindings
// are those it was found with), no collection ran (one may free the frame
// and give its id to another object) and the field's word keeps its
// canonical symbol (an alias may change it); a frame's word list only grows,
// so the field keeps its slot. The words' values are read again at each
// use. A site refers to nothing the collector must see.
struct UpdateSite {
    const Series* block;
    uint32_t index;
    uint32_t block_stamp, set_stamp, get_stamp;
    uint32_t collections;
    uint32_t symbol, canonical;  // the field word's
    FrameId frame;
    uint32_t slot;
    Series* values;  // the frame's, whose header stays while no collection runs
    // The cells of the head word and of the operator's word when they are
    // global (whose cells never move), else null.
    const Value* head;
    const Value* op;
};

constexpr uint32_t UPDATE_SITES = 64;
UpdateSite update_sites[UPDATE_SITES];

inline uint32_t site_number(const Cursor& c) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(c.series) / 8 + c.index) % UPDATE_SITES);
}
inline UpdateSite& site_at(const Cursor& c) { return update_sites[site_number(c)]; }

// A block's update b/k: b/k op n at a set-path's position, as found once: k,
// and the cells of the word b and of the operator's word when they are
// global (whose cells never move), else null. It holds while the block and
// both paths keep their stamps and no collection ran (one may free the
// block and give its header to another); the words' values are read again
// at each use.
struct PickSite {
    const Series* block;
    uint32_t index;
    uint32_t block_stamp, set_stamp, get_stamp;
    uint32_t collections;
    int32_t number;
    const Value* head;
    const Value* op;
};
PickSite pick_sites[UPDATE_SITES];

// The update of a site found at the cursor (at the set-path) when it holds.
inline bool pick_site_update(const PickSite& site, Cursor& cursor) {
    const Value* cell = cursor.cell();
    if (site.block_stamp != cursor.series->stamp || site.collections != mem.collections ||
        site.set_stamp != series_of(cell[0])->stamp || site.get_stamp != series_of(cell[1])->stamp || eval.trace_flag)
        return false;
    const Value& head = site.head ? *site.head : *bound_slot(*value_at(cell[0]));
    const Value& op = site.op ? *site.op : *bound_slot(cell[2]);
    Cursor c = cursor;
    c.index++;
    if (!pick_update(head, site.number, op, cell + 1, c)) return false;
    cursor.index = c.index;
    return true;
}

// The block's stamp and the collections first: they say the next cell is still the path.
inline bool site_holds(const UpdateSite& site, const Series* block, const Value* cell) {
    return site.block_stamp == block->stamp && site.collections == mem.collections &&
           site.set_stamp == series_of(cell[0])->stamp && site.get_stamp == series_of(cell[1])->stamp;
}

// What the update of a site that holds reads: the head word's value must
// still be the object, the field, the right operand and the operator's value
// what an integer update needs; its value is in `out`. False, with nothing
// done, when the update must be found again.
inline bool site_value(const UpdateSite& site, const Value* cell, const Series* block, Value& out) {
    if (!site_holds(site, block, cell) || eval.trace_flag) return false;
    const Value* head = site.head ? site.head : bound_slot(*value_at(cell[0]));
    if (head->type != T_OBJECT || frame_of(*head) != site.frame || canonical_symbol(site.symbol) != site.canonical)
        return false;
    const Value* field = block_at(site.values, site.slot);
    const Value* op = site.op ? site.op : bound_slot(cell[2]);
    const Value* right = integer_operand(cell[3]);
    if (field->type != T_INTEGER || op->type != T_OP || !right ||
        (cell[4].type == T_WORD && is_op_word_symbol(word_symbol(cell[4]))))
        return false;
    return integer_op(static_cast<int>(action_number(*op)), as_integer(*field), as_integer(*right), out);
}

// The steps of the update once its value is known, as integer_update takes them.
inline void site_steps(const UpdateSite& site, Cursor& cursor, const Value& v) {
    *result_value = v;
    if (!count_steps_at_once(2)) {
        count_step();
        eval.eval_position.series = cursor.series;
        eval.eval_position.index = cursor.index + 1;
        count_step();
    }
    eval.eval_position.series = cursor.series;
    eval.eval_position.index = cursor.index + 3;
    eval.functions_called++;
    cursor.index += 4;
    store_changed(*block_at(site.values, site.slot), v);
}

// o/n: value. The value's expression may change `o`, reallocate the path's
// block or collect, so the object and the path wait on the argument stack.
// The store goes to the object the path began with. Word lists only grow
// (the global context's), so a field found before the value runs is the
// field after it; one not found is looked for again once the value is there.
[[gnu::noinline]] Value* set_object_field(const Value& path, const Value* words, const Value& object, int32_t slot,
                                          Cursor& cursor) {
    const FrameId frame = frame_of(object);
    const Value names[2] = {words[0], words[1]};
    const uint32_t stack = arg_depth();
    Value* held = reserve_arg_cells(2);
    held[0] = object;
    held[1] = path;
    const Value* r = set_path_value(cursor, names, frame, slot);
    if (r->type == T_UNSET) raise_error_arg(ERR_NEED_VALUE, held[1]);
    if (!is_throw_value(*r)) {
        if (slot <= 0) slot = find_word_index(frame, names[1]);
        if (slot <= 0) raise_error_arg(ERR_INVALID_PATH, names[1]);
        Value* field = block_at(frame_values(frame), static_cast<uint32_t>(slot));
        store_changed(*field, *r);
        r = field;
    }
    restore_arg_depth(stack);
    return answer_value(*r);
}

// Every path but the common one: each step through its datatype's dispatcher.
[[gnu::noinline]] Value* walk_path(const Value& path, Cursor& cursor) {
    const Value p = path;
    const bool setting = p.type == T_SET_PATH;
    Series* elements = series_of(p);
    const uint32_t start = index_of(p);
    if (start >= elements->tail) {
        *result_value = p;
        return result_value;
    }
    const Value first = *block_at(elements, start);
    if (!is_word_type(first.type)) raise_error_arg(ERR_INVALID_PATH, first);
    const Value head = *word_cell(first);
    if (head.type == T_UNSET) raise_error_arg(ERR_NO_VALUE, first);
    if (head.type <= T_FUNCTION && !is_function_type(head.type)) return answer_value(head);

    // The path's own series, and the parens in it, may lose their last
    // reference while a selector, the value or a function runs.
    const uint32_t stack = arg_depth();
    *reserve_arg_cells(1) = p;
    if (is_function_type(head.type)) {
        const Cursor refinements{elements, start + 1};
        Value* r = call_function(head, cursor, &first, &refinements);
        restore_arg_depth(stack);
        return r;
    }
    Value* cells = enter_walk();
    cells[0] = head;
    Source src{frame_at(word_frame(first))->values, word_index(first), true};
    for (uint32_t i = start + 1; i < series_of(p)->tail; i++) {
        const Value element = *block_at(series_of(p), i);
        cells[1] = selector_of(element);
        const bool storing = setting && i + 1 == series_of(p)->tail;
        if (storing) {
            const Value value = *eval_next(cursor, false);
            if (value.type == T_UNSET) raise_error_arg(ERR_NEED_VALUE, p);
            if (is_throw_value(value)) {
                restore_arg_depth(stack);
                *result_value = value;
                return result_value;
            }
            cells[2] = value;
        }
        const Value container = cells[0];
        const Value* r = datatype_action_table[cells[0].type](cells, A_PATH);
        if (storing) {
            if (is_scalar(cells[0].type)) {
                write_back(src, cells[0]);
                cells[0] = cells[2];
            } else {
                cells[0] = *r;
            }
            break;
        }
        if (is_function_type(r->type)) {
            const Value fn = *r;
            restore_arg_depth(stack + 1);
            const Cursor refinements{series_of(p), i + 1};
            Value* called = call_function(fn, cursor, &element, &refinements);
            restore_arg_depth(stack);
            return called;
        }
        src = source_of(r, container);
        cells[0] = *r;
    }
    *result_value = cells[0];
    restore_arg_depth(stack);
    return result_value;
}

inline const Value* global_cell(const Value& word) {
    return word_frame(word) == global_context ? global_values + word_index(word) : nullptr;
}

// A block's update that no site holds: taken, and kept in the site. The
// stamps are read first: the store may stamp the block that holds the code.
[[gnu::noinline]] bool find_pick_update(const Value& path, Cursor& cursor, PickSite& site) {
    const Value* cell = cursor.cell();
    if (cell[1].type != T_PATH) return false;
    PickSite found{cursor.series,          cursor.index,    cursor.series->stamp, series_of(path)->stamp,
                   series_of(cell[1])->stamp, mem.collections, 0, nullptr, nullptr};
    Cursor c = cursor;
    c.index++;
    if (!block_integer_update(path, c)) return false;
    cursor.index = c.index;
    const Value* names = block_at(series_of(path), index_of(path));
    found.number = as_integer(names[1]);
    found.head = global_cell(names[0]);
    found.op = global_cell(cell[2]);
    site = found;
    return true;
}

// An object's update that no site holds: found, taken and kept in the site.
[[gnu::noinline]] bool find_update(const Value& path, Cursor& cursor, UpdateSite& site) {
    const Value* value = cursor.cell() + 1;
    if (value[0].type != T_PATH || value[1].type != T_WORD) return false;
    const Value* names = object_path_words(path);
    const Value* head = names ? object_head(names) : nullptr;
    if (!head) return false;
    const FrameId frame = frame_of(*head);
    const int32_t slot = find_word_index(frame, names[1]);
    const UpdateSite found{cursor.series,
                           cursor.index,
                           cursor.series->stamp,
                           series_of(path)->stamp,
                           series_of(value[0])->stamp,
                           mem.collections,
                           word_symbol(names[1]),
                           canonical_symbol(word_symbol(names[1])),
                           frame,
                           static_cast<uint32_t>(slot),
                           frame_values(frame),
                           global_cell(names[0]),
                           global_cell(value[1])};
    Cursor c = cursor;
    c.index++;
    if (!integer_update(c, names, frame, slot)) return false;
    cursor.index = c.index;
    site = found;
    return true;
}

}  // namespace

// The checks and the update inline here, all but the search. A block's
// b/k: b/k op n is taken at once: it needs no site.
[[gnu::flatten]] bool integer_path_update(const Value& path, Cursor& cursor) {
    const uint32_t n = site_number(cursor);
    PickSite& pick = pick_sites[n];
    if (pick.block == cursor.series && pick.index == cursor.index && pick_site_update(pick, cursor)) return true;
    UpdateSite& site = update_sites[n];
    Value v;
    if (site.block == cursor.series && site.index == cursor.index && site_value(site, cursor.cell(), cursor.series, v)) {
        site_steps(site, cursor, v);
        return true;
    }
    return find_pick_update(path, cursor, pick) || find_update(path, cursor, site);
}

// The body's run as the loop's block run would take it: counted, its one
// step counted and positioned, the update's steps, and its end.
// The caller's index is inside the block, so the cursor needs no clip.
[[gnu::flatten]] Value* run_update_site(Series* block, uint32_t index, const Value* cell) {
    Cursor c;
    c.series = block;
    c.index = index;
    const UpdateSite& site = site_at(c);
    Value v;
    if (index + 4 > block->tail || !is_end(cell[4]) || site.block != block || site.index != index ||
        !site_value(site, cell, block, v))
        return nullptr;
    eval.blocks_run++;
    set_unset(*result_value);
    count_step();
    eval.eval_position = c;
    site_steps(site, c, v);
    return result_value;
}

// As run_update_site for a block's update: counted, its one step counted and
// positioned, then the update; the count and position undone when the
// update must take the general step (its tests change nothing, and the
// countdown had room, so no checks ran).
[[gnu::flatten]] Value* run_pick_update_site(Series* block, uint32_t index, const Value* cell) {
    Cursor c;
    c.series = block;
    c.index = index;
    const PickSite& site = pick_sites[site_number(c)];
    if (index + 4 > block->tail || !is_end(cell[4]) || site.block != block || site.index != index ||
        eval.stack_check_countdown <= 1)
        return nullptr;
    const Cursor position = eval.eval_position;
    eval.blocks_run++;
    eval.stack_check_countdown--;
    eval.eval_position = c;
    if (pick_site_update(site, c)) return result_value;
    eval.blocks_run--;
    eval.stack_check_countdown++;
    eval.eval_position = position;
    return nullptr;
}

namespace {

// Every path but those eval_path answers at once.
[[gnu::noinline]] Value* other_path(const Value& path, Cursor& cursor) {
    uint32_t position;
    if (path.type == T_PATH) {
        if (const Value* target = words_path_target(path, position)) {
            if (is_function_type(target->type)) return call_path_function(path, *target, position, cursor);
            return answer_value(*target);
        }
    } else if (block_integer_update(path, cursor)) {
        return result_value;
    } else if (const Value* names = object_path_words(path)) {
        if (const Value* head = object_head(names)) {
            const int32_t slot = find_word_index(frame_of(*head), names[1]);
            if (integer_update(cursor, names, frame_of(*head), slot)) return result_value;
            return set_object_field(path, names, *head, slot, cursor);
        }
    }
    return walk_path(path, cursor);
}

// o/n, the object in `head`: its field's value when it holds no function.
// Out of eval_path's line, so that a pick saves no registers.
[[gnu::noinline]] Value* field_path(const Value& path, const Value& head, const Value& name, Cursor& cursor) {
    const Value* field = path_field(frame_of(head), name);
    if (field && !is_function_type(field->type)) return answer_value(*field);
    return other_path(path, cursor);
}

}  // namespace

// The common paths, all of two values, are answered before anything is
// copied or saved for a call: a block's value by number (b/2), an object's
// field that holds no function (o/n), and a function's call with one
// refinement (f/r). other_path answers every other path as it would have (a
// field not found, or a function in it, is looked for again there).
Value* eval_path(const Value& path, Cursor& cursor) {
    const Value* names = path.type == T_PATH ? two_value_path(path) : nullptr;
    if (!names || names[0].type != T_WORD || !word_is_bound(names[0])) return other_path(path, cursor);
    const Value* head = bound_slot(names[0]);
    if (names[1].type == T_INTEGER) {
        uint32_t position;
        if (!picked_position(*head, as_integer(names[1]), position)) return other_path(path, cursor);
        return answer_value(*block_at(series_of(*head), position));
    }
    if (names[1].type != T_WORD) return other_path(path, cursor);
    if (head->type == T_OBJECT) return field_path(path, *head, names[1], cursor);
    if (is_function_type(head->type)) return call_path_function(path, *head, index_of(path), cursor);
    return other_path(path, cursor);
}

Value* get_path_value(const Value& path) {
    const Value p = path;
    Series* elements = series_of(p);
    const uint32_t start = index_of(p);
    if (start >= elements->tail || block_at(elements, start)->type != T_WORD) raise_error_arg(ERR_INVALID_PATH, p);
    const Value head = *get_word_value(*block_at(elements, start));
    if (is_function_type(head.type)) raise_error_arg(ERR_INVALID_PATH, p);

    const uint32_t stack = arg_depth();
    Value* cells = enter_walk();
    cells[0] = head;
    for (uint32_t i = start + 1; i < series_of(p)->tail; i++) {
        const Value element = *block_at(series_of(p), i);
        cells[1] = element.type == T_GET_WORD ? *get_word_value(element) : element;
        set_unset(cells[2]);
        const Value* r = datatype_action_table[cells[0].type](cells, A_PATH);
        if (is_function_type(r->type)) raise_error_arg(ERR_INVALID_PATH, p);
        cells[0] = *r;
    }
    *result_value = cells[0];
    restore_arg_depth(stack);
    return result_value;
}
