/*
 * Runs short scripts and compares the shown result or the raised error code, to pin how a call
 * gathers arguments, handles refinements and treats return, exit, break and errors. Some tests
 * call functions and actions from native code instead, with an array of value pointers. Where a
 * call is abandoned midway, the tests also check what it leaves behind: the function's frame must
 * not stay busy, and the argument stack must be back at its former depth.
 */
#include <gtest/gtest.h>

#include "runtime/eval.h"
#include "runtime/natives/control.h"
#include "support/eval_world.h"

namespace {

using test_support::show;

class Call : public test_support::EvalWorld {};

struct Row {
    const char* name;
    const char* code;
    const char* expected;
};

TEST_F(Call, Functions) {
    // The row with f n - 1 n + m depends on when the new arguments reach the frame. Each is
    // computed from the caller's values, so f 3 0 goes on to 2 3, 1 5 and 0 6 and gives 6. Were n
    // overwritten before n + m is evaluated, the calls would be 2 2, 1 3 and 0 3 and give 3.
    const Row rows[] = {
        {"arguments in order", "f: func [a b] [a - b] f 5 3", "2"},
        {"an argument takes a whole expression", "f: func [a b] [a - b] f 1 + 4 3", "2"},
        {"a typed argument", "f: func [a [integer!]] [a + 1] f 1", "2"},
        {"a pseudo-type argument", "f: func [a [number!]] [a] f 7", "7"},
        {"an optional argument at the end", "f: func [a [any-type!]] [1] f", "1"},
        {"refinements are none when unused", "f: func [/a] [a] f", "none"},
        {"a used refinement is true", "f: func [/a] [a] f/a", "true"},
        {"refinements take the path's order", "f: func [/a x /b y] [reduce [x y]] f/b/a 1 2", "[2 1]"},
        {"and the declared order when named so", "f: func [/a x /b y] [reduce [x y]] f/a/b 1 2", "[1 2]"},
        {"an unused refinement's argument is none", "f: func [/a x /b y] [reduce [x y]] f/b 2", "[none 2]"},
        {"a lit-word argument is not evaluated", "f: func ['w] [w] f here", "here"},
        {"a get-word there is", "v: 3 f: func ['w] [w] f :v", "3"},
        {"a lit-word argument at the end is unset", "f: func ['w [any-type!]] [1] f", "1"},
        {"a get-word argument gives a word's value", "v: 4 f: func [:w] [w] f v", "4"},
        {"without calling it", "g: func [] [9] f: func [:w] [:w] h: f g h", "9"},
        {"recursion", "fact: func [n] [either n < 2 [1] [n * fact n - 1]] fact 5", "120"},
        {"the caller's values come back", "f: func [n] [if n > 0 [f n - 1] n] f 3", "3"},
        {"arguments still see the caller's values", "f: func [n m] [either n = 0 [m] [f n - 1 n + m]] f 3 0", "6"},
        {"return gives its value", "f: func [] [return 1 2] f", "1"},
        {"exit gives unset", "f: func [] [exit 2] error? f", "false"},
        {"a throw function passes return on", "g: func [[throw]] [return 5] h: func [] [g 6] h", "5"},
        {"a described throw function", "g: func [\"doc\" [throw]] [return 5] h: func [] [g 6] h", "5"},
        {"make function!", "f: make function! [a] [a + 1] f 1", "2"},
        {"first of a function", "f: func [a /b c] [a] first :f", "[a /b c]"},
        {"second of a function", "f: func [a [integer!]] [a] second :f", "[a [datatype 29]]"},
        {"third of a function", "f: func [a] [a + 1] third :f", "[a + 1]"},
        {"pick 3 of a function", "f: func [a] [a] pick :f 3", "[a]"},
        {"third of an action", "third :negate", "21"},
        {"third of a native", "third :func", "none"},
        {"a prefix operator called through its word", "sum: :+ sum 2 3", "5"},
    };
    for (const Row& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.name << ": " << r.code;
}

TEST_F(Call, CatchFunctionsThrowReturnedErrorsFromTheCall) {
    // Here try turns the division error into a value and return passes it out of g. The catch
    // attribute makes the call raise it again, so the script fails.
    EXPECT_EQ(raised("g: func [[catch]] [return try [1 / 0]] g"), ERR_ZERO_DIVIDE);
    // The same value comes out of g2 as an ordinary result: it is stored in a, and the script goes
    // on to 1.
    const Value r = run("g2: func [] [return try [1 / 0]] a: g2 1");
    EXPECT_EQ(show(r), "1");
    EXPECT_EQ(show(get_global("a")), "error 400") << "without catch the error is the result";
}

TEST_F(Call, ReflectionErrors) {
    // Picks 1 to 3 give the argument words, the words with their types, and the body. The numbers
    // just outside that range, 4 and 0, raise the same error.
    EXPECT_EQ(raised("f: func [a] [a] pick :f 4"), ERR_PAST_END);
    EXPECT_EQ(raised("f: func [a] [a] pick :f 0"), ERR_PAST_END);
    EXPECT_EQ(raised("f: func [a] [a] negate :f"), ERR_CANNOT_USE);
}

TEST_F(Call, FunctionsCompareByCell) {
    EXPECT_EQ(show(run("f: func [a] [a] g: :f :f = :g")), "true");
    // An equal spec and body do not make two functions equal. Each func makes a function of its
    // own, while :f above copies the cell of an existing one.
    EXPECT_EQ(show(run("f: func [a] [a] g: func [a] [a] :f = :g")), "false");
}

TEST_F(Call, ApplyFromNativeCode) {
    run("f: func [a b /c] [reduce [a b c]]");
    const Value f = get_global("f");
    Value one, two;
    set_integer(one, 1);
    set_integer(two, 2);
    // The third entry lines up with /c, yet c comes out as none: arguments given by position do
    // not switch a refinement on.
    const Value* args[] = {&one, nullptr, &two};
    EXPECT_EQ(show(*apply_function(f, args, 3)), "[1 none none]") << "a null is none; refinements stay none";
    const Value* two_args[] = {&one, &two};
    EXPECT_EQ(show(*apply_function(f, two_args, 2)), "[1 2 none]");
    run("r: func [] [return 3]");
    EXPECT_EQ(show(*apply_function(get_global("r"), nullptr, 0)), "3") << "return at the boundary";
}

TEST_F(Call, ApplyRestoresTheFrameAfterAnError) {
    run("f: func [a] [if a = 1 [1 / 0] a]");
    const Value f = get_global("f");
    Value one;
    set_integer(one, 1);
    const Value* args[] = {&one};
    const CatchState saved = CatchState::save();
    int got = -1;
    try {
        apply_function(f, args, 1);
    } catch (const ScriptError& e) {
        saved.restore();
        got = error_code(e.error);
    }
    EXPECT_EQ(got, ERR_ZERO_DIVIDE);
    // The frame outlives the call and is used again by the next one, so the error has to clear the
    // busy mark on its way out. The plain call below then gets its own argument, 5, and not the 1
    // left from the failed call.
    EXPECT_FALSE(frame_at(func_frame(f))->flags & FRAME_BUSY);
    EXPECT_EQ(show(run("f 5")), "5");
}

TEST_F(Call, CallActionUsesTheActionsFrame) {
    Value n;
    set_integer(n, 6);
    const Value* args[] = {&n};
    EXPECT_EQ(show(*call_action(get_global("negate"), args, 1)), "-6");
}

TEST_F(Call, ABreakArrivingAsAnArgumentAbandonsTheCall) {
    // The break leaves the loop while f is still gathering its argument. The body never runs, so
    // 99 does not appear, and evaluation goes on after the loop with 5.
    EXPECT_EQ(show(run("f: func [a] [99] loop 2 [f break] 5")), "5");
    EXPECT_FALSE(frame_at(func_frame(get_global("f")))->flags & FRAME_BUSY);
}

}  // namespace

// A call takes its shape from the native's own frame, so a native on the
// conditional's function but of another spec keeps its own argument kinds.
TEST_F(Call, NativesOfAnotherSpecKeepTheirOwnArguments) {
    native("either", "condition true-block [block!] false-block [block!]", ::native_either);
    native("pick-by", "'c t [block!] f [block!]", ::native_either);
    native("either-of-four", "c t [block!] f [block!] d", ::native_either);
    // In these rows x is false. The lit-word spec of pick-by takes the word x itself, which counts
    // as true, so the first block is chosen; either evaluates x and chooses the second. In the
    // last row p names either in the first run of b and pick-by in the second. A call shape
    // remembered from the first run would give [2 2] instead of [2 1].
    const Row rows[] = {
        {"a literal condition is the word itself", "x: 1 = 2 pick-by x [1] [2]", "1"},
        {"the conditional's own spec evaluates it", "x: 1 = 2 either x [1] [2]", "2"},
        {"one after the other, each its own", "x: 1 = 2 reduce [pick-by x [1] [2] either x [1] [2] pick-by x [3] [4]]",
         "[1 2 3]"},
        {"a fourth argument is taken and left", "either-of-four 1 = 2 [1] [2] 3", "2"},
        {"a word rebound between two runs of one block",
         "x: 1 = 2 b: [p x [1] [2]] p: :either r: do b p: :pick-by reduce [r do b]", "[2 1]"},
    };
    for (const Row& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.name << ": " << r.code;
}

TEST_F(Call, PlainCallsLeaveTheArgumentStackAsTheyFoundIt) {
    // Each script below gives up a call after some arguments may already be on the stack: through
    // a wrong type, a missing argument, an error in a nested call, a break or a return. The depth
    // is compared once at the end, so anything left behind by one of them shows up there.
    const uint32_t depth = arg_depth();
    EXPECT_EQ(raised("either 1 2 [3]"), ERR_EXPECT_ARG);
    EXPECT_EQ(raised("negate"), ERR_NO_ARG) << "an argument missing at the end";
    EXPECT_EQ(raised("negate negate 1 / 0"), ERR_ZERO_DIVIDE) << "an error out of a nested call";
    EXPECT_EQ(show(run("loop 2 [either break [1] [2]] 5")), "5") << "a break as an argument abandons the call";
    // The return passes through two waiting calls of negate, so neither is applied and the 4 comes
    // out unchanged.
    EXPECT_EQ(show(run("f: func [] [negate negate return 4] f")), "4") << "so does a return, nested";
    EXPECT_EQ(arg_depth(), depth);
}
