/*
 * Runs short script sources through the evaluator and compares the printed result, or the code of
 * the raised error, with the expected one. Cases that need a raw block build it and call do_block,
 * reduce_only or do_global_block themselves. Later sections repeat scripts under a collection at
 * each allocation and count what a trace hook hears. Words set by one run stay set for the next in
 * the same test, so the order of runs matters.
 */
#include "runtime/eval.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/torture.h"

#include "support/eval_world.h"

namespace {

using test_support::show;

class Eval : public test_support::EvalWorld {};

struct Row {
    const char* name;
    const char* code;
    const char* expected;
};

TEST_F(Eval, Expressions) {
    // Infix runs left to right: 1 + 2 * 3 is (1 + 2) * 3 = 9. In prefix position + takes whole
    // expressions, so + 1 2 * 3 is 1 + (2 * 3) = 7, but minus takes just the next value, so - 5 +
    // 1 is (-5) + 1 = -4, not -6.
    const Row rows[] = {
        {"operators have no precedence", "1 + 2 * 3", "9"},
        {"prefix minus negates", "- 5", "-5"},
        {"prefix minus takes no infix", "- 5 + 1", "-4"},
        {"other operators in prefix take two arguments", "+ 1 2", "3"},
        {"prefix operator arguments take infix", "+ 1 2 * 3", "7"},
        {"a paren is evaluated", "(1 + 2) * 3", "9"},
        {"the last expression is the result", "1 2 3", "3"},
        {"an empty block is unset", "", "unset"},
        {"a set-word stores and answers", "a: 4 a + a", "8"},
        {"set-words chain", "a: b: 6 a + b", "12"},
        {"a lit-word is a word", "'x", "x"},
        {"a lit-path is a path", "'a/b", "a/b"},
        {"a word's word value is not evaluated again", "a: 'b b: 5 a", "b"},
        {"a get-word of a word", "a: 1 :a", "1"},
        {"the type test", "integer? 5", "true"},
        {"the type test of a pseudo-type", "number? 5", "true"},
        {"the type test refuses", "number? 'x", "false"},
        {"blocks are their own value", "[1 x]", "[1 x]"},
        {"reduce", "a: 2 reduce [a a + 1]", "[2 3]"},
    };
    for (const Row& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.name << ": " << r.code;
}

TEST_F(Eval, Errors) {
    const struct {
        const char* name;
        const char* code;
        int expected;
    } rows[] = {
        {"a dangling operator", "1 +", ERR_NO_OP_ARG},
        {"a prefix minus with nothing after it", "-", ERR_NO_OP_ARG},
        {"a word without value", "never-set-word", ERR_NO_VALUE},
        {"a get-word without value", ":never-set-word", ERR_NO_VALUE},
        {"a set-word at the end", "a:", ERR_NEED_VALUE},
        {"a raised error passes", "1 / 0", ERR_ZERO_DIVIDE},
        {"too few arguments", "f: func [a b] [a] f 1", ERR_NO_ARG},
        {"a wrong type", "f: func [a [integer!]] [a] f 'x", ERR_EXPECT_ARG},
        {"an unknown refinement", "f: func [/a] [a] f/c", ERR_NO_REFINE},
        {"a set-word in a spec", "func [a:] [a]", ERR_INVALID_ARG},
        {"an attribute block of other values", "func [[catch 1] a] [a]", ERR_INVALID_ARG},
        {"an argument twice", "func [a b a] [a]", ERR_DUP_VARS},
        {"a type word that is no datatype", "func [a [nothing-here]] [a]", ERR_INVALID_ARG},
        {"a body that is not a block", "make function! [a] 5", ERR_INVALID_ARG},
    };
    for (const auto& r : rows) EXPECT_EQ(raised(r.code), r.expected) << r.name << ": " << r.code;
}

TEST_F(Eval, AnUnboundWordIsNotDefined) {
    Series* s = test_support::build_block("nowhere-bound");
    save_series(s);
    // Taken after save_series, so going back to this state leaves the series protected, and the
    // single decrement below fits both paths.
    const CatchState saved = CatchState::save();
    // Stays -1 when nothing is thrown, so a silent success fails the comparison.
    int got = -1;
    try {
        do_block(s, 0);
    } catch (const ScriptError& e) {
        saved.restore();
        got = error_code(e.error);
    }
    restore_protect_depth(protect_depth() - 1);
    EXPECT_EQ(got, ERR_NOT_DEFINED);
}

TEST_F(Eval, AnOperatorWordThatHoldsNoOperator) {
    Value five;
    set_integer(five, 5);
    // If only the held value counted, the block would be three plain values and answer 2. The
    // expected error shows that the word itself marks an infix position.
    set_global("and", five);
    EXPECT_EQ(raised("1 and 2"), ERR_INVALID_OP);
}

TEST_F(Eval, WordsHoldingLiteralsAndFunctions) {
    Value lit;
    // The cell is made by hand because evaluating 'here in a script would already turn it into a
    // word.
    set_unbound_word(lit, T_LIT_WORD, intern_symbol("here"));
    set_global("w", lit);
    EXPECT_EQ(show(run("w")), "here") << "a word holding a lit-word gives the word";
    EXPECT_EQ(run("w").type, T_WORD);
    run("twice: func [n] [n * 2]");
    EXPECT_EQ(show(run("twice 4")), "8") << "a word holding a function runs it";
    EXPECT_EQ(run(":twice").type, T_FUNCTION) << "a get-word of a function returns it";
}

TEST_F(Eval, ProtectedWordsRefuseSetting) {
    // Creates the global entry first, since bind_table is read next for the index of the word's
    // entry in the global frame.
    global("locked-one");
    const uint32_t i = as_integer(*block_at(bind_table, canonical_symbol(intern_symbol("locked-one"))));
    mark_entry_protected(frame_words(global_context), i, true);
    EXPECT_EQ(raised("locked-one: 1"), ERR_LOCKED_WORD);
    mark_entry_protected(frame_words(global_context), i, false);
    EXPECT_EQ(show(run("locked-one: 1")), "1");
}

TEST_F(Eval, ASetWordStoresATriedError) {
    // The trailing 1 keeps the error from being the block's result, so this run tests the store
    // alone.
    EXPECT_EQ(show(run("a: try [1 / 0] 1")), "1") << "storing the error does not throw it";
    EXPECT_EQ(get_global("a").type, T_ERROR);
    EXPECT_EQ(error_code(get_global("a")), ERR_ZERO_DIVIDE);
    EXPECT_EQ(raised("a"), ERR_ZERO_DIVIDE) << "a bare word holding the error throws it";
    EXPECT_EQ(raised("f: func [x] [x] f :a"), ERR_ZERO_DIVIDE) << "so does an argument without a type block";
    EXPECT_EQ(show(run("f: func [x [any-type!]] [error? :x] f :a")), "true") << "a typed argument may take it";
    EXPECT_EQ(show(run("error? try [1 / 0]")), "true");
}

TEST_F(Eval, ASetWordLeavesItsWordOnBreak) {
    // break leaves the loop while the new value of a is still being worked out, so nothing is
    // stored: a stays 7, neither 99 nor unset.
    EXPECT_EQ(show(run("a: 7 loop 3 [a: break 99] a")), "7");
}

TEST_F(Eval, StateIsRestoredAfterAnError) {
    const uint32_t hold = mem.gc_hold;
    const Value word = eval.current_function_word;
    EXPECT_EQ(show(run("f: func [] [1 / 0] error? try [f]")), "true");
    EXPECT_EQ(mem.gc_hold, hold);
    EXPECT_TRUE(same_cell(eval.current_function_word, word)) << "where is put back";
    // The recursion runs down to g 0 and returns; g 2 then raises while g 3 and g 4 are still
    // waiting. This needs n to be 2 again after the inner calls.
    EXPECT_EQ(show(run("g: func [n] [if n > 0 [g n - 1] if n = 2 [1 / 0] n] error? try [g 4]")), "true");
    EXPECT_EQ(show(run("g 1")), "1") << "the frame is usable after the error";
}

TEST_F(Eval, CountsValuesCallsAndBlocks) {
    const EvalState before = eval;
    // Only the growth of the counters is compared. 1 + 2 gives two steps, for 1 and 2, and one
    // call, for the operator.
    const uint64_t evaluated_before = values_evaluated();
    run("1 + 2");
    EXPECT_EQ(values_evaluated() - evaluated_before, 2u) << "the operator's word is not a step";
    EXPECT_EQ(eval.functions_called - before.functions_called, 1u);
    EXPECT_EQ(eval.blocks_run - before.blocks_run, 1u);
}

// Runs away until the stack check raises 902.
TEST_F(Eval, DeepRecursionRaisesTheStackErrorOnceAndIsCatchable) {
    run("deep: func [n] [deep n + 1]");
    // The second round shows that the first overflow left the evaluator able to recurse to the
    // limit and raise again.
    for (int round = 0; round < 2; round++) {
        const Value r = run("try [deep 1]");
        ASSERT_EQ(r.type, T_ERROR) << "round " << round << ": got " << show(r);
        EXPECT_EQ(error_code(r), ERR_STACK_OVERFLOW) << "round " << round;
    }
    EXPECT_EQ(show(run("deep: func [n] [either n > 100 [n] [deep n + 1]] deep 1")), "101");
}

TEST_F(Eval, ReduceOnlyAndFindWord) {
    run("a: 1 b: 2");
    // c-literal has no value, so evaluating it would raise an error; the exclusion must keep it as
    // a word.
    Series* s = code("a b c-literal");
    Value excl;
    set_series(excl, T_BLOCK, series_id(code("c-literal")));
    EXPECT_EQ(show(*reduce_only(s, 0, &excl, nullptr)), "[1 2 c-literal]");
    // The symbol list ends with 0. Its words stay as they are, so b remains b although it holds 2.
    const uint32_t list[] = {canonical_symbol(intern_symbol("b")), intern_symbol("c-literal"), 0};
    EXPECT_EQ(show(*reduce_only(s, 0, nullptr, list)), "[1 b c-literal]") << "a symbol list";
    Value w;
    make_word_cell(w, intern_symbol("B"));
    // B finds b, so case is folded, and the position counts from 1.
    EXPECT_EQ(find_word_in_block(w, block_data(s)), 2u);
}

TEST_F(Eval, GlobalBlocksKeepTheirResult) {
    Series* s = test_support::build_block("3 * 3");
    save_series(s);
    do_global_block(s);
    restore_protect_depth(protect_depth() - 1);
    EXPECT_EQ(show(*last_result), "9");
}

}  // namespace

namespace {

// A collection at every allocation: any value the evaluator forgot to keep
// is freed under it and shows as a wrong result or a collector fault.
class EvalTorture : public test_support::EvalWorld {
protected:
    void SetUp() override {
        // The base set-up runs before the torture mode exists, and TearDown ends the mode before
        // the base tear-down, so only the test body runs under it.
        EvalWorld::SetUp();
        torture.emplace();
    }
    void TearDown() override {
        torture.reset();
        EvalWorld::TearDown();
    }
    std::optional<TortureMode> torture;
};

TEST_F(EvalTorture, ValuesSurviveACollectionAtEveryAllocation) {
    // Each row has fresh series alive only in arguments, frames or half-built results while more
    // is allocated. In the last row t 5 descends to t 0 and raises with five callers open; t 9
    // must then still return its own [9].
    const struct {
        const char* code;
        const char* expected;
    } rows[] = {
        {"f: func [a b] [reduce [a b [x]]] f reduce [1] reduce [2]", "[[1] [2] [x]]"},
        {"fact: func [n] [either n < 2 [1] [n * fact n - 1]] fact 6", "720"},
        {"g: func [n] [either n = 0 [reduce [n]] [reduce [n g n - 1]]] g 3", "[3 [2 [1 [0]]]]"},
        {"o: context [a: reduce [1 2] f: func [] [a]] o/f", "[1 2]"},
        {"p: 1x1 o: context [q: p] o/q/x: 4 o/q", "4x1"},
        {"h: func [/r x] [reduce [r x]] h/r reduce [5]", "[true [5]]"},
        {"a: try [1 / 0] error? :a", "true"},
        {"f: make function! [a] [reduce [a]] f 1", "[1]"},
        {"deepest: func [n] [either n > 50 [reduce [n]] [deepest n + 1]] deepest 1", "[51]"},
        // A recursing caller's values wait on the argument stack while the inner calls allocate.
        {"c: func [n s] [if n > 0 [c n - 1 reduce [n]] reduce [n s]] c 3 reduce [7]", "[3 [7]]"},
        {"t: func [n s] [if n = 0 [1 / 0] if n = 9 [return s] t n - 1 reduce [n] s]"
         " reduce [error? try [t 5 reduce [0]] t 9 reduce [9]]",
         "[true [9]]"},
    };
    const uint32_t before = mem.collections;
    for (const auto& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.code;
    // Without this check the rows could pass with hardly any collection and prove nothing.
    EXPECT_GT(mem.collections, before + 50) << "the collector ran";
}

}  // namespace

namespace {

// The hook gets no context argument, so the counts live at namespace scope, indexed by the event,
// whose value must stay below 4.
int trace_counts[4];
void count_trace(TraceEvent event, const Value&) { trace_counts[event]++; }

TEST_F(Eval, TheTracerHearsStepsResultsInfixAndCalls) {
    run("tr: func [a] [a]");
    Series* s = code("1 + tr 2");
    // Cleared after tr is defined and the block is built, so only do_block is counted.
    for (int& n : trace_counts) n = 0;
    const auto saved_hook = trace_hook;
    trace_hook = count_trace;
    eval.trace_flag = true;
    eval.function_trace = true;
    const uint32_t depth = eval.trace_depth;
    do_block(s, 0);
    // Tracing is switched off and the old hook put back before the checks, so nothing later is
    // traced into these counts.
    eval.trace_flag = false;
    eval.function_trace = false;
    trace_hook = saved_hook;
    EXPECT_EQ(trace_counts[TRACE_STEP], 4) << "1, tr, 2 and a in the body";
    EXPECT_EQ(trace_counts[TRACE_RESULT], 1) << "after the call of tr";
    EXPECT_EQ(trace_counts[TRACE_INFIX], 1);
    EXPECT_EQ(trace_counts[TRACE_CALL], 1);
    EXPECT_EQ(eval.trace_depth, depth) << "the depth comes back";
}

}  // namespace
