/*
 * Builds error values from word blocks and from text through error_type_dispatch, then checks
 * their codes, their fields and the line that report_error prints. Small helpers make the
 * specification, run the dispatcher on a frame built by hand and read the resulting fields.
 * Specifications that must be refused go through raised_by_make, which turns the exception into
 * its number. An EvalScope is opened before a test builds values.
 */
#include <gtest/gtest.h>

#include "support/words.h"

#include "support/eval_scope.h"

#include <string>

#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/symbols.h"
#include "support/output_capture.h"

namespace {

using test_support::word;

// Saves the new series and does not release it, so a caller needs an EvalScope around it, as the
// tests here have.
Value block_of(std::initializer_list<Value> values) {
    Series* s = make_block(nullptr, static_cast<uint32_t>(values.size()));
    for (const Value& v : values) append_value(s, v);
    save_series(s);
    Value b;
    set_series(b, T_BLOCK, series_id(s));
    return b;
}

// The molded series belongs to the caller: its bytes are copied out by length, and only then is it
// freed.
std::string molded(const Value& v) {
    Series* s = mold_value(v);
    std::string out(reinterpret_cast<const char*>(s->data), s->tail);
    free_series(s);
    return out;
}

// Reads the symbol's own name series, which stays with the symbol table and so is not freed here.
std::string name_of(const Value& w) {
    const Series* s = symbol_name(word_symbol(w));
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

// make error! spec, through the datatype's dispatcher.
Value make_error(const Value& spec, int action = A_MAKE) {
    // The dispatcher reads its arguments from consecutive cells: the target datatype, the
    // specification and an end marker. The result is copied out of the cell it points to.
    Value args[3];
    set_datatype(args[0], T_ERROR);
    args[1] = spec;
    set_end(args[2]);
    return *error_type_dispatch(args, action);
}

int raised_by_make(const Value& spec, int action = A_MAKE) {
    try {
        make_error(spec, action);
    } catch (const ScriptError& e) {
        return error_code(e.error);
    }
    // Nothing was raised. Zero would not do as the answer, because throw no-loop has the code 0.
    return -1;
}

// The ERROR_ constants index this block. The pointer leads into the error's own storage, so the
// error must outlive it.
Value* fields_of(const Value& e) { return block_data(frame_values(frame_of(e))); }

TEST(ErrorType, MakeFromCategoryAndMessage) {
    EvalScope scope;
    const Value e = make_error(block_of({word("script"), word("no-value"), word("x")}));
    ASSERT_EQ(e.type, T_ERROR);
    EXPECT_EQ(error_code(e), 300);
    const Value* f = fields_of(e);
    EXPECT_EQ(as_integer(f[ERROR_CODE]), 300);
    EXPECT_EQ(name_of(f[ERROR_TYPE]), "script");
    EXPECT_EQ(name_of(f[ERROR_ID]), "no-value");
    EXPECT_EQ(molded(f[ERROR_ARG1]), "x");
    // An argument the specification leaves out is unset, not none.
    EXPECT_EQ(f[ERROR_ARG2].type, T_UNSET);
    // The capture has to exist before report_error prints, or the text would not be caught.
    OutputCapture out;
    report_error(e);
    EXPECT_EQ(out.text, "** Script Error: x has no value\n");
}

// The codes run by category, script from 300 and math from 400, with the message's place added:
// bad-internal is 904. The last row shows that the case of both words is ignored.
TEST(ErrorType, NumbersOfNamedErrors) {
    EvalScope scope;
    struct Case {
        const char* category;
        const char* message;
        int code;
    } cases[] = {
        {"throw", "no-loop", 0}, {"script", "no-value", 300}, {"math", "zero-divide", 400},
        {"user", "message", 800}, {"internal", "bad-internal", 904}, {"Script", "NO-VALUE", 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_code(make_error(block_of({word(c.category), word(c.message)}))), c.code)
            << "make error! [" << c.category << " " << c.message << "]";
}

TEST(ErrorType, ArgumentsAndNear) {
    EvalScope scope;
    Value n;
    set_none(n);
    // Six words, one more than the error keeps, so the cut after five shows.
    const Value near = block_of({word("p"), word("q"), word("r"), word("s"), word("t"), word("u")});
    const Value e = make_error(block_of({word("script"), word("expect-arg"), word("f"), word("a"), word("b"), near}));
    const Value* f = fields_of(e);
    EXPECT_EQ(molded(f[ERROR_ARG3]), "b");
    EXPECT_EQ(molded(f[ERROR_NEAR]), "[p q r s t]") << "near takes five values of the given block";

    // With only one argument before it, the block stands in the second argument's place and is
    // stored there. Comparing series ids proves it is the same block and not an equal copy.
    const Value two_args = make_error(block_of({word("script"), word("no-arg"), word("f"), near}));
    EXPECT_EQ(series_id_of(fields_of(two_args)[ERROR_ARG2]), series_id_of(near)) << "a block in an argument place is the argument";
    EXPECT_EQ(fields_of(two_args)[ERROR_NEAR].type, T_NONE) << "no near block, no evaluation position";
}

TEST(ErrorType, MakeFromText) {
    EvalScope scope;
    Value t;
    set_series(t, T_STRING, series_id(make_cstr("oops")));
    // Text alone makes a user message error, 800, with the string as its first argument. Molding
    // that field shows quotes; the report prints it without them.
    const Value e = make_error(t);
    EXPECT_EQ(error_code(e), 800);
    EXPECT_EQ(molded(fields_of(e)[ERROR_ARG1]), "\"oops\"");
    EXPECT_EQ(error_code(make_error(t, A_TO)), 800) << "to serves like make";
    OutputCapture out;
    report_error(e);
    EXPECT_EQ(out.text, "** User Error: oops\n");
}

// A bad specification is error 305 whatever part of it is wrong, while an action that is not
// served is 312. The word "type" exists in the script category but as a field, so looking a
// message up by name alone would wrongly accept it.
TEST(ErrorType, BadSpecifications) {
    EvalScope scope;
    Value number;
    set_integer(number, 42);
    Value t;
    set_series(t, T_STRING, series_id(make_cstr("x")));
    struct Case {
        const char* name;
        Value spec;
        int action;
        int code;
    } cases[] = {
        {"an empty block", block_of({}), A_MAKE, 305},
        {"an unknown category", block_of({word("bogus"), word("no-value")}), A_MAKE, 305},
        {"the reserved category", block_of({word("resv700"), word("code")}), A_MAKE, 305},
        {"an unknown message", block_of({word("script"), word("bogus")}), A_MAKE, 305},
        {"a category field is no message", block_of({word("script"), word("type")}), A_MAKE, 305},
        {"a message missing", block_of({word("script")}), A_MAKE, 305},
        {"a category that is not a word", block_of({number, word("no-value")}), A_MAKE, 305},
        {"neither text nor block", number, A_MAKE, 305},
        {"another action", t, A_ADD, 312},
    };
    for (const Case& c : cases) EXPECT_EQ(raised_by_make(c.spec, c.action), c.code) << c.name;
}

TEST(ErrorType, IsTheDispatcherOfErrors) {
    // The table is filled first; the comparison then is of function addresses.
    init_datatype_table();
    EXPECT_EQ(datatype_action_table[T_ERROR], &error_type_dispatch);
}

}  // namespace
