// A small world for evaluator tests: the datatype words, integer and pair
// dispatchers, operators, a few actions and natives, defined in the global
// context for one test and put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/symbols.h"
#include "support/block_builder.h"

namespace test_support {

// The position is the type number, so the order must follow the T_ constants and the count must be
// T_MAX. ensure_datatype_words stores the position as the datatype's value; integer!, for example,
// is at 29.
inline const char* const datatype_names[T_MAX] = {
    "end!",    "unset!",     "error!",    "datatype!",  "context!",    "native!",   "action!",  "routine!",
    "op!",     "function!",  "object!",   "struct!",    "library!",    "port!",     "any-type!", "any-word!",
    "any-function!", "number!", "series!", "any-string!", "any-block!", "symbol!",  "word!",    "set-word!",
    "get-word!", "lit-word!", "refinement!", "none!",   "logic!",      "integer!",  "decimal!", "money!",
    "time!",   "date!",      "char!",     "pair!",      "event!",      "tuple!",    "bitset!",  "string!",
    "issue!",  "binary!",    "file!",     "email!",     "url!",        "tag!",      "image!",   "block!",
    "paren!",  "path!",      "set-path!", "lit-path!",  "hash!",       "list!"};

// The error object's fields, in the order of the standard error object.
constexpr uint32_t ERROR_FIELDS = 9;

// A break, return or throw value: an error! of code 0..2 with its arg1.
inline Value make_throw_value(int code, const Value& arg1) {
    // Slot 1 is the code and slot 4 is arg1, counted with self at 0. Here self is left as none
    // along with the other fields. The code is also written into the error cell, where show reads
    // it.
    const FrameId f = make_frame(0, ERROR_FIELDS, false);
    Value* fields = block_data(frame_values(f));
    for (uint32_t i = 0; i < ERROR_FIELDS; i++) set_none(fields[i]);
    set_integer(fields[1], code);
    fields[4] = arg1;
    Value e;
    set_error(e, f, code);
    return e;
}

// The result goes into the shared result cell, so a caller that needs it beyond the next result
// has to copy it.
inline Value* int_result(int32_t n) {
    set_integer(*result_value, n);
    return result_value;
}

// Arithmetic with a right operand that is not an integer raises ERR_EXPECT_SET, while comparisons
// with one just answer false. The checks before each operation rely on raise_error not returning.
inline Value* test_integer_dispatch(Value* args, int action) {
    const int32_t a = as_integer(args[0]);
    const bool b_int = args[1].type == T_INTEGER;
    const int32_t b = b_int ? as_integer(args[1]) : 0;
    int32_t out;
    switch (action) {
    case A_ADD:
        if (!b_int) raise_error(ERR_EXPECT_SET);
        // Results must fit 32 bits: 2147483647 + 1 raises ERR_OVERFLOW and does not wrap round.
        if (__builtin_add_overflow(a, b, &out)) raise_error(ERR_OVERFLOW);
        return int_result(out);
    case A_SUBTRACT:
        if (!b_int) raise_error(ERR_EXPECT_SET);
        if (__builtin_sub_overflow(a, b, &out)) raise_error(ERR_OVERFLOW);
        return int_result(out);
    case A_MULTIPLY:
        if (!b_int) raise_error(ERR_EXPECT_SET);
        if (__builtin_mul_overflow(a, b, &out)) raise_error(ERR_OVERFLOW);
        return int_result(out);
    case A_DIVIDE:
        if (!b_int) raise_error(ERR_EXPECT_SET);
        if (b == 0) raise_error(ERR_ZERO_DIVIDE);
        // -2147483648 / -1 would be 2147483648, one more than an int32 holds, and is undefined in
        // C++. Negating the same number has the same problem.
        if (a == INT32_MIN && b == -1) raise_error(ERR_OVERFLOW);
        // Division drops the fraction toward zero, so 7 / 2 is 3 and -7 / 2 is -3.
        return int_result(a / b);
    case A_NEGATE:
        if (a == INT32_MIN) raise_error(ERR_OVERFLOW);
        return int_result(-a);
    case A_EQUAL:
        return b_int && a == b ? true_value : false_value;
    case A_LESSER:
        return b_int && a < b ? true_value : false_value;
    case A_GREATER:
        return b_int && a > b ? true_value : false_value;
    default:
        raise_error(ERR_CANNOT_USE);
    }
}

inline bool is_word_named(const Value& v, const char* name) {
    // Comparing canonical symbols lets spellings that share one match. Set-words and the other
    // word kinds fail on the type test.
    return v.type == T_WORD && canonical_symbol(word_symbol(v)) == canonical_symbol(intern_symbol(name));
}

// p/x and p/y read a pair; p/x: n changes the pair in cell 0.
inline Value* test_pair_dispatch(Value* args, int action) {
    if (action != A_PATH) raise_error(ERR_CANNOT_USE);
    const bool x = is_word_named(args[1], "x");
    if (!x && !is_word_named(args[1], "y")) raise_error_arg(ERR_INVALID_PATH, args[1]);
    // An unset third argument marks a read; any other value is what the path is being set to.
    if (args[2].type == T_UNSET) return int_result(x ? pair_x(args[0]) : pair_y(args[0]));
    if (args[2].type != T_INTEGER) raise_error(ERR_EXPECT_ARG);
    // Rebuilds the pair in place from the new number and the coordinate that stays: with 1x2 in
    // cell 0, setting x to 5 gives 5x2.
    set_pair(args[0], x ? as_integer(args[2]) : pair_x(args[0]), x ? pair_y(args[0]) : as_integer(args[2]));
    // A set answers the assigned number, not the changed pair.
    return &args[2];
}

// o/field reads a field's cell; o/field: v stores into it.
inline Value* test_object_dispatch(Value* args, int action) {
    if (action != A_PATH) raise_error(ERR_CANNOT_USE);
    Value* cell = find_word_value(frame_of(args[0]), args[1]);
    if (!cell) raise_error_arg(ERR_INVALID_PATH, args[1]);
    // Since unset stands for a read, an unset value cannot be stored in a field this way.
    if (args[2].type != T_UNSET) *cell = args[2];
    // Answers the field's own cell and not a copy, so writing through the pointer changes the
    // object.
    return cell;
}

// make and to go on to the target datatype's dispatcher.
inline Value* test_datatype_dispatch(Value* args, int action) {
    if (action != A_MAKE && action != A_TO) raise_error(ERR_CANNOT_USE);
    // The target type's dispatcher gets the same arguments, with the datatype still in args[0].
    // For to integer! that is test_integer_dispatch, which has no case for it and raises
    // ERR_CANNOT_USE.
    return datatype_action_table[datatype_of(args[0])](args, action);
}

// Natives: args are the cells of the argument frame.
inline Value* native_func(Value* args, Cursor&) { return make_function(args[0], args[1], global_context); }
// return, exit and break do not throw in C++. They answer an error value of code 1 or 0, which the
// code running the block has to notice and pass on, as native_loop does.
inline Value* native_return(Value* args, Cursor&) {
    *result_value = make_throw_value(1, args[0]);
    return result_value;
}
inline Value* native_exit(Value*, Cursor&) {
    *result_value = make_throw_value(1, *unset_value);
    return result_value;
}
inline Value* native_break(Value*, Cursor&) {
    *result_value = make_throw_value(0, *unset_value);
    return result_value;
}
inline Value* native_try(Value* args, Cursor&) { return try_block(series_of(args[0]), index_of(args[0]), false); }
inline Value* native_do(Value* args, Cursor&) { return do_block(series_of(args[0]), index_of(args[0])); }
inline Value* native_reduce(Value* args, Cursor&) { return reduce_block(series_of(args[0]), index_of(args[0])); }
inline Value* native_if(Value* args, Cursor&) {
    if (!is_truthy(args[0])) return none_value;
    return do_block(series_of(args[1]), index_of(args[1]));
}
inline Value* native_either(Value* args, Cursor&) {
    // Just the chosen block is run; the other one stays unevaluated.
    const Value& b = is_truthy(args[0]) ? args[1] : args[2];
    return do_block(series_of(b), index_of(b));
}
// loop n body, with the break rule.
inline Value* native_loop(Value* args, Cursor&) {
    // The body is copied out of the argument cell, so its series and index stay fixed for all
    // passes.
    const Value body = args[1];
    // This is the answer when the count is zero or negative and the body does not run at all.
    set_unset(*spare_result);
    for (int32_t i = 0; i < as_integer(args[0]); i++) {
        Value* r = do_block(series_of(body), index_of(body));
        if (r->type == T_ERROR) {
            // Code 0 is a break and ends the loop with the break's arg1, read from slot 4. Other
            // codes, such as 1 from return, are not meant for the loop and go up unchanged.
            if (error_code(*r) != 0) return r;
            *result_value = *block_at(frame_values(frame_of(*r)), 4);
            return result_value;
        }
        *spare_result = *r;
    }
    // Holds the value of the last pass, kept apart from result_value, which evaluating the body
    // can overwrite.
    return spare_result;
}
inline Value* native_context(Value* args, Cursor&) {
    Value* self = make_object(&args[0], 0, 0, OBJECT_EVALUATE);
    *result_value = *self;
    return result_value;
}
inline Value* native_error_q(Value* args, Cursor&) { return args[0].type == T_ERROR ? true_value : false_value; }

// The datatype words take the first global slots, as the type system makes them.
inline void ensure_datatype_words() {
    // Global words outlast a single test, so finding end! means an earlier call has already added
    // the whole list.
    if (find_global_word(intern_symbol("end!"))) return;
    for (int t = 0; t < T_MAX; t++) add_global_word(datatype_names[t], T_DATATYPE, static_cast<uint32_t>(t));
}
// Whether datatype n's word is global word n (so when the type words came first).
inline bool datatype_words_in_place() {
    const Value* w = global_word_at(T_INTEGER);
    return frame_words(global_context)->tail > T_INTEGER &&
           word_symbol(*w) == intern_symbol(datatype_names[T_INTEGER]);
}

// SetUp records what it is about to change in the global state and TearDown puts it back, so tests
// can run in any order. Tests reach the evaluator through run, raised and the check tables, which
// build their blocks with code().
class EvalWorld : public testing::Test {
protected:
    void SetUp() override {
        ensure_datatype_words();
        protect_depth_ = protect_depth();
        frame_depth_ = frame_stack->tail;
        // The whole table is saved though four entries are replaced here, so a test may swap in
        // other dispatchers as well and still have them undone.
        for (int t = 0; t < T_MAX; t++) saved_dispatch_[t] = datatype_action_table[t];
        datatype_action_table[T_INTEGER] = test_integer_dispatch;
        datatype_action_table[T_PAIR] = test_pair_dispatch;
        datatype_action_table[T_OBJECT] = test_object_dispatch;
        datatype_action_table[T_DATATYPE] = test_datatype_dispatch;
        saved_negate_ = *negate_action;

        op("+", A_ADD);
        op("-", A_SUBTRACT);
        op("*", A_MULTIPLY);
        op("/", A_DIVIDE);
        op("=", A_EQUAL);
        op("<", A_LESSER);
        op(">", A_GREATER);
        // negate has to be defined before the next line copies its value into negate_action. The
        // old content of that cell was saved above.
        action("negate", "value", A_NEGATE);
        *negate_action = *find_global_value(intern_symbol("negate"));
        action("make", "type spec", A_MAKE);
        action("to", "type spec", A_TO);
        action("first", "value", A_FIRST);
        action("second", "value", A_SECOND);
        action("third", "value", A_THIRD);
        action("pick", "value index", A_PICK);
        // The number at the end of the spec is the type's position in datatype_names, 29 for
        // integer! and 17 for number!.
        action("integer?", "\"Returns TRUE for integer! values.\" value [any-type!] 29", A_TYPE_TEST);
        action("number?", "\"Returns TRUE for number! values.\" value [any-type!] 17", A_TYPE_TEST);
        native("func", "spec [block!] body [block!]", native_func);
        native("return", "value [any-type!]", native_return);
        // An empty spec gives a native without arguments.
        native("exit", "", native_exit);
        native("break", "", native_break);
        native("try", "block [block!]", native_try);
        native("do", "block [block!]", native_do);
        native("reduce", "block [block!]", native_reduce);
        native("if", "condition block [block!]", native_if);
        native("either", "condition true-block [block!] false-block [block!]", native_either);
        native("loop", "count [integer!] block [block!]", native_loop);
        native("context", "block [block!]", native_context);
        native("error?", "value [any-type!]", native_error_q);
    }

    void TearDown() override {
        // Undone last to first, because a name set twice has two entries. If x was 1 and a test
        // set it to 2 and then 3, the entries hold 1 and 2; going backwards writes 2, then 1.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            *block_at(frame_values(global_context), it->first) = it->second;
        for (int t = 0; t < T_MAX; t++) datatype_action_table[t] = saved_dispatch_[t];
        *negate_action = saved_negate_;
        EXPECT_EQ(frame_stack->tail, frame_depth_) << "the frame stack is balanced";
        // Each call of code() leaves one series on the protect stack on purpose, and kept_ counts
        // them. Anything beyond that count was left behind by the code under test. The next line
        // then drops the kept series.
        EXPECT_EQ(protect_depth(), protect_depth_ + kept_) << "the protect stack is balanced";
        restore_protect_depth(protect_depth_);
    }

    // The global cell of a name, remembered so the test can put it back.
    Value* global(const char* name) {
        Value w;
        make_word_cell(w, intern_symbol(name));
        const uint32_t i = static_cast<uint32_t>(bind_word(global_context, w, true));
        // The old value is saved before the caller gets the cell to write to. Each call adds an
        // entry, also for a name already saved.
        saved_.emplace_back(i, *block_at(frame_values(global_context), i));
        return block_at(frame_values(global_context), i);
    }
    void set_global(const char* name, const Value& v) { *global(name) = v; }
    // The name must already be a global word, for instance through set_global or a text run
    // earlier, since the lookup's result is dereferenced directly.
    Value get_global(const char* name) { return *find_global_value(intern_symbol(name)); }

    // The spec's words stay unbound, as build_block makes them; code() is the one that binds.
    Value spec_block(const char* spec) {
        Value b;
        set_series(b, T_BLOCK, series_id(build_block(spec)));
        return b;
    }
    void op(const char* name, int action) {
        const Value spec = spec_block("value1 value2");
        // An operator carries its action number in the cell, with the same two-argument spec for
        // each.
        set_global(name, *make_native_value(spec, static_cast<uint32_t>(action), T_OP));
    }
    void action(const char* name, const char* spec, int action) {
        const Value s = spec_block(spec);
        set_global(name, *make_native_value(s, static_cast<uint32_t>(action), T_ACTION));
    }
    void native(const char* name, const char* spec, NativeFunc fn) {
        const Value s = spec_block(spec);
        set_global(name, *make_native_value(s, register_once(fn), T_NATIVE));
    }
    // SetUp runs for each test, so without this list the same functions would be registered again
    // and again. The list is static and remembers a function's index for the whole program.
    static uint32_t register_once(NativeFunc fn) {
        static std::vector<std::pair<NativeFunc, uint32_t>> known;
        for (const auto& k : known)
            if (k.first == fn) return k.second;
        known.emplace_back(fn, register_native(fn));
        return known.back().second;
    }

    // A block of the text, bound to the global context and kept for the test.
    Series* code(const char* text) {
        Series* s = build_block(text);
        // The block is protected before it is bound, and kept_ must go up with it or the balance
        // check in TearDown fails.
        save_series(s);
        kept_++;
        bind_global(block_data(s));
        return s;
    }
    // Runs the text and answers the result; a raised error answers its error! value.
    Value run(const char* text) {
        Series* s = code(text);
        // Saved after code() has built and kept the block, so a restore goes back to the moment
        // just before evaluation.
        const CatchState saved = CatchState::save();
        try {
            // The value is copied, because the cell do_block answers may be a shared one that the
            // next run overwrites.
            return *do_block(s, 0);
        } catch (const ScriptError& e) {
            saved.restore();
            return e.error;
        }
    }
    // Runs the text and answers the number of the error it raised, or -1.
    int raised(const char* text) {
        // Just a thrown ScriptError counts. An error value that do_block answers normally gives
        // -1, like any other result.
        Series* s = code(text);
        const CatchState saved = CatchState::save();
        try {
            do_block(s, 0);
        } catch (const ScriptError& e) {
            saved.restore();
            return error_code(e.error);
        }
        return -1;
    }

    // Tables of cases: each code's result as show() writes it, or the error it raises.
    struct Case {
        const char* name;
        const char* code;
        const char* expected;  // the result as show() writes it
    };
    // The cases share one world, so a global set by one is visible to those after it. A raised
    // error is compared as text too, in the form "error 400".
    void check(std::initializer_list<Case> table) {
        for (const Case& c : table) {
            const std::string got = show(run(c.code));
            EXPECT_EQ(got, c.expected) << c.name << ": " << c.code << " expected " << c.expected << ", got " << got;
        }
    }
    struct ErrorCase {
        const char* name;
        const char* code;
        // Use -1 for a case that should raise nothing.
        int error;
    };
    void check_errors(std::initializer_list<ErrorCase> table) {
        for (const ErrorCase& c : table) {
            const int got = raised(c.code);
            EXPECT_EQ(got, c.error) << c.name << ": " << c.code << " expected error " << c.error << ", got " << got;
        }
    }

private:
    uint32_t protect_depth_ = 0;
    uint32_t frame_depth_ = 0;
    // The number of series that code() has protected in this test.
    uint32_t kept_ = 0;
    TypeDispatch saved_dispatch_[T_MAX] = {};
    Value saved_negate_{};
    // Slot indexes in the global context with the values they held, in the order they were
    // changed.
    std::vector<std::pair<uint32_t, Value>> saved_;
};

}  // namespace test_support
