/*
 * Runs path expressions as script text, reading fields, setting them, calling functions reached
 * through a path and raising errors, and compares the shown result or error code. Two tests
 * instead hand path cells straight to get_path_value and eval_path. The last test repeats field
 * updates under a collection at every allocation.
 */
#include <gtest/gtest.h>

#include "runtime/context.h"
#include "runtime/eval.h"
#include "support/eval_world.h"
#include "support/torture.h"

namespace {

using test_support::show;

class Path : public test_support::EvalWorld {};

TEST_F(Path, Evaluation) {
    const struct {
        const char* name;
        const char* code;
        const char* expected;
    } rows[] = {
        {"a pair's part", "p: 3x4 p/y", "4"},
        {"a set-path changes the pair held by the word", "p: 3x4 p/x: 5 p", "5x4"},
        {"a set-path answers the set value", "p: 3x4 p/y: 9", "9"},
        {"a paren selector", "p: 3x4 s: 'y p/(s)", "4"},
        {"a get-word selector", "p: 3x4 s: 'x p/:s", "3"},
        {"an object field", "o: context [a: 1] o/a", "1"},
        {"an object field is set", "o: context [a: 1] o/a: 2 o/a", "2"},
        {"a pair inside an object changes in place", "o: context [p: 1x1] o/p/y: 7 o/p", "1x7"},
        {"a function in an object is called", "o: context [f: func [n] [n * 2]] o/f 4", "8"},
        {"with the rest as refinements", "o: context [f: func [/r] [r]] o/f/r", "true"},
        {"a set-path's function is stored, not called", "o: context [f: 1] o/f: func [] [5] o/f", "5"},
        {"an error! at the head is the result", "e: try [1 / 0] f: func [x [any-type!]] [error? :x] f e/code",
         "true"},
        {"a set-path's value takes infix", "p: 1x1 p/x: 2 + 3 p", "5x1"},
    };
    for (const auto& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.name << ": " << r.code;
}

TEST_F(Path, Errors) {
    EXPECT_EQ(raised("p: 1x2 p/z"), ERR_INVALID_PATH);
    EXPECT_EQ(raised("never-set-path/x"), ERR_NO_VALUE);
    EXPECT_EQ(raised("p: 1x2 p/x:"), ERR_NEED_VALUE);
    EXPECT_EQ(raised("p: 1x2 p/:never-set-selector"), ERR_INVALID_PATH) << "an unset selector reaches the dispatcher";
}

TEST_F(Path, ABreakInASetPathValueIsReturned) {
    // The break leaves the loop before the set-path has a value to store, so p is still 1x2.
    EXPECT_EQ(show(run("p: 1x2 loop 2 [p/x: break] p")), "1x2");
}

TEST_F(Path, GetPathValueCallsNothing) {
    run("o: context [a: 5 f: func [] [1]]");
    // Index 0 is a plain field. Index 1 ends at a function and index 2 starts from an integer;
    // both must raise an error instead of calling or selecting.
    Series* s = code("o/a o/f 5/a");
    EXPECT_EQ(show(*get_path_value(*block_at(s, 0))), "5");
    const CatchState saved = CatchState::save();
    for (uint32_t i : {1u, 2u}) {
        // Stays -1 when nothing is raised, so a call that returns normally fails the comparison.
        int got = -1;
        try {
            get_path_value(*block_at(s, i));
        } catch (const ScriptError& e) {
            saved.restore();
            got = error_code(e.error);
        }
        EXPECT_EQ(got, ERR_INVALID_PATH) << show(*block_at(s, i));
    }
}

TEST_F(Path, AnEmptyPathIsItself) {
    // An empty block typed as a path has no head to look up. It is saved by hand here, so the end
    // of the test releases that one entry.
    Series* empty = make_block(nullptr, 0);
    save_series(empty);
    Value p;
    set_series(p, T_PATH, series_id(empty));
    Cursor c{empty, 0};
    EXPECT_EQ(eval_path(p, c)->type, T_PATH);
    restore_protect_depth(protect_depth() - 1);
}

// A collection at every allocation while a field is set from a read of
// itself: the object the set-path began with and the values read and made
// must outlive every collection in the value's expression.
TEST_F(Path, FieldUpdatesSurviveACollectionAtEveryAllocation) {
    TortureMode torture;
    // In the third row the set-path starts on the first object, which q still names; the paren
    // then gives o a new one. The 7 must land in q/n, while o/n reads [5] from the new object.
    const struct {
        const char* code;
        const char* expected;
    } rows[] = {
        {"o: context [n: [0]] loop 3 [o/n: reduce [o/n]] o/n", "[[[[0]]]]"},
        {"o: context [n: 0] f: func [x] [reduce [x]] loop 3 [o/n: f o/n] o/n", "[[[0]]]"},
        {"o: context [n: 1] q: o o/n: (o: context [n: reduce [5]] 7) reduce [q/n o/n]", "[7 [5]]"},
        {"o: context [n: 1] o/n: o/n + (o: context [n: reduce [5]] 2) reduce [o/n]", "[[5]]"},
    };
    // Without collections during the rows, right results would prove nothing about what is kept
    // alive.
    const uint32_t before = mem.collections;
    for (const auto& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.code;
    EXPECT_GT(mem.collections, before + 10) << "the collector ran";
}

}  // namespace
