// The boot step of the type system: the datatype words first in the global
// context, the type tests, the operator words, the makers of actions and
// operators, the action names and the base object.
#include <initializer_list>
#include <string>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/symbols.h"

uint32_t boot_word_symbols[BOOT_WORD_COUNT];
FrameId base_object;

namespace {

int action_counter;

constexpr int FIRST_PORT_COMMAND = 65;

struct PortCommand {
    int number;
    const char* name;
};
const PortCommand port_commands[] = {
    {65, "init"},  {66, "open"},     {67, "read"},  {68, "write"},         {69, "update"},    {70, "close"},
    {71, "query"}, {72, "truncate"}, {73, "awake"}, {74, "get-sub-port"}, {75, "get-modes"}, {76, "set-modes"},
};

const char* const operator_words[] = {"+",  "-", "*",  "/",  "//", "**", "and", "or", "xor", "=?",
                                      "=",  "==", "<>", "!=", "<",  ">",  "<=",  ">=", "!=="};

Value* global_value_at(uint32_t index) { return block_at(frame_values(global_context), index); }

void define_global(const char* name, const Value& value) {
    const uint32_t index = add_global_word(name, T_UNSET, 0);
    *global_value_at(index) = value;
}

Value word_value(uint8_t type, const char* name) {
    Value v;
    set_unbound_word(v, type, intern_symbol(name));
    return v;
}

Value block_value(Series* s) {
    Value v;
    set_series(v, T_BLOCK, series_id(s));
    return v;
}

Value type_block(std::initializer_list<const char*> type_words) {
    Series* types = make_block(nullptr, static_cast<uint32_t>(type_words.size()));
    for (const char* w : type_words) append_value(types, word_value(T_WORD, w));
    return block_value(types);
}

// [{Returns TRUE for integer values.} value [any-type!] 29]
Value type_test_spec(uint8_t n) {
    const std::string text = std::string("Returns TRUE for ") + datatype_name_table[n] + " values.";
    Series* spec = make_block(nullptr, 4);
    Value v;
    set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
    append_value(spec, v);
    append_value(spec, word_value(T_WORD, "value"));
    append_value(spec, type_block({"any-type!"}));
    set_integer(v, n);
    append_value(spec, v);
    return block_value(spec);
}

void define_maker(const char* name, NativeFunc fn, std::initializer_list<Value> spec_values) {
    Series* spec = make_block(nullptr, static_cast<uint32_t>(spec_values.size()));
    for (const Value& v : spec_values) append_value(spec, v);
    define_global(name, *make_native_value(block_value(spec), register_native(fn), T_NATIVE));
}

// Each action! names its number; the port commands follow the 64 actions.
void record_action_names() {
    const Series* words = frame_words(global_context);
    for (uint32_t i = 0; i < words->tail; ++i) {
        const Value& v = *global_value_at(i);
        if (v.type != T_ACTION || action_number(v) == 0 || action_number(v) >= ACTION_NAME_COUNT) continue;
        action_name_table[action_number(v)] = word_symbol(*block_at(words, i));
        if (action_number(v) == A_NEGATE) *negate_action = v;
    }
    for (const PortCommand& c : port_commands) action_name_table[c.number] = intern_symbol(c.name);
}

// A set-word divides the list and stands for no word.
void record_boot_words(const Value* boot_words) {
    if (!boot_words) return;
    const Series* s = series_of(*boot_words);
    for (uint32_t i = index_of(*boot_words), n = 0; i < s->tail && n < BOOT_WORD_COUNT; ++i, ++n) {
        const Value& w = *block_at(s, i);
        boot_word_symbols[n] = w.type == T_SET_WORD ? 0 : word_symbol(w);
    }
}

}  // namespace

Value* action_maker(Value* args, Cursor&) {
    // The numbers past the actions belong to the port commands.
    if (action_counter + 1 >= FIRST_PORT_COMMAND) fatal_error(FATAL_TOO_MANY_ACTIONS);
    return make_native_value(args[0], static_cast<uint32_t>(++action_counter), T_ACTION);
}

Value* infix_maker(Value* args, Cursor&) {
    const Series* name = series_of(args[0]);
    const uint32_t length = units_left(name, index_of(args[0]));
    if (length == 0) fatal_error(FATAL_INFIX_NAME);
    const uint32_t symbol = intern_symbol(reinterpret_cast<const char*>(bytes_at(name, index_of(args[0]))), length);
    Value* target = find_global_value(symbol);
    if (!target) fatal_error(FATAL_INFIX_NAME);
    Value op = *get_word_value(args[1]);
    op.type = T_OP;
    *target = op;
    return unset_value;
}

void init_datatypes(const Value* action_specs, const Value* boot_words) {
    static bool done = false;
    if (done) return;
    done = true;
    GcHold hold;
    action_counter = 0;
    intern_datatype_words();
    Series* types = make_block(nullptr, T_MAX);
    Value type;
    for (uint8_t n = 0; n < T_MAX; ++n) {
        set_datatype_value(type, n);
        define_global((std::string(datatype_name_table[n]) + "!").c_str(), type);
        append_value(types, type);
    }
    for (uint8_t n = 0; n < T_MAX; ++n) {
        if (n == T_SYMBOL) continue;
        const Value* test = make_native_value(type_test_spec(n), A_TYPE_TEST, T_ACTION);
        define_global((std::string(datatype_name_table[n]) + "?").c_str(), *test);
    }
    // The operators become global words before infix stores into them.
    for (const char* w : operator_words) add_global_word(w, T_UNSET, 0);
    define_maker("action", action_maker, {word_value(T_WORD, "spec"), type_block({"block!"})});
    // The action specs write the word as 'add, which a literal argument takes as it stands.
    define_maker("infix", infix_maker,
                 {word_value(T_WORD, "name"), type_block({"string!"}), word_value(T_LIT_WORD, "word"), type_block({"word!", "lit-word!"})});
    if (action_specs) do_global_block(series_of(*action_specs), index_of(*action_specs));
    record_action_names();
    record_boot_words(boot_words);
    define_global("datatypes", block_value(types));
    // Rooted: nothing else refers to it, and every make object! takes it as its parent.
    Value* base = alloc_root_value();
    *base = *make_object(nullptr, 0, 0, OBJECT_EVALUATE);
    base_object = frame_of(*base);
}
