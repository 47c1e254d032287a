/*
 * Follows errors from the raise to the printed report: the object a raise builds, the number and
 * catalogue words it carries, the near and where fields taken from the evaluator, and the text
 * shown to the user. Most tests open an EvalScope, catch the thrown ScriptError as a value and
 * read its fields directly. Where near or where matters, a test sets the evaluator's position or
 * function word before raising, since a raise reads them at that moment. The last tests cover
 * halting and numbers the catalogue does not know.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include "support/words.h"

#include "support/eval_scope.h"

#include <string>

#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/symbols.h"
#include "support/output_capture.h"

namespace {

using test_support::word;

Value text(const std::string& s) {
    Value v;
    set_series(v, T_STRING, series_id(make_cstr(s.c_str())));
    return v;
}

// Points straight at the values of the error's frame, to be indexed with the ERROR_ constants.
// Writing through it changes the error itself.
Value* fields_of(const Value& error) { return block_data(frame_values(frame_of(error))); }

std::string name_of(const Value& w) {
    const Series* s = symbol_name(word_symbol(w));
    return std::string(reinterpret_cast<const char*>(s->data), s->tail);
}

std::string molded(const Value& v) {
    Series* s = mold_value(v);
    // The text is copied out before the molded series is freed.
    std::string out(reinterpret_cast<const char*>(s->data), s->tail);
    free_series(s);
    return out;
}

// The error a raise throws, with the evaluator state cleared around it.
template <typename F>
Value caught(F raise) {
    try {
        raise();
    } catch (const ScriptError& e) {
        return e.error;
    }
    // A raise that returns is recorded as a failure, and the test then goes on with an empty
    // value.
    ADD_FAILURE() << "nothing was raised";
    return Value{};
}

std::string report(const Value& error) {
    // Captures only while this function runs, so each report is read without the output of earlier
    // ones.
    OutputCapture out;
    report_error(error);
    return out.text;
}

TEST(Errors, RaisedErrorsCarryTheirNumberAndFields) {
    EvalScope scope;
    const Value x = word("x");
    const Value e = caught([&] { raise_error_arg(ERR_NO_VALUE, x); });
    ASSERT_EQ(e.type, T_ERROR);
    EXPECT_EQ(error_code(e), 300);
    EXPECT_EQ(e.w2, 0u) << "an error! keeps payload word 2 zero";
    const Value* f = fields_of(e);
    EXPECT_EQ(as_integer(f[ERROR_CODE]), 300);
    EXPECT_EQ(name_of(f[ERROR_TYPE]), "script");
    EXPECT_EQ(name_of(f[ERROR_ID]), "no-value");
    // A bound word holds its frame in w3 and its index there in w2.
    EXPECT_EQ(f[ERROR_TYPE].w3, error_catalogue()) << "type is bound into the catalogue";
    // Index 0 is not a category, so 300 / 100 = 3 leads to index 4.
    EXPECT_EQ(f[ERROR_TYPE].w2, 4u) << "script is the catalogue's fourth category";
    // Message 0 of the category sits at index 3, so three slots come before the messages.
    EXPECT_EQ(f[ERROR_ID].w2, 3u) << "no-value is the script category's first message";
    EXPECT_TRUE(same_cell(f[ERROR_ARG1], x));
    EXPECT_EQ(f[ERROR_ARG2].type, T_UNSET) << "an argument not given stays unset";
    EXPECT_EQ(f[ERROR_NEAR].type, T_NONE) << "no evaluation position, no near";
    EXPECT_EQ(f[ERROR_WHERE].type, T_NONE);
    EXPECT_EQ(frame_of(f[ERROR_SELF]), frame_of(e)) << "self is the error's own object";
}

TEST(Errors, TheLibrarysOutOfMemoryIsNoMemory) {
    EvalScope scope;
    // Throws the C++ library's own exception, which the wrapper has to turn into an error! that
    // scripts can catch.
    const Value e = caught([] { with_memory_errors([] { throw std::bad_alloc{}; }); });
    ASSERT_EQ(e.type, T_ERROR);
    EXPECT_EQ(error_code(e), ERR_NO_MEMORY);
    EXPECT_EQ(with_memory_errors([] { return 7; }), 7) << "a body that allocates fine answers as it would";
    // A ScriptError from the body must come out with its own number and not be taken for a memory
    // failure.
    const Value passed = caught([] { with_memory_errors([] { raise_error(ERR_ZERO_DIVIDE); }); });
    EXPECT_EQ(error_code(passed), ERR_ZERO_DIVIDE) << "the language's own errors pass unchanged";
}

TEST(Errors, EachRaiseMakesAFreshObject) {
    EvalScope scope;
    const Value first = caught([] { raise_error_arg(ERR_INVALID_ARG, text("one")); });
    const Value second = caught([] { raise_error(ERR_ZERO_DIVIDE); });
    // The second raise must not reuse the first one's object, or an error kept by a script would
    // change under it.
    EXPECT_NE(frame_of(first), frame_of(second));
    EXPECT_EQ(error_code(first), 305);
    EXPECT_EQ(molded(fields_of(first)[ERROR_ARG1]), "\"one\"") << "a kept error keeps its fields";
}

// The hundreds pick the category and the rest the message: 334 is message 34 of category 3. An
// entry inserted into the catalogue shifts the numbers after it, which these spot checks would
// show.
TEST(Errors, NumbersFollowTheCatalogueOrder) {
    struct Case {
        int code;
        const char* type;
        const char* id;
    } cases[] = {
        {0, "throw", "no-loop"},         {2, "throw", "no-catch"},        {101, "note", "exited"},
        {202, "syntax", "header"},       {334, "script", "bad-refine"},   {402, "math", "positive"},
        {520, "access", "not-open-lib"}, {612, "olvar", "ssl-error"},     {800, "user", "message"},
        {904, "internal", "bad-internal"},
    };
    for (const Case& c : cases) {
        const Value* e = make_error_object(c.code);
        EXPECT_EQ(error_code(*e), c.code);
        EXPECT_EQ(name_of(fields_of(*e)[ERROR_TYPE]), c.type) << c.code;
        EXPECT_EQ(name_of(fields_of(*e)[ERROR_ID]), c.id) << c.code;
    }
}

TEST(Errors, ArgumentsOfEachRaise) {
    EvalScope scope;
    const Value a = text("a"), b = text("b"), c = text("c");
    // Each raise function fills the argument fields from the first on, and those it is not given
    // stay unset.
    const Value two = caught([&] { raise_error_args(ERR_NO_ARG, a, b); });
    EXPECT_EQ(molded(fields_of(two)[ERROR_ARG2]), "\"b\"");
    EXPECT_EQ(fields_of(two)[ERROR_ARG3].type, T_UNSET);
    const Value three = caught([&] { raise_error_arg3(ERR_EXPECT_ARG, a, b, c); });
    EXPECT_EQ(molded(fields_of(three)[ERROR_ARG3]), "\"c\"");
    const Value invalid = caught([&] { raise_invalid_arg(a); });
    EXPECT_EQ(error_code(invalid), 305);
    EXPECT_EQ(molded(fields_of(invalid)[ERROR_ARG1]), "\"a\"");
}

// A block of words a b c ..., with a line break before each when asked.
Series* words_block(std::initializer_list<const char*> names, bool new_lines = false) {
    Series* s = make_block(nullptr, static_cast<uint32_t>(names.size()));
    for (const char* n : names) {
        Value w = word(n);
        // The mark sits on the value itself, so a copy of the word in another block carries it
        // along.
        if (new_lines) w.marks |= MARK_NEW_LINE;
        append_value(s, w);
    }
    // Protected because the caller keeps only a raw pointer while further raises allocate.
    save_series(s);
    return s;
}

TEST(Errors, NearHoldsAtMostFiveValuesFromThePosition) {
    EvalScope scope;
    // Seven words, so that a near taken from index 0 or 2 has to stop at five, and one from index
    // 5 finds only two.
    Series* code = words_block({"a", "b", "c", "d", "e", "f", "g"}, true);
    struct Case {
        const char* name;
        uint32_t index;
        const char* near;
    } cases[] = {
        {"five from the start", 0, "[a\n    b\n    c\n    d\n    e\n]"},
        {"five from the middle", 2, "[c\n    d\n    e\n    f\n    g\n]"},
        {"what is left at the end", 5, "[f\n    g\n]"},
        {"empty at the end marker", 7, "[]"},
    };
    for (const Case& c : cases) {
        // The raise takes near from this cursor. Index 7 equals the tail, where the result is an
        // empty block and not none.
        eval.eval_position = Cursor{code, c.index};
        const Value e = caught([] { raise_error(ERR_NO_VALUE); });
        const Value& near = fields_of(e)[ERROR_NEAR];
        ASSERT_EQ(near.type, T_BLOCK) << c.name;
        EXPECT_EQ(molded(near), c.near) << c.name;
        // The empty row has no first value to look at, and a single value would have no second,
        // hence the two guards.
        if (series_of(near)->tail > 0) {
            EXPECT_FALSE(block_at(series_of(near), 0)->marks & MARK_NEW_LINE) << c.name << ": first loses its line break";
        }
        if (series_of(near)->tail > 1) {
            EXPECT_TRUE(block_at(series_of(near), 1)->marks & MARK_NEW_LINE) << c.name << ": the others keep theirs";
        }
    }
}

TEST(Errors, WhereIsTheRunningFunctionsWord) {
    EvalScope scope;
    // A raise copies this word into the where field; when it is not set, where is none.
    eval.current_function_word = word("my-func");
    const Value e = caught([] { raise_error(ERR_ZERO_DIVIDE); });
    EXPECT_EQ(name_of(fields_of(e)[ERROR_WHERE]), "my-func");
}

TEST(Errors, SetNearAndArgIsError) {
    EvalScope scope;
    Series* code = words_block({"p", "q"});
    Value e = caught([] { raise_error(ERR_NO_VALUE); });
    // Takes a cell inside a block, and near runs from that cell on: q is the last word, so only it
    // is left.
    set_error_near(e, block_at(code, 1));
    EXPECT_EQ(molded(fields_of(e)[ERROR_NEAR]), "[q]");
    // A null position clears near back to none.
    set_error_near(e, nullptr);
    EXPECT_EQ(fields_of(e)[ERROR_NEAR].type, T_NONE);
    EXPECT_FALSE(error_arg_is_error(e));
    // The error must be protected first, because raising the carrier allocates while only this
    // local holds it.
    save_value(e);
    // Number 2 is the throw category's no-catch, raised here with an error as its argument.
    const Value carrier = caught([&] { raise_error_arg(2, e); });
    EXPECT_TRUE(error_arg_is_error(carrier));
}

TEST(Errors, Reports) {
    EvalScope scope;
    const Value x = word("x");
    // Longer than the limit on its own. "Invalid argument: " uses 18 of the 120 characters, so 102
    // of these remain before the dots; the "** Script Error: " prefix is not counted.
    const std::string long_arg(200, 'z');
    // The errors are raised while the table is built, and the loop only prints them. In the syntax
    // row the template shows its second argument before its first.
    struct Case {
        const char* name;
        Value error;
        std::string want;
    } cases[] = {
        {"a block template with its argument", caught([&] { raise_error_arg(ERR_NO_VALUE, x); }),
         "** Script Error: x has no value\n"},
        {"an argument not given", caught([] { raise_error(ERR_NO_VALUE); }),
         "** Script Error: (missing value) has no value\n"},
        {"two arguments, the second missing", caught([&] { raise_error_arg(ERR_NO_ARG, word("f")); }),
         "** Script Error: f is missing its (missing value) argument\n"},
        {"a string template", caught([] { raise_error(ERR_ZERO_DIVIDE); }),
         "** Math Error: Attempt to divide by zero\n"},
        {"arguments in their template order", caught([&] { raise_error_args(201, text("]"), text("[")); }),
         "** Syntax Error: Missing [ at ]\n"},
        {"a plain word template", caught([] { raise_error_arg(ERR_MESSAGE, text("boom")); }),
         "** User Error: boom\n"},
        {"the message is cut at 120 characters", caught([&] { raise_error_arg(ERR_INVALID_ARG, text(long_arg)); }),
         "** Script Error: Invalid argument: " + std::string(120 - 18, 'z') + "...\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(report(c.error), c.want) << c.name;
}

TEST(Errors, ReportsWhereAndNear) {
    EvalScope scope;
    // One word more than near may hold, so the report ends at e.
    Series* code = words_block({"a", "b", "c", "d", "e", "f"});
    eval.eval_position = Cursor{code, 0};
    eval.current_function_word = word("my-func");
    const Value e = caught([] { raise_error(ERR_ZERO_DIVIDE); });
    EXPECT_EQ(report(e),
              "** Math Error: Attempt to divide by zero\n"
              "** Where: my-func\n"
              "** Near: [a b c d e]\n")
        << "near shows its values without brackets";
    // Clearing it keeps a later error from naming a function that is no longer running.
    EXPECT_EQ(eval.current_function_word.type, T_NONE) << "the report clears the function word";
}

TEST(Errors, ReportsNearCutAndNearText) {
    EvalScope scope;
    Value e = caught([] { raise_error(ERR_ZERO_DIVIDE); });
    const std::string long_text(150, 'n');
    // Replaces the field directly with a string, which is reported as its own text. The limit of
    // 120 counts that text alone, without the "** Near: " before it.
    fields_of(e)[ERROR_NEAR] = text(long_text);
    EXPECT_EQ(report(e), "** Math Error: Attempt to divide by zero\n** Near: " + std::string(120, 'n') + "...\n")
        << "a string near is its text, cut at 120 characters";
}

TEST(Errors, PrintErrorHalts) {
    EvalScope scope;
    const Value e = caught([] { raise_error(ERR_ZERO_DIVIDE); });
    OutputCapture out;
    // The report comes out before Halt is thrown, so the captured text is complete although the
    // call does not return.
    EXPECT_THROW(print_error(e), Halt);
    EXPECT_EQ(out.text, "** Math Error: Attempt to divide by zero\n");
}

TEST(Errors, MessageErrorsPrintAndHaltPastTry) {
    EvalScope scope;
    OutputCapture out;
    bool caught_as_error = false;
    try {
        // Halt and ScriptError are caught apart here, because a handler for script errors must not
        // stop this one.
        raise_message_error("Too many windows open");
    } catch (const ScriptError&) {
        caught_as_error = true;
    } catch (const Halt&) {
    }
    EXPECT_FALSE(caught_as_error) << "no try sees a message error";
    EXPECT_EQ(out.text, "** User Error: Too many windows open\n");
}

TEST(Errors, ThrowErrorPassesTheValue) {
    EvalScope scope;
    const Value e = caught([] { raise_error(ERR_OVERFLOW); });
    const Value again = caught([&] { throw_error(e); });
    // The rethrown value is the same cell, so the error keeps its object and its fields.
    EXPECT_TRUE(same_cell(e, again));
}

// Division truncates toward zero: -150 gives category -1, but -5 gives category 0 with index -5,
// so it fails on the index. 399 has a good category and no message 99. Each case exits the process
// with 100 instead of raising.
TEST(ErrorsDeathTest, NumbersOutsideTheCatalogueAreFatal) {
    struct Case {
        int code;
        const char* pattern;
    } cases[] = {
        {1000, "Invalid error catagory: 10\n"},
        {-150, "Invalid error catagory: -1\n"},
        {700, "Invalid error index: 0\n"},
        {399, "Invalid error index: 99\n"},
        {-5, "Invalid error index: -5\n"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(make_error_object(c.code), testing::ExitedWithCode(100), c.pattern) << c.code;
}

}  // namespace
