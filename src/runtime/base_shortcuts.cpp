// The stand-ins of base_shortcuts.h. A stand-in holds while three things
// are as they were when it was noted: the called function value (its body
// series), every series its body tree is made of (their stamps, which every
// write bumps), and the values of the global words those bodies use. It then
// calls the natives the bodies call, uncounted, and adds the counts that the
// body's first run of the same case took, measured when it ran.
#include "runtime/base_shortcuts.h"
#include "runtime/base_shortcut_replace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/call_args.h"
#include "runtime/console_hooks.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/eval.h"
#include "runtime/mold.h"
#include "runtime/natives/control.h"
#include "runtime/natives/output.h"
#include "runtime/natives/series.h"
#include "runtime/series_edit.h"
#include "runtime/short_copy.h"
#include "runtime/symbols.h"

namespace {

// Sixteen bytes compared as one: a cell's difference from another.
using CellBits = uint64_t __attribute__((vector_size(16)));
inline CellBits bits_of(const Value& v) {
    CellBits b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The counts and the last position of a body's run of one case.
struct Counts {
    bool known;
    uint64_t values, calls, blocks;
    Cursor position;
};

static_assert(SHORTCUT_COUNT - 1 <= SHORTCUT_MASK >> SHORTCUT_SHIFT, "every stand-in's id fits the frame's flags");
constexpr uint32_t MAX_CASES = 2;

// A base function as its stand-in expects it: its words and its body, each
// molded flat, and where its body holds the block of the /only branch, which
// a call without refinements never runs (so that block is not watched), and
// where the values start that no call the stand-in takes reaches (replace's
// first branch returns).
struct Expected {
    const char* name;
    const char* words;
    const char* body;
    uint32_t unreached;
    uint32_t reached_end = UINT32_MAX;
};
constexpr uint32_t ALL_REACHED = UINT32_MAX;

const Expected expected[SHORTCUT_COUNT] = {
    {},
    {"append", "[series value /only]", "[head either only [insert/only tail series :value] [insert tail series :value]]",
     3},
    {"join", "[value rest]", "[value: either series? :value [copy value] [form :value] repend value :rest]",
     ALL_REACHED},
    {"replace", REPLACE_WORDS, REPLACE_BODY, ALL_REACHED, REPLACE_REACHED},
    {"input", "[/hide /local port line char]",
     "[either hide [port: open/binary [scheme: 'console] line: make string! 20 while [char: pick port 1 all [char not "
     "find [10 13] char]] [case [char = 8 [if not empty? line [remove back tail line prin \"^H ^H\"]] any [char = 0 "
     "char = 27] [loop 3 [pick port 1]] true [insert tail line to char! char prin \"*\"]]] print \"\" close port line] "
     "[pick system/ports/input 1]]",
     2},
};

// What a stand-in's calls test: word cells against their values then, and
// series against their stamps then, kept flat in fixed tables. The bodies,
// found as the stand-ins expect them, fix how many of each a stand-in has;
// its tables are filled to those sizes with copies of their first entries,
// so that the test takes each table whole, its size known where it is
// compiled, with no count to read or loop to step.
constexpr uint32_t MAX_WATCHED = 32;
constexpr uint32_t MAX_STAMPED = 16;
struct TableSizes {
    uint32_t blocks, words;
};
constexpr TableSizes table_sizes[SHORTCUT_COUNT] = {{}, {2, 4}, {7, 10}, {7, 15}, {3, 3}};
struct Watches {
    uint32_t word_count, block_count;
    const Value* cells[MAX_WATCHED];  // a word's value cell: the global values, and a `use` context's, never move
    CellBits values[MAX_WATCHED];
    Series* blocks[MAX_STAMPED];
    uint32_t stamps[MAX_STAMPED];
    bool full;  // a table had no room left: the stand-in is not given
};

struct Shortcut {
    Value function;           // as the boot made it
    Frame* frame;
    FrameId context;          // the `use` context whose words the body may use too, or 0
    Watches watches;          // those of the functions it stands in for, the called ones' too
    Counts counts[MAX_CASES];
    bool leading_typed;       // its leading arguments take every value its simple calls take (see typed_leading)
};

Shortcut shortcuts[SHORTCUT_COUNT];
bool noted;
uint32_t replace_all;  // the canonical symbol of replace's /all

// The natives the stand-ins call: the words' values checked when noted, and
// watched through the bodies that use them.
struct Natives {
    const Value *insert, *tail, *head, *copy, *form, *pick;
} natives;

// `repend`, through which `join` reaches `append`.
struct Repend {
    Value function;
    Frame* frame;
} repend;

const Value* global_named(const char* name) { return find_global_value(intern_symbol(name)); }

bool is_action(const Value* v, uint32_t action) { return v && v->type == T_ACTION && action_number(*v) == action; }
bool is_native(const Value* v, NativeFunc f) {
    return v && v->type == T_NATIVE && native_function(native_index(*v)) == f;
}

// A block molded flat, with one space between values and none inside the
// brackets, against `text`.
bool molds_as(SeriesId block, const char* text) {
    Value v;
    set_series(v, T_BLOCK, block);
    MoldOptions flat{};
    flat.flat = '-';
    const Series* out = mold_value(v, nullptr, &flat);
    std::string molded;
    bool space = false;
    for (uint32_t i = 0; i < out->tail; i++) {
        const char c = static_cast<char>(*bytes_at(out, i));
        if (c == ' ' || c == '\n' || c == '\t') {
            space = true;
            continue;
        }
        if (space && c != ']' && !molded.empty() && molded.back() != '[') molded += ' ';
        space = false;
        molded += c;
    }
    return molded == text;
}

// A block or a word's cell is watched once: false when it was already.
bool watch_block(Watches& w, Series* series, uint32_t stamp) {
    for (uint32_t i = 0; i < w.block_count; i++)
        if (w.blocks[i] == series) return false;
    if (w.block_count == MAX_STAMPED) {
        w.full = true;
        return false;
    }
    w.blocks[w.block_count] = series;
    w.stamps[w.block_count++] = stamp;
    return true;
}
void watch_word(Watches& w, const Value* cell, const CellBits& value) {
    for (uint32_t i = 0; i < w.word_count; i++)
        if (w.cells[i] == cell) return;
    if (w.word_count == MAX_WATCHED) {
        w.full = true;
        return;
    }
    w.cells[w.word_count] = cell;
    w.values[w.word_count++] = value;
}

// The tables filled up to the stand-in's sizes; false when one had no room
// or more entries than those.
bool seal(Watches& w, ShortcutId id) {
    const TableSizes size = table_sizes[id];
    if (w.full || !w.word_count || !w.block_count || w.word_count > size.words || w.block_count > size.blocks)
        return false;
    while (w.word_count < size.words) {
        w.cells[w.word_count] = w.cells[0];
        w.values[w.word_count++] = w.values[0];
    }
    while (w.block_count < size.blocks) {
        w.blocks[w.block_count] = w.blocks[0];
        w.stamps[w.block_count++] = w.stamps[0];
    }
    return true;
}

// Every series of a body's tree, and the global cells of the words it
// evaluates (a path's refinements are not looked up); false for a word bound
// elsewhere than the function's own frame, the global context or the
// shortcut's `use` context.
bool watch_tree(Series* s, FrameId own, bool path, uint32_t unreached, Shortcut& out,
                uint32_t reached_end = ALL_REACHED) {
    if (!watch_block(out.watches, s, s->stamp)) return !out.watches.full;
    for (uint32_t i = 0; i < s->tail; i++) {
        const Value& c = *block_at(s, i);
        if (i == unreached || i >= reached_end) continue;
        if (is_block_type(c.type)) {
            const bool in_path = c.type == T_PATH || c.type == T_SET_PATH || c.type == T_LIT_PATH;
            if (!watch_tree(series_of(c), own, in_path, ALL_REACHED, out)) return false;
        } else if (is_word_type(c.type) && word_is_bound(c) && !(path && i > 0)) {
            if (word_frame(c) == own) continue;
            const Value* cell;
            if (word_frame(c) == global_context)
                cell = global_values + word_index(c);
            else if (out.context && word_frame(c) == out.context)
                cell = block_at(frame_values(out.context), word_index(c));
            else
                return false;
            watch_word(out.watches, cell, bits_of(*cell));
        }
    }
    return true;
}

// The function named, made as `e` expects, with its tree watched into `out`.
bool watch_function(const Expected& e, Value& function, Shortcut& out) {
    const Value* v = global_named(e.name);
    if (!v || v->type != T_FUNCTION) return false;
    function = *v;
    const Frame* frame = frame_at(func_frame(function));
    if (!molds_as(frame->words, e.words) || !molds_as(func_body(function), e.body)) return false;
    return watch_tree(series_at(func_body(function)), func_frame(function), false, e.unreached, out, e.reached_end);
}

inline bool same(const Value& a, const Value& b) {
    return ((cell_low(a) ^ cell_low(b)) | (cell_high(a) ^ cell_high(b))) == 0;
}

// Every call of a stand-in tests all of these: the differences are gathered
// without a branch and tested once.
template <ShortcutId Id>
[[gnu::always_inline]] inline bool holds(const Shortcut& s, const Value& function) {
    constexpr TableSizes size = table_sizes[Id];
    static_assert(size.blocks <= MAX_STAMPED && size.words <= MAX_WATCHED);
    if (!same(function, s.function)) return false;
    const Watches& w = s.watches;
    uint32_t restamped = 0;
#pragma GCC unroll 16
    for (uint32_t i = 0; i < size.blocks; i++) restamped |= w.blocks[i]->stamp ^ w.stamps[i];
    CellBits changed = {restamped, 0};
#pragma GCC unroll 32
    for (uint32_t i = 0; i < size.words; i++) changed |= bits_of(*w.cells[i]) ^ w.values[i];
    return (changed[0] | changed[1]) == 0;
}

// The test of the stand-in `id`, one of the four.
bool holds_for(ShortcutId id, const Shortcut& s, const Value& function) {
    switch (id) {
    case APPEND:
        return holds<APPEND>(s, function);
    case JOIN:
        return holds<JOIN>(s, function);
    case REPLACE:
        return holds<REPLACE>(s, function);
    default:
        return holds<INPUT>(s, function);
    }
}

// The words and blocks of another function's tree that `into` has not yet.
void add_tree(Shortcut& into, const Shortcut& part) {
    const Watches& w = part.watches;
    for (uint32_t i = 0; i < w.block_count; i++) watch_block(into.watches, w.blocks[i], w.stamps[i]);
    for (uint32_t i = 0; i < w.word_count; i++) watch_word(into.watches, w.cells[i], w.values[i]);
}

// An action's argument cells as its plain call makes them, its entries past
// the first none and the end after the last, made once: a call copies them
// whole. The action is watched through the bodies that use it.
constexpr uint32_t ACTION_CELLS = 8;
struct ActionCells {
    Value cells[ACTION_CELLS];
    int action;
} insert_cells, copy_cells;

bool make_action_cells(const Value& action, ActionCells& out) {
    const uint32_t n = frame_words(func_frame(action))->tail;
    if (n >= ACTION_CELLS) return false;
    for (Value& c : out.cells) set_none(c);
    set_end(out.cells[n]);
    out.action = static_cast<int>(action_number(action));
    return true;
}

// An action's dispatch on its first arguments, as its plain call makes it
// but uncounted; the cells stay reserved until the caller restores the
// argument stack.
[[gnu::always_inline]] inline Value dispatch(const ActionCells& a, const Value& first, const Value* second) {
    Value* args = reserve_arg_cells(ACTION_CELLS);
    std::memcpy(static_cast<void*>(args), a.cells, sizeof a.cells);
    args[0] = first;
    if (second) args[1] = *second;
    return *datatype_action_table[first.type](args, a.action);
}

Value formed(const Value& value) {
    Value* cells = reserve_arg_cells(4);
    cells[0] = *natives.form;
    set_none(cells[1]);
    cells[2] = value;
    set_end(cells[3]);
    Cursor none{};
    return *native_form(cells + 2, none);
}

// The series that `append` takes here: those whose insert runs no code and
// raises no error whatever the value.
bool plain_series(uint8_t t) {
    return t == T_BLOCK || t == T_PAREN || t == T_HASH || (is_string_type(t) && t != T_BINARY);
}

// A frame's values as a call leaves them, unless the frame is running (a
// call would then have been recursive and put them back).
void leave_values(Frame* frame, const Value& a, const Value& b) {
    if (frame->flags & FRAME_BUSY) return;
    Value* v = block_data(series_at(frame->values));
    v[0] = a;
    v[1] = b;
    set_none(v[2]);
}

// `head insert tail series :value`; `tail` and `head` of the plain series
// only move the index. The insert of any of them but a hash! is the one its
// type's dispatch reaches, called straight. The insert's cells stay reserved
// until the caller restores the argument stack.
[[gnu::always_inline]] inline void append_value(const Value& series, const Value& value) {
    Series* s = series_of(series);
    // The commonest, one value that is no block put into a block with room,
    // is put as the insert puts it, without its call.
    if ((series.type == T_BLOCK || series.type == T_PAREN) && !is_block_type(value.type) &&
        s->width == sizeof(Value) && (uint64_t{s->tail} + 2) * sizeof(Value) < s->rest) {
        const uint32_t tail = s->tail;
        Value* cell = block_at(s, tail);
        cell[0] = value;
        set_end(cell[1]);
        s->tail = tail + 1;
        stamp_cells(s, tail);
        Value head = series;
        set_index(head, 0);
        *result_value = head;
        return;
    }
    Value at_tail = series;
    set_index(at_tail, s->tail);
    if (series.type == T_HASH) {
        *result_value = dispatch(insert_cells, at_tail, &value);
    } else {
        Value* args = reserve_arg_cells(ACTION_CELLS);
        std::memcpy(static_cast<void*>(args), insert_cells.cells, sizeof insert_cells.cells);
        args[0] = at_tail;
        args[1] = value;
        *result_value = *series_insert(args, A_INSERT);
    }
    set_index(*result_value, 0);
}

// The port whose line input's stand-in picks, found for the call at hand.
const Value* line_input;

// The case of join's call with these arguments that its stand-in takes, or -1.
inline int join_case(const Value& value, const Value& rest) {
    if (rest.type == T_BLOCK || rest.type == T_ERROR) return -1;  // a block's reduction runs code
    if (plain_series(value.type)) return 0;
    return type_matches(value.type, T_SERIES) ? -1 : 1;
}

// The case of a call that a stand-in takes, or -1.
int case_of(ShortcutId id, const Value* args) {
    if (id == APPEND) return plain_series(args[0].type) && !is_truthy(args[2]) ? 0 : -1;
    if (id == REPLACE) return replace_case(args);
    if (id == INPUT) {
        line_input = !is_truthy(args[0]) && console_hooks.line_input ? console_hooks.line_input() : nullptr;
        return line_input ? 0 : -1;
    }
    return join_case(args[0], args[1]);
}

// Bytes copied between two series' data: a join's texts are most often a few bytes.
inline void copy_bytes(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n < 256)
        copy_short(to, from, n);
    else
        std::memcpy(to, from, n);
}

// `copy value` with a text that goes in as it stands (see plain_text)
// inserted at its tail, made as one new series holding both; false, with
// nothing done, for any other value or rest.
bool joined_text(Value* args) {
    const Value& value = args[0];
    TextScratch scratch;
    const uint8_t* units;
    uint32_t n;
    if (!is_string_type(value.type) || !plain_text(args[1], 0, units, n, scratch)) return false;
    const uint32_t at = std::min(index_of(value), series_of(value)->tail);
    const uint32_t kept = series_of(value)->tail - at;
    if (uint64_t{kept} + n >= INT32_MAX) return false;
    Series* out = make_series(kept + n + 1, 1);  // a collection it runs moves no data that `units` points into
    copy_bytes(out->data, bytes_at(series_of(value), at), kept);
    copy_bytes(out->data + kept, units, n);
    out->tail = kept + n;
    out->data[out->tail] = 0;
    Value joined;
    set_series(joined, value.type, series_id(out));
    store_changed(args[0], joined);
    *result_value = joined;
    return true;
}

// join's body by the natives it calls: the value copied or formed, then
// the rest appended to it.
[[gnu::noinline]] void join_by_natives(int kase, Value* args) {
    const uint32_t depth = arg_depth();
    store_changed(args[0], kase == 0 ? dispatch(copy_cells, args[0], nullptr) : formed(args[0]));
    leave_values(repend.frame, args[0], args[1]);
    leave_values(shortcuts[APPEND].frame, args[0], args[1]);
    append_value(args[0], args[1]);
    restore_arg_depth(depth);
}

// join's stand-in. Its commonest call, a text joined with a text or a
// scalar, makes the new text at once.
[[gnu::always_inline]] inline void join_stand_in(int kase, Value* args) {
    if (kase == 0 && joined_text(args)) {
        leave_values(repend.frame, args[0], args[1]);
        leave_values(shortcuts[APPEND].frame, args[0], args[1]);
    } else {
        join_by_natives(kase, args);
    }
}

// The stand-ins but append's, which is the commonest and is taken inline.
[[gnu::noinline]] void other_stand_in(ShortcutId id, int kase, Value* args) {
    if (id == REPLACE) {
        replace_stand_in(args);
    } else if (id == INPUT) {
        const Value port = *line_input;
        *result_value = *console_hooks.pick_line(port);
    } else {
        join_stand_in(kase, args);
    }
}

[[gnu::always_inline]] inline void stand_in(ShortcutId id, int kase, Value* args) {
    const uint32_t depth = arg_depth();
    if (id == APPEND)
        append_value(args[0], args[1]);
    else
        other_stand_in(id, kase, args);
    restore_arg_depth(depth);
}

// The types of the single values that join's simple calls take.
constexpr uint64_t JOIN_TAKES =
    (SELF_VALUES | PLAIN_WORD_VALUES) & (type_bit(T_MAX) - 1) & ~(type_bit(T_UNSET) | type_bit(T_ERROR));
inline bool join_takes(uint8_t t) { return t != T_UNSET && t != T_ERROR; }

// Whether the first `leading` arguments of a frame each take all of `types`.
bool typed_leading(const Frame* frame, uint32_t leading, uint64_t types) {
    const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(frame->types)->data);
    for (uint32_t i = 0; i < leading; i++)
        if ((accepted_types(typesets[i]) & types) != types) return false;
    return true;
}

// A frame whose calls all reach run_function, which gives them to the stand-in.
void give_shortcut(Frame* f, ShortcutId id) {
    f->flags = (call_shape(series_at(f->words)) & ~CALL_PLAIN) | id << SHORTCUT_SHIFT;
}

}  // namespace

void note_base_shortcuts() {
    GcHold hold;
    natives = {global_named("insert"), global_named("tail"), global_named("head"), global_named("copy"),
               global_named("form"), global_named("pick")};
    if (!is_action(natives.insert, A_INSERT) || !is_action(natives.tail, A_TAIL) ||
        !is_action(natives.head, A_HEAD) || !is_action(natives.copy, A_COPY) || !is_native(natives.form, native_form) ||
        !make_action_cells(*natives.insert, insert_cells) || !make_action_cells(*natives.copy, copy_cells))
        return;
    Shortcut& append = shortcuts[APPEND];
    if (!watch_function(expected[APPEND], append.function, append)) return;
    append.frame = frame_at(func_frame(append.function));

    // join's body calls repend, whose body calls append.
    Shortcut& join = shortcuts[JOIN];
    Shortcut repend_tree{};
    const Expected repend_expected{"repend", "[series value /only]",
                                   "[either only [append/only series reduce :value] [append series reduce :value]]",
                                   2};
    if (!is_native(global_named("reduce"), native_reduce)) return;
    if (!watch_function(repend_expected, repend.function, repend_tree)) return;
    repend.frame = frame_at(func_frame(repend.function));
    if (!watch_function(expected[JOIN], join.function, join)) return;
    join.frame = frame_at(func_frame(join.function));
    add_tree(join, repend_tree);
    add_tree(join, append);
    // join's simple calls take any single value but unset and an error,
    // which its arguments take only after the full test.
    join.leading_typed = typed_leading(join.frame, 2, JOIN_TAKES);
    // input's common branch picks the next line of system/ports/input.
    Shortcut& input = shortcuts[INPUT];
    if (is_action(natives.pick, A_PICK) && watch_function(expected[INPUT], input.function, input)) {
        input.frame = frame_at(func_frame(input.function));
        input.leading_typed = true;  // it has none
    }
    for (ShortcutId id : {APPEND, JOIN, INPUT})
        if (shortcuts[id].frame && seal(shortcuts[id].watches, id))
            give_shortcut(shortcuts[id].frame, id);
    noted = true;

    // replace's body calls replace-every by a word of its `use` context, and
    // reaches `all` through system/words.
    Shortcut& replace = shortcuts[REPLACE];
    const Value* function = global_named("replace");
    if (!function || function->type != T_FUNCTION || !is_native(global_named("all"), native_all)) return;
    const Value* helper = named_in_body(series_at(func_body(*function)), "replace-found");
    if (!helper || !word_is_bound(*helper) || !is_native(bound_slot(*helper), native_replace_every)) return;
    replace.context = word_frame(*helper);
    const Value* words = system_words_cell();
    if (!words || !watch_function(expected[REPLACE], replace.function, replace)) return;
    watch_word(replace.watches, global_named("all"), bits_of(*global_named("all")));
    watch_word(replace.watches, words, bits_of(*words));
    if (!seal(replace.watches, REPLACE)) return;
    replace.frame = frame_at(func_frame(replace.function));
    replace.leading_typed = typed_leading(replace.frame, 3, type_bit(T_STRING));  // its stand-in takes texts only
    replace_all = entry_canonical(*block_at(series_at(replace.frame->words), REPLACE_ALL_SLOT));
    give_shortcut(replace.frame, REPLACE);
}

bool take_shortcut(const Value& function, const Frame* node, ShortcutMeasure& m) {
    const auto id = static_cast<ShortcutId>((node->flags & SHORTCUT_MASK) >> SHORTCUT_SHIFT);
    Shortcut& s = shortcuts[id];
    if (eval.trace_flag || !noted || !holds_for(id, s, function)) return false;
    // The set-words of join's and replace's bodies raise an error for a protected word.
    if ((id == JOIN || id == REPLACE) && (series_at(node->words)->flags & SERIES_PROTECTS)) return false;
    Value* args = block_data(series_at(node->values));
    const int kase = case_of(id, args);
    if (kase < 0) return false;
    const Counts& c = s.counts[kase];
    if (!c.known) {
        m = ShortcutMeasure{id, static_cast<uint32_t>(kase), values_evaluated(), eval.functions_called, eval.blocks_run};
        return false;
    }
    stand_in(id, kase, args);
    eval.values_evaluated += c.values;
    eval.functions_called += c.calls;
    eval.blocks_run += c.blocks;
    eval.eval_position = c.position;
    return true;
}

Value* append_call(const Value& function, Cursor& cursor, const Value* call_word, Frame* node) {
    const Cursor position = eval.eval_position;
    const uint32_t depth = arg_depth();
    Value* held = hold_call(function, call_word, 2);
    Value* args = block_data(series_at(node->values));
    set_none(args[0]);
    set_none(args[1]);
    set_none(args[2]);
    eval.functions_called++;
    bool taken = false;
    {
        const BusyFrame busy(node);
        // The frame outlives the call (its function is held), and its typesets never change.
        const auto* typesets = reinterpret_cast<const uint64_t*>(series_at(node->types)->data);
#pragma GCC unroll 2
        for (uint32_t i = 0; i < 2; i++) {
            argument_into<call_argument_step>(cursor, args[i]);
            if (!typeset_has(typesets[i], args[i].type) &&
                !check_arg(held[0], *block_at(series_at(node->words), i), args[i], held[1], position))
                return end_call(depth);
        }
        const Shortcut& s = shortcuts[APPEND];
        const Counts& c = s.counts[0];
        // Counts are known only once a call passed take_shortcut, after the stand-ins were noted.
        if (!eval.trace_flag && c.known && plain_series(args[0].type) && holds<APPEND>(s, held[0])) {
            append_value(args[0], args[1]);
            eval.values_evaluated += c.values;
            eval.functions_called += c.calls;
            eval.blocks_run += c.blocks;
            eval.eval_position = c.position;
            taken = true;
        } else {
            run_gathered_body(held, node);
        }
    }
    if (!taken && result_value->type == T_ERROR) function_exit(held[0], *result_value, &position);
    return end_call(depth);
}

namespace {

// The leading arguments of a call at the cursor, when there are none, or two
// or three each a single value. Most calls whose arguments are not all such
// tell it by the last, which is looked at first; a cell is read only once the
// ones before it are not the end, so the one after the last is at most the
// end marker.
template <uint32_t Leading>
[[gnu::always_inline]] inline bool single_arguments(const Cursor& cursor, const Value** found) {
    static_assert(Leading == 0 || Leading == 2 || Leading == 3);
    if constexpr (Leading == 0) {
        return true;
    } else {
        const Value* cells = cursor.cell();
        if (cells[0].type == T_END || (Leading == 3 && cells[1].type == T_END)) return false;
        for (uint32_t i = Leading; i-- > 0;) {
            const Value& cell = cells[i];
            const Value* v = &cell;
            if (!is_self_value(cell.type)) {
                if (cell.type != T_WORD || !word_is_bound(cell)) return false;
                v = bound_slot(cell);
                if (!is_plain_word_value(v->type)) return false;
            }
            const Value& next = cells[i + 1];
            if (next.type == T_WORD && is_op_word_symbol(word_symbol(next))) return false;
            found[i] = v;
        }
        return true;
    }
}

// The entries of join's, replace's and input's frames, whose words are
// found as their stand-ins expect them.
constexpr uint32_t JOIN_ENTRIES = 2;
constexpr uint32_t REPLACE_ENTRIES = 9;
constexpr uint32_t INPUT_ENTRIES = 5;

// Such a call of join, of replace with /all alone, or of input without
// refinements, when its leading arguments are single values (their number
// known by the frame's words, which the stand-in found as it expects).
template <ShortcutId Id>
[[gnu::always_inline]] inline Value* simple_call(const Value& function, Cursor& cursor, const Value* call_word,
                                                 const Cursor* refinements, Frame* node) {
    constexpr uint32_t leading = Id == REPLACE ? 3 : Id == JOIN ? 2 : 0;
    constexpr uint32_t n = Id == REPLACE ? REPLACE_ENTRIES : Id == JOIN ? JOIN_ENTRIES : INPUT_ENTRIES;
    const Value* found[3];
    if (!single_arguments<leading>(cursor, found)) return run_shortcut_function(function, cursor, call_word, refinements);
    const Shortcut& s = shortcuts[Id];
    bool refined = !refinements;
    if constexpr (Id == REPLACE) {
        refined = refinements && refinements->index + 1 == refinements->series->tail &&
                  refinements->cell()->type == T_WORD &&
                  canonical_symbol(word_symbol(*refinements->cell())) == replace_all;
    }
    // Their types pass the arguments' tests: all that join takes (see
    // JOIN_TAKES), and replace's texts, which its case asks for. An argument read
    // from the function's own frame would read none there, which the call
    // clears before it gathers (the plain route takes it).
    Value* values = block_data(series_at(node->values));
    bool typed = s.leading_typed;
    if constexpr (Id == JOIN) typed &= join_takes(found[0]->type) & join_takes(found[1]->type);
    for (uint32_t i = 0; i < leading; i++)
        typed &= reinterpret_cast<uintptr_t>(found[i]) - reinterpret_cast<uintptr_t>(values) >= n * sizeof(Value);
    // The step checks that the argument steps may reach run no code (they may only raise).
    if (eval.trace_flag || !noted || !refined ||
        (eval.stack_check_countdown <= leading && (mem.gc_pending || eval.poll_countdown <= 1)) || !typed ||
        !holds<Id>(s, function) || (Id != INPUT && (series_at(node->words)->flags & SERIES_PROTECTS)))
        return run_shortcut_function(function, cursor, call_word, refinements);
    int kase;
    if constexpr (Id == JOIN) {
        kase = join_case(*found[0], *found[1]);
    } else if constexpr (Id == INPUT) {
        line_input = console_hooks.line_input ? console_hooks.line_input() : nullptr;
        kase = line_input ? 0 : -1;
    } else {
        kase = replace_case_of(*found[0], *found[1], *found[2]);
    }
    if (kase < 0 || !s.counts[kase].known) return run_shortcut_function(function, cursor, call_word, refinements);

    // The steps and the frame's values as the call's route leaves them.
    eval.functions_called++;
    if (eval.stack_check_countdown > leading) {
        for (uint32_t i = 0; i < leading; i++) values[i] = *found[i];
#pragma GCC unroll 8
        for (uint32_t i = leading; i < n; i++) set_none(values[i]);
        eval.stack_check_countdown -= leading;
        eval.eval_position = Cursor{cursor.series, cursor.index + leading - 1};
        cursor.index += leading;
    } else {
        for (uint32_t i = 0; i < n; i++) set_none(values[i]);
        for (uint32_t i = 0; i < leading; i++) {
            count_step();
            eval.eval_position = cursor;
            cursor.index++;
            values[i] = *found[i];
        }
    }
    if constexpr (Id == REPLACE) set_logic(values[REPLACE_ALL_SLOT], true);
    {
        const BusyFrame busy(node);
        // Each is taken in this frame, with no call between that picks the
        // stand-in again; a joined text reserves no argument cells.
        if constexpr (Id == JOIN) {
            join_stand_in(kase, values);
        } else {
            const uint32_t depth = arg_depth();
            if constexpr (Id == REPLACE) {
                replace_stand_in(values);
            } else {
                const Value port = *line_input;
                *result_value = *console_hooks.pick_line(port);
            }
            restore_arg_depth(depth);
        }
    }
    const Counts& c = s.counts[kase];
    eval.values_evaluated += c.values;
    eval.functions_called += c.calls;
    eval.blocks_run += c.blocks;
    eval.eval_position = c.position;
    if (eval.trace_depth) eval.trace_depth--;
    return result_value;
}

}  // namespace

Value* simple_stand_in(const Value& function, Cursor& cursor, const Value* call_word, const Cursor* refinements,
                       Frame* node) {
    const uint32_t id = (node->flags & SHORTCUT_MASK) >> SHORTCUT_SHIFT;
    if (id == JOIN) return simple_call<JOIN>(function, cursor, call_word, refinements, node);
    if (id == INPUT) return simple_call<INPUT>(function, cursor, call_word, refinements, node);
    return simple_call<REPLACE>(function, cursor, call_word, refinements, node);
}

void keep_shortcut_counts(const ShortcutMeasure& m) {
    // A body that ends by its return ends as it would without it.
    if (!m.shortcut || (result_value->type == T_ERROR && error_code(*result_value) != 1)) return;
    Counts& c = shortcuts[m.shortcut].counts[m.kase];
    c = Counts{true, values_evaluated() - m.values, eval.functions_called - m.calls, eval.blocks_run - m.blocks,
               eval.eval_position};
}
