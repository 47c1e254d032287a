// Mold and form: the dispatch by datatype, the mold stack and indentation,
// words, blocks, paths, hash! and list!, objects, functions and the
// construction syntax.
#include "runtime/mold.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

// Turns any runtime value into text appended to a byte series: mold_value writes the source-like
// form, form_value the plain one. Both copy the value, check its type, open a MoldScope and pick a
// writer from a constexpr table indexed by datatype; the writers of blocks, lists and objects call
// back into the two for their contents. What nested calls share is global: the indent level, the
// nesting depth, and the mold stack with its set of keys, through which a value that contains
// itself is cut short as "...". The outermost call resets that state on entry and exit, so a
// writer has to pair each push and each raised indent only on its normal path.
uint32_t mold_indent;
int32_t binary_base = 16;

namespace {

constexpr uint32_t NEW_OUTPUT_BYTES = 64;
constexpr uint32_t INDENT_SPACES = 4;
// Stands in the prev half of a link whose node was taken out of its list; walk_list raises an
// error when it meets one.
constexpr uint32_t REMOVED_NODE = 0xFFFFFFFF;

const MoldOptions default_options{};

// form_value clears this option in its own copy, so everything nested in a form sees false here.
bool constructing(const MoldOptions& o) { return o.construct == '#'; }
bool flat(const MoldOptions& o) { return o.flat == '-'; }

// ---- the mold stack and the outermost call ------------------------------------

uint32_t mold_depth;                    // nested mold_value and form_value calls
// Kept in step with mold_stack by mold_push and mold_pop, so that the cycle check is one lookup
// instead of a scan of the stack.
std::unordered_set<uint64_t> molding;   // the keys of the values on the mold stack

// Frame ids and series ids are separate number ranges, so bit 32 keeps them apart: frame 7 gives
// 0x100000007, series 7 gives 7. The index is left out, so a block met again at another position
// still counts as the same one.
uint64_t mold_key(const Value& v) {
    if (v.type == T_OBJECT || v.type == T_PORT) return uint64_t{1} << 32 | frame_of(v);
    return series_id_of(v);
}

// The stack and the set have to be emptied together, or a leftover key would make a later value
// look as if it contained itself.
void reset_mold_state() {
    mold_stack->tail = 0;
    set_end(*block_at(mold_stack, 0));
    molding.clear();
    mold_indent = 0;
}

Series* new_output(Series* out) {
    if (out) return out;
    Series* s = make_series(NEW_OUTPUT_BYTES, 1);
    term_series(s);
    return s;
}

// The outermost mold or form starts with an empty mold stack at level 0 and
// leaves them so, also when an error unwinds through it; it keeps the value
// and the output from the collector meanwhile.
struct MoldScope {
    // Taken before anything is pushed, so that the destructor can drop whatever keep() saved, be
    // it two entries or none.
    uint32_t protect = protect_depth();
    MoldScope() {
        if (mold_depth++ == 0) reset_mold_state();
    }
    // The value is kept before the output is made: making it may collect.
    Series* keep(const Value& v, Series* out) const {
        // A nested call pushes nothing on the protect stack: the outermost one already keeps the
        // whole value and the output that is being handed down.
        if (mold_depth != 1) return new_output(out);
        save_value(v);
        out = new_output(out);
        save_series(out);
        return out;
    }
    ~MoldScope() {
        restore_protect_depth(protect);
        // The depth falls on every exit, an error included. An error skips the mold_pop calls of
        // the writers it passes, and this reset at depth 0 removes what they left.
        if (--mold_depth == 0) reset_mold_state();
    }
    MoldScope(const MoldScope&) = delete;
    MoldScope& operator=(const MoldScope&) = delete;
};

// The type is used as an index into tables of T_MAX entries, so this has to run before each
// lookup; a larger number would read past their end.
void check_datatype(uint8_t type) {
    if (type >= T_MAX) fatal_error(FATAL_CORRUPT_DATATYPE, type);
}

void append_name(Series* out, uint8_t type) { mold_append_cstr(out, datatype_name_table[type]); }

void append_index(Series* out, uint32_t index) {
    char buf[16];
    // Positions are counted from 0 inside and from 1 in the text, so index 2 is written as 3. The
    // sum is made in 64 bits so that the largest index does not wrap to 0; its ten digits fit the
    // buffer.
    const char* end = std::to_chars(buf, buf + sizeof buf, uint64_t{index} + 1).ptr;
    mold_append(out, buf, static_cast<uint32_t>(end - buf));
}

// ---- simple values -----------------------------------------------------------------

void mold_none(const Value&, Series* out, const MoldOptions& o) {
    mold_append_cstr(out, constructing(o) ? "#[none]" : "none");
}

void mold_unset(const Value&, Series* out, const MoldOptions& o) {
    mold_append_cstr(out, constructing(o) ? "#[unset!]" : "unset");
}

void mold_logic(const Value& v, Series* out, const MoldOptions& o) {
    if (constructing(o)) {
        mold_append_cstr(out, as_logic(v) ? "#[true]" : "#[false]");
    } else {
        mold_append_cstr(out, as_logic(v) ? "true" : "false");
    }
}

void mold_nothing(const Value&, Series*, const MoldOptions&) {}

void mold_datatype(const Value& v, Series* out, const MoldOptions& o) {
    // This is the datatype the value names, not the type of its own cell, which mold_value has
    // checked already; it too indexes the name table.
    check_datatype(datatype_of(v));
    if (constructing(o)) mold_append_cstr(out, "#[datatype! ");
    append_name(out, datatype_of(v));
    mold_append_cstr(out, "!");
    if (constructing(o)) mold_append_cstr(out, "]");
}

void form_datatype(const Value& v, Series* out, const MoldOptions&) {
    check_datatype(datatype_of(v));
    append_name(out, datatype_of(v));
}

// ---- words and symbols ----------------------------------------------------------------

void append_symbol(Series* out, uint32_t symbol) {
    const Series* name = symbol_name(symbol);
    mold_append(out, reinterpret_cast<const char*>(name->data), name->tail);
}

void mold_word(const Value& v, Series* out, const MoldOptions&) {
    if (v.type == T_GET_WORD) mold_append_cstr(out, ":");
    if (v.type == T_LIT_WORD) mold_append_cstr(out, "'");
    if (v.type == T_REFINEMENT) mold_append_cstr(out, "/");
    append_symbol(out, word_symbol(v));
    if (v.type == T_SET_WORD) mold_append_cstr(out, ":");
}

// Unlike mold_word it leaves out the colon, quote or slash, so all five word types form alike.
void form_word(const Value& v, Series* out, const MoldOptions&) { append_symbol(out, word_symbol(v)); }

void mold_symbol(const Value& v, Series* out, const MoldOptions&) {
    const Series* name = series_at(symbol_name_id(v));
    mold_append(out, reinterpret_cast<const char*>(name->data), name->tail);
}

// ---- blocks ------------------------------------------------------------------------

void mold_block(const Value& v, Series* out, const MoldOptions& o) {
    mold_block_contents(v, out, v.type == T_PAREN ? BRACKETS_PAREN : BRACKETS_BLOCK, &o);
}

void mold_path(const Value& v, Series* out, const MoldOptions& o) {
    if (v.type == T_LIT_PATH) mold_append_cstr(out, "'");
    mold_block_contents(v, out, BRACKETS_PATH, &o);
    if (v.type == T_SET_PATH) mold_append_cstr(out, ":");
}

void mold_hash(const Value& v, Series* out, const MoldOptions& o) {
    // Only the plain mold comes here: under the construction syntax needs_construction sends every
    // hash! to mold_construction first.
    mold_append_cstr(out, "make hash! ");
    mold_block_contents(v, out, BRACKETS_BLOCK, &o);
}

// The values formed and joined by one space, none after a text that ends a line.
void form_block(const Value& v, Series* out, const MoldOptions& o) {
    if (mold_cycle_check(v)) {
        mold_append_cstr(out, "...");
        return;
    }
    mold_push(v);
    const Series* s = series_of(v);
    bool first = true;
    for (uint32_t i = index_of(v); i < s->tail; i++) {
        // The cell is copied before the nested call, so nothing here depends on the block's data
        // staying in place while its contents are formed.
        const Value cell = *block_at(s, i);
        check_datatype(cell.type);
        // The tail is tested first because earlier values may have written nothing, as an event
        // does, and there is then no last byte to read. A value that forms to nothing still gets
        // its space: [a [] b] forms with two spaces between a and b.
        if (!first && !(out->tail && *bytes_at(out, out->tail - 1) == '\n')) mold_append_cstr(out, " ");
        form_value(cell, out, &o);
        first = false;
    }
    mold_pop();
}

// ---- list! ------------------------------------------------------------------------

struct ListLink {
    // Numbers of nodes, not addresses. Node 0 holds no value: its next is the first node, and a
    // next of 0 ends the list. Values start at node 2, whose cell is the first of the value
    // series.
    uint32_t next, prev;
};

ListLink list_link(const Series* links, uint32_t node) {
    ListLink link;
    std::memcpy(&link, unit_at(links, node), sizeof link);
    return link;
}

// Visits the nodes of a list from `node` to its end, in list order, with
// their values; a removed node, or one outside the link series, is error 315.
template <class Visit>
void walk_list(const Value& list, uint32_t node, Visit visit) {
    if (list_links_id(list) == 0) return;
    const Series* links = series_at(list_links_id(list));
    for (uint32_t steps = 0; node != 0; steps++) {
        const Series* cells = series_of(list);
        // The order matters: the range tests come before list_link reads the node, and node < 2
        // before the subtraction that would wrap. The step count ends a walk whose links form a
        // ring, as a list cannot have more nodes than its link series has entries.
        if (node < 2 || node >= links->tail || node - 2 >= cells->tail || steps >= links->tail ||
            list_link(links, node).prev == REMOVED_NODE)
            raise_error_arg(ERR_PAST_END, list);
        visit(node, *block_at(cells, node - 2));
        node = list_link(links, node).next;
    }
}

uint32_t first_list_node(const Value& list) {
    return list_links_id(list) ? list_link(series_at(list_links_id(list)), 0).next : 0;
}

// The number of nodes before the list's own (all of them at the tail).
uint32_t list_index(const Value& list) {
    uint32_t before = 0;
    bool reached = false;
    walk_list(list, first_list_node(list), [&](uint32_t node, const Value&) {
        // With nodes 2, 3, 4 in that order, a list standing at 4 gives 2, and one at the tail,
        // node 0, is never reached and gives 3.
        if (node == list_node(list)) reached = true;
        if (!reached) before++;
    });
    // The list's own node was not met on the way from the first one, so it has no position to
    // report.
    if (!reached && list_node(list) != 0) raise_error_arg(ERR_PAST_END, list);
    return before;
}

// The start is passed in because a plain mold begins at the list's own node, while the
// construction syntax writes the list from its first node and gives the position after it.
void mold_list_values(const Value& list, uint32_t node, Series* out, const MoldOptions& o) {
    if (mold_cycle_check(list)) {
        mold_append_cstr(out, "[...]");
        return;
    }
    mold_push(list);
    mold_append_cstr(out, "[");
    bool first = true;
    walk_list(list, node, [&](uint32_t, const Value& cell) {
        check_datatype(cell.type);
        if (!first) mold_append_cstr(out, " ");
        mold_value(cell, out, &o);
        first = false;
    });
    mold_append_cstr(out, "]");
    mold_pop();
}

void mold_list(const Value& v, Series* out, const MoldOptions& o) {
    mold_append_cstr(out, "make list! ");
    mold_list_values(v, list_node(v), out, o);
}

void form_list(const Value& v, Series* out, const MoldOptions& o) {
    if (mold_cycle_check(v)) {
        mold_append_cstr(out, "...");
        return;
    }
    mold_push(v);
    bool first = true;
    walk_list(v, list_node(v), [&](uint32_t, const Value& cell) {
        check_datatype(cell.type);
        if (!first) mold_append_cstr(out, " ");
        form_value(cell, out, &o);
        first = false;
    });
    mold_pop();
}

// ---- functions -------------------------------------------------------------------

void mold_series_block(SeriesId id, Series* out, const MoldOptions& o) {
    // A function may lack a spec or a body, and id 0 then has to give an empty block instead of a
    // lookup of series 0.
    if (id == 0) {
        mold_append_cstr(out, "[]");
        return;
    }
    Value block;
    set_series(block, T_BLOCK, id);
    mold_block_contents(block, out, BRACKETS_BLOCK, &o);
}

void mold_function(const Value& v, Series* out, const MoldOptions& o) {
    mold_append_cstr(out, constructing(o) ? "#[function! " : "func ");
    // The two blocks follow each other without a space, as in func [x][x + 1]; their brackets are
    // enough to part them.
    mold_series_block(func_spec(v), out, o);
    mold_series_block(func_body(v), out, o);
    if (constructing(o)) mold_append_cstr(out, "]");
}

// ---- objects and ports ----------------------------------------------------------------

// Each field after `self`: its set-word, a space and the molded value; under
// make object! a word value gets a quote, so that making the object again
// does not evaluate it.
PortFieldShown port_field_shown;  // set by the port layer at start-up

// With `lines` each field starts on a new indented line; without it each ends in a newline, so a
// formed object with the one field a: 1 gives "a: 1" and a line end. The field values are molded
// in both cases, also inside a form.
void mold_fields(const Value& object, Series* out, const MoldOptions& o, bool lines, bool quote_words) {
    const FrameId f = frame_of(object);
    if (f == 0) return;
    // Entry 0 is `self`; writing it would only lead back to the object. The bound takes the
    // shorter of the two lists, so a word without a value is not read.
    for (uint32_t i = 1; i < frame_words(f)->tail && i < frame_values(f)->tail; i++) {
        if (lines) mold_newline_indent(out, flat(o));
        append_symbol(out, word_symbol(*block_at(frame_words(f), i)));
        mold_append_cstr(out, ": ");
        const Value field = *block_at(frame_values(f), i);
        check_datatype(field.type);
        if (quote_words && field.type == T_WORD) mold_append_cstr(out, "'");
        bool replaced = false;
        if (object.type == T_PORT && port_field_shown) {
            // The value the hook hands back lives only in a C++ local, which the collector does
            // not see, so collections are held off until it has been molded.
            GcHold hold;
            Value shown;
            replaced = port_field_shown(object, i, shown);
            if (replaced) mold_value(shown, out, &o);
        }
        if (!replaced) mold_value(field, out, &o);
        if (!lines) mold_append_cstr(out, "\n");
    }
}

void mold_object(const Value& v, Series* out, const MoldOptions& o) {
    const bool port = v.type == T_PORT;
    if (constructing(o)) {
        mold_append_cstr(out, port ? "#[port! [" : "#[object! [");
    } else {
        mold_append_cstr(out, port ? "make port! [" : "make object! [");
    }
    // The opening text is already written at this point, so a cycle gives "make object! [...]", or
    // "#[object! [...]]" under the construction syntax, with the brackets balanced.
    if (mold_cycle_check(v)) {
        mold_append_cstr(out, constructing(o) ? "...]]" : "...]");
        return;
    }
    mold_push(v);
    mold_indent++;
    // Words get their quote only under make, where the block is evaluated.
    mold_fields(v, out, o, true, !constructing(o));
    // Lowered before the last line break, so that the closing bracket lines up with the level on
    // which the object began.
    mold_indent--;
    mold_newline_indent(out, flat(o));
    mold_append_cstr(out, constructing(o) ? "]]" : "]");
    mold_pop();
}

void form_object(const Value& v, Series* out, const MoldOptions& o) {
    if (mold_cycle_check(v)) {
        mold_append_cstr(out, "...]");
        return;
    }
    mold_push(v);
    mold_fields(v, out, o, false, false);
    mold_pop();
}

// ---- the construction syntax of series ----------------------------------------------

// Under mold/all a string or block not at its head, and every hash! and list!,
// is written as #[type! <the whole series> index]; the reader puts the index back.
bool needs_construction(const Value& v) {
    if (v.type == T_HASH || v.type == T_LIST) return true;
    return (is_string_type(v.type) || is_block_type(v.type)) && index_of(v) != 0;
}

// Declared ahead of its body because it needs mold_table, which is built from the writers above.
void mold_construction(const Value& v, Series* out, const MoldOptions& o);

// ---- the tables ---------------------------------------------------------------------

using MoldTable = std::array<MoldFunc, T_MAX>;

constexpr MoldTable make_mold_table() {
    // Empty braces set every entry to null, and mold_value and form_value test for that, so a type
    // left out here still gets its name written.
    MoldTable t{};
    t[T_UNSET] = mold_unset;
    t[T_NONE] = mold_none;
    t[T_LOGIC] = mold_logic;
    t[T_INTEGER] = mold_integer;
    t[T_DECIMAL] = mold_decimal;
    t[T_MONEY] = mold_money;
    t[T_TIME] = mold_time;
    t[T_DATE] = mold_date;
    t[T_CHAR] = mold_char;
    t[T_PAIR] = mold_pair;
    t[T_TUPLE] = mold_tuple;
    t[T_EVENT] = mold_nothing;
    t[T_DATATYPE] = mold_datatype;
    t[T_STRING] = mold_string;
    t[T_ISSUE] = mold_issue;
    t[T_BINARY] = form_binary;
    t[T_FILE] = mold_file;
    t[T_EMAIL] = mold_url;
    t[T_URL] = mold_url;
    t[T_TAG] = mold_tag;
    t[T_BITSET] = mold_bitset;
    t[T_IMAGE] = mold_image;
    t[T_BLOCK] = mold_block;
    t[T_PAREN] = mold_block;
    t[T_PATH] = mold_path;
    t[T_SET_PATH] = mold_path;
    t[T_LIT_PATH] = mold_path;
    t[T_HASH] = mold_hash;
    t[T_LIST] = mold_list;
    t[T_FUNCTION] = mold_function;
    t[T_SYMBOL] = mold_symbol;
    for (uint8_t type : {T_WORD, T_SET_WORD, T_GET_WORD, T_LIT_WORD, T_REFINEMENT}) t[type] = mold_word;
    t[T_OBJECT] = mold_object;
    t[T_PORT] = mold_object;
    t[T_STRUCT] = mold_struct;
    return t;
}

constexpr MoldTable make_form_table() {
    // Starts from the mold writers and replaces only those that differ, so a type added to the
    // mold table alone forms as it molds.
    MoldTable t = make_mold_table();
    // Null is a choice here, not a gap: it makes form_value write ?name? for these two types
    // instead of using their mold writers.
    t[T_UNSET] = nullptr;
    t[T_FUNCTION] = nullptr;
    t[T_CHAR] = form_char;
    t[T_DATATYPE] = form_datatype;
    for (uint8_t type : {T_STRING, T_ISSUE, T_FILE, T_EMAIL, T_URL}) t[type] = form_text;
    for (uint8_t type : {T_BLOCK, T_PAREN, T_HASH}) t[type] = form_block;
    t[T_LIST] = form_list;
    for (uint8_t type : {T_WORD, T_SET_WORD, T_GET_WORD, T_LIT_WORD, T_REFINEMENT}) t[type] = form_word;
    t[T_OBJECT] = form_object;
    t[T_PORT] = form_object;
    return t;
}

// A datatype without an entry molds as its name and forms as ?name?.
constexpr MoldTable mold_table = make_mold_table();
constexpr MoldTable form_table = make_form_table();

void mold_construction(const Value& v, Series* out, const MoldOptions& o) {
    // A list has no stored index, so its position is counted by walking it; list_index raises the
    // past-end error itself, which is why the next line leaves lists out.
    const uint32_t index = v.type == T_LIST ? list_index(v) : index_of(v);
    if (v.type != T_LIST && index > series_of(v)->tail) raise_error_arg(ERR_PAST_END, v);
    mold_append_cstr(out, "#[");
    append_name(out, v.type);
    mold_append_cstr(out, "!");
    if (is_string_type(v.type)) {
        Value head = v;
        // The whole series is written from its head and the position follows it: "abc" standing at
        // index 1 gives #[string! "abc" 2], and a block [1 2 3] at the same index gives #[block![1
        // 2 3]2].
        set_index(head, 0);
        mold_append_cstr(out, " ");
        mold_table[v.type](head, out, o);
        mold_append_cstr(out, " ");
    } else if (v.type == T_LIST) {
        mold_list_values(v, first_list_node(v), out, o);
    } else {
        Value head = v;
        set_index(head, 0);
        // Square brackets are used for a paren as well, since the type name in front already tells
        // them apart.
        mold_block_contents(head, out, BRACKETS_BLOCK, &o);
    }
    if (index != 0) append_index(out, index);
    mold_append_cstr(out, "]");
}

}  // namespace

// ---- the emitters ---------------------------------------------------------------------

void mold_append(Series* out, const char* text, uint32_t length) { append_series(out, text, length); }

void mold_append_cstr(Series* out, const char* text) {
    append_series(out, text, static_cast<uint32_t>(std::strlen(text)));
}

// Gives a place to write up to n bytes straight into the output, whose tail stays as it was until
// mold_commit. Nothing else may be appended to the same output between the two calls.
uint8_t* mold_reserve(Series* out, uint64_t n) {
    // Compared by subtraction in 64 bits, so a huge n cannot overflow the sum: with a tail of 10
    // the most that may be asked for is 2,147,483,637.
    if (n > INT32_MAX - uint64_t{out->tail}) raise_error(ERR_NO_MEMORY);
    extend_series(out, static_cast<uint32_t>(n));
    return bytes_at(out, out->tail);
}

// `end` is one past the last byte written and has to lie in the room mold_reserve gave; fewer
// bytes than reserved may be used.
void mold_commit(Series* out, uint8_t* end) {
    out->tail = static_cast<uint32_t>(end - out->data);
    term_series(out);
}

void mold_newline_indent(Series* out, bool flat) {
    // Flat output keeps the line break and drops only the spaces. At level 2 this is otherwise 8
    // spaces.
    const uint32_t spaces = flat ? 0 : mold_indent * INDENT_SPACES;
    uint8_t* p = mold_reserve(out, spaces + 1);
    *p++ = '\n';
    std::memset(p, ' ', spaces);
    mold_commit(out, p + spaces);
}

// ---- the mold stack ------------------------------------------------------------------

bool mold_cycle_check(const Value& v) { return molding.count(mold_key(v)) != 0; }

// Callers run mold_cycle_check first: the set holds a key once, so if the same value were pushed
// twice, the first pop would already forget it.
void mold_push(const Value& v) {
    append_value(mold_stack, v);
    molding.insert(mold_key(v));
}

void mold_pop() {
    // The key is computed from the top cell before the end marker overwrites it. The stack must
    // hold a matching push, as the tail is not tested for 0.
    molding.erase(mold_key(*block_at(mold_stack, mold_stack->tail - 1)));
    mold_stack->tail--;
    set_end(*block_at(mold_stack, mold_stack->tail));
}

// ---- entry points ------------------------------------------------------------------------

Series* mold_value(const Value& v, Series* out, const MoldOptions* options) {
    // Nesting recurses through here on the machine stack, and the cycle check does not stop values
    // that are merely nested very deep.
    check_stack();
    const Value value = v;  // v may live in a stack that grows below
    check_datatype(value.type);
    MoldScope scope;
    out = scope.keep(value, out);
    const MoldOptions& o = options ? *options : default_options;
    // Comes before the table lookup because a plain writer would lose the position of a series
    // that is not at its head. For a string or block at its head the usual writer is still used.
    if (constructing(o) && needs_construction(value)) {
        mold_construction(value, out, o);
    } else if (const MoldFunc mold = mold_table[value.type]) {
        mold(value, out, o);
    } else {
        append_name(out, value.type);
    }
    return out;
}

Series* form_value(const Value& v, Series* out, const MoldOptions* options) {
    check_stack();
    const Value value = v;
    check_datatype(value.type);
    MoldScope scope;
    out = scope.keep(value, out);
    // A copy, since the caller's options must stay as they are while `construct` is cleared for
    // this value and all that is formed or molded inside it.
    MoldOptions o = options ? *options : default_options;
    o.construct = 0;
    if (const MoldFunc form = form_table[value.type]) {
        form(value, out, o);
    } else {
        mold_append_cstr(out, "?");
        append_name(out, value.type);
        mold_append_cstr(out, "?");
    }
    return out;
}

// The first character of `brackets` selects the style: a slash joins the values as a path, an
// empty string writes them bare, and otherwise the first two characters open and close the block.
// It opens its own MoldScope, as a direct call may be the outermost.
void mold_block_contents(const Value& block, Series* out, const char* brackets, const MoldOptions* options) {
    const MoldOptions& o = options ? *options : default_options;
    const Value v = block;
    MoldScope scope;  // mold/only comes here first
    out = scope.keep(v, out);
    // An index equal to the tail is allowed and gives an empty block; only one beyond it is an
    // error.
    if (index_of(v) > series_of(v)->tail) raise_error_arg(ERR_PAST_END, v);
    const bool path = brackets[0] == '/';
    const bool bracketed = brackets[0] && !path;
    if (mold_cycle_check(v)) {
        if (bracketed) mold_append(out, brackets, 1);
        mold_append_cstr(out, path ? "/..." : "...");
        if (bracketed) mold_append(out, brackets + 1, 1);
        return;
    }
    mold_push(v);
    if (bracketed) {
        mold_append(out, brackets, 1);
        // Raised only with brackets, so bare contents at the outermost level keep their line
        // breaks at the left margin.
        mold_indent++;
    }
    bool broke = false;
    for (uint32_t i = index_of(v); i < series_of(v)->tail; i++) {
        const Value cell = *block_at(series_of(v), i);
        check_datatype(cell.type);
        // A marked value starts a new line instead of following a space, and paths ignore the
        // mark. With the mark on 2, the outermost block [1 2] gives "[1", then "2" indented by
        // four spaces, then "]" on a line of its own.
        if (!path && (cell.marks & MARK_NEW_LINE)) {
            mold_newline_indent(out, flat(o));
            broke = true;
        } else if (i > index_of(v)) {
            mold_append_cstr(out, path ? "/" : " ");
        }
        mold_value(cell, out, &o);
    }
    if (bracketed) {
        mold_indent--;
        const Series* s = series_of(v);
        // The cell at the tail, after the last value, can carry the mark too, which puts the
        // closing bracket on a new line even if no value broke one.
        if (broke || (block_at(s, s->tail)->marks & MARK_NEW_LINE)) mold_newline_indent(out, flat(o));
        mold_append(out, brackets + 1, 1);
    }
    mold_pop();
}

Series* mold_limited(const Value& v, uint32_t limit, bool mold) {
    Series* s = mold ? mold_value(v) : form_value(v);
    // A limit of 0 means no limit. The whole text is made before it is cut, and the dots come on
    // top of the limit: 8 bytes of text with a limit of 5 leave 5 bytes and "...", 8 in all. The
    // cut counts bytes.
    if (limit && s->tail > limit) {
        s->tail = limit;
        mold_append_cstr(s, "...");
    }
    return s;
}

// Until a hook is set, or when it returns false for a field, mold_fields writes the port's field
// as it is stored.
void set_port_field_shown(PortFieldShown hook) { port_field_shown = hook; }
