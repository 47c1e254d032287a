/*
 * Scripts run against the control natives, and the answer, shown as text, or the error number is
 * compared with the expected one. The fixture puts those natives and three helpers into an
 * evaluator world before a test starts; a helper can then raise an error or report stack depths
 * from inside a script. Beyond answers, the tests hold the evaluator's own counters, its position
 * at console polls, and the depths of three stacks across early exits. The last fixture repeats a
 * choice of scripts while the collector runs at every allocation, so a result has to be kept alive
 * to come out right.
 */
#include "runtime/natives/control.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/torture.h"

#include <string>
#include <vector>

#include "runtime/gc.h"
#include "runtime/scan.h"
#include "support/eval_world.h"

namespace {

using namespace test_support;

// The type test comes first, so a value that is not an integer answers false and as_integer is not
// reached for it.
Value* test_even_q(Value* args, Cursor&) {
    return args[0].type == T_INTEGER && as_integer(args[0]) % 2 == 0 ? true_value : false_value;
}

// Raises error 400 (a raised error leaving a loop).
Value* test_fail(Value*, Cursor&) { raise_error(ERR_ZERO_DIVIDE); }

// The depths of the protect, frame and argument stacks, as a script sees nothing of them.
Value* test_depth(Value*, Cursor&) {
    // The braced list is complete before the first pass of the loop, so the three depths belong to
    // one moment and appending cannot shift a later reading.
    Series* depths = make_block(nullptr, 0);
    for (const uint32_t depth : {protect_depth(), frame_stack->tail, arg_depth()}) {
        Value n;
        set_integer(n, static_cast<int32_t>(depth));
        append_value(depths, n);
    }
    set_series(*result_value, T_BLOCK, series_id(depths));
    return result_value;
}

// Scripts here see natives by the names given in SetUp, so a test that needs a further word has to
// have it registered there or set as a global.
class Control : public EvalWorld {
protected:
    // The base world has to stand before words can be set in it. none, true and false are set as
    // globals because the scripts reach them as ordinary words. In the specs a quoted argument
    // such as 'word is taken unevaluated, which lets "repeat i 3 [...]" name a word that has no
    // value yet.
    void SetUp() override {
        EvalWorld::SetUp();
        set_global("none", *none_value);
        set_global("true", *true_value);
        set_global("false", *false_value);
        native("all", "block [block!]", ::native_all);
        native("any", "block [block!]", ::native_any);
        native("if", "condition then-block [block!] /else else-block [block!]", ::native_if);
        native("either", "condition true-block [block!] false-block [block!]", ::native_either);
        native("unless", "condition block [block!]", ::native_unless);
        native("case", "block [block!] /all", ::native_case);
        native("switch", "value cases [block!] /default case /all", ::native_switch);
        native("not", "value", ::native_not);
        native("comment", "value", ::native_comment);
        native("else", "", ::native_else);
        native("break", "/return value [any-type!]", ::native_break);
        native("return", "value [any-type!]", ::native_return);
        native("exit", "", ::native_exit);
        native("throw", "value [any-type!] /name word [word!]", ::native_throw);
        native("catch", "block [block!] /name word [word! block!]", ::native_catch);
        native("try", "block [block!]", ::native_try);
        native("do", "value /args arg /next", ::native_do);
        native("reduce", "value /only words [block! none!]", ::native_reduce);
        native("compose", "value /deep /only", ::native_compose);
        native("loop", "count [integer!] block [block!]", ::native_loop);
        native("repeat", "'word [word!] value [integer! series!] body [block!]", ::native_repeat);
        native("for", "'word start [integer!] end [integer!] bump [integer!] body [block!]", ::native_for);
        native("while", "cond-block [block!] body-block [block!]", ::native_while);
        native("until", "block [block!]", ::native_until);
        native("foreach", "'word [get-word! word! block!] data [series!] body [block!]", ::native_foreach);
        native("remove-each", "'word [get-word! word! block!] data [series!] body [block!]", ::native_remove_each);
        native("even?", "value", test_even_q);
        native("fail", "", test_fail);
        native("depth", "", test_depth);
    }

};

}  // namespace

// An unset value is made with comment, which answers unset whatever it is given. In "any [none
// comment 1 4]" none is passed over, comment 1 yields unset, and that counts as true, so any stops
// there and 4 is not reached. Zero counts as true as well, hence "not 0" is false.
TEST_F(Control, Conditionals) {
    check({
        {"all of nothing is true", "all []", "true"},
        {"all stops at none", "all [1 none 2]", "none"},
        {"all answers the last value", "all [1 2 3]", "3"},
        {"any of nothing is none", "any []", "none"},
        {"any answers the first true value", "any [none false 3]", "3"},
        {"unset counts as true in any", "any [none comment 1 4]", "unset"},
        {"if true runs its block", "if 1 = 1 [5]", "5"},
        {"if false is none", "if 1 = 2 [5]", "none"},
        {"if/else runs the other block", "if/else 1 = 2 [5] [6]", "6"},
        {"either false", "either none [1] [2]", "2"},
        {"unless false runs", "unless false [7]", "7"},
        {"unless true is none", "unless 3 [7]", "none"},
        {"not none", "not none", "true"},
        {"not of a value", "not 0", "false"},
        {"comment is unset", "comment [1 2]", "unset"},
    });
}

// All and any of a block written out, a call of one simple argument, and an
// argument or operand that a path picks from a block take their steps at
// once, beside the conditionals' own route: each step, call and block still
// counts as the general steps count it, and what does not fit those forms
// (an operator after the last block, an error in the chosen block) answers
// as it always has.
TEST_F(Control, ShortStepsCountAsTheGeneralOnes) {
    // The three numbers are increases over one run. "if v [1]" evaluates if, v, the block and the
    // 1 inside it, which makes 4 values; it makes 1 call and runs 2 blocks, the script and the
    // chosen one. Operators add a call but no value: "1 + b/2 * 3" is 3 values and 2 calls, worked
    // from left to right as (1 + 1) * 3. The block given to any or all does not count as a block
    // run.
    struct Counted {
        const char* code;
        const char* expected;
        uint64_t values, calls, blocks;
    };
    const Counted rows[] = {
        {"if v [1]", "1", 4, 1, 2},
        {"if n [1]", "none", 3, 1, 1},
        {"if 1 [w]", "3", 4, 1, 2},
        {"if v [1 2]", "2", 5, 1, 2},
        {"if v [not n]", "true", 5, 2, 2},
        {"either v [1] [2]", "1", 5, 1, 2},
        {"either n [1] [x: 1 2]", "2", 7, 1, 2},
        {"unless n [1]", "1", 4, 1, 2},
        {"unless v [1]", "none", 3, 1, 1},
        {"not v", "false", 2, 1, 1},
        {"any [n 1]", "1", 4, 1, 1},
        {"all [1 2]", "2", 4, 1, 1},
        {"any [n]", "none", 3, 1, 1},
        {"all [n 1]", "none", 3, 1, 1},
        {"not b/2", "false", 2, 1, 1},
        {"not b/1", "true", 2, 1, 1},
        {"not b/3", "true", 2, 1, 1},
        {"either b/2 [1] [2]", "1", 5, 1, 2},
        {"1 = b/2", "true", 2, 1, 1},
        {"1 + b/2 * 3", "6", 3, 2, 1},
        {"1 = not n", "false", 3, 2, 1},
    };
    // b holds none and 1, so b/1 picks a false value, b/2 a true one, and b/3 lies past the tail
    // and acts as none.
    run("v: true n: none w: 3 b: reduce [none 1]");
    for (const Counted& r : rows) {
        // The counters keep growing from row to row, so a copy is taken before each run and only
        // the differences are compared.
        const EvalState before = eval;
        const uint64_t evaluated_before = values_evaluated();
        EXPECT_EQ(show(run(r.code)), r.expected) << r.code;
        EXPECT_EQ(values_evaluated() - evaluated_before, r.values) << r.code;
        EXPECT_EQ(eval.functions_called - before.functions_called, r.calls) << r.code;
        EXPECT_EQ(eval.blocks_run - before.blocks_run, r.blocks) << r.code;
    }
    // The operator binds to the last argument, so this asks for [2] + 1, which a block refuses,
    // before either can choose.
    EXPECT_EQ(raised("either v [1] [2] + 1"), ERR_CANNOT_USE) << "the operator takes the last block";
    EXPECT_EQ(raised("either v [fail] [2]"), ERR_ZERO_DIVIDE) << "the chosen block's error";
    EXPECT_EQ(raised("if v [u]"), ERR_NO_VALUE) << "a word of no value in a block of one word";
    // This leaves if set to 5 in this world, so no later script in the test may use it as the
    // conditional. The same holds for any after the last line.
    EXPECT_EQ(show(run("if v [if: 5 if]")), "5") << "a block that sets the conditional's own word";
    EXPECT_EQ(raised("any [n] + 1"), ERR_CANNOT_USE) << "the operator takes any's block";
    EXPECT_EQ(raised("all [1 u]"), ERR_NO_VALUE) << "an error in all's block";
    EXPECT_EQ(show(run("any [any: 5 6]")), "5") << "a block that sets any's own word";
}

// The value after a true condition is evaluated, and a block found there is then run: "case [1 = 1
// 3 + 4]" answers 7. With /all the later conditions are tried too and the last true block gives
// the answer, while a condition that is unset is an error rather than true.
TEST_F(Control, Case) {
    check({
        {"the block after the first true condition", "case [false [1] true [2]]", "2"},
        {"a true condition with nothing after it", "case [true]", "true"},
        {"case/all answers the last true block", "case/all [true [1] true [2]]", "2"},
        {"case/all without a true condition", "case/all [false [1] none [2]]", "none"},
        {"a value that is not a block is the answer", "case [1 = 1 3 + 4]", "7"},
        {"an unset block result counts as true", "case [true [comment 1]]", "true"},
        {"nothing true is none", "case [false [1]]", "none"},
        {"a break inside travels", "loop 2 [case [true [break/return 9]]]", "9"},
    });
    check_errors({
        {"an unset condition", "case [comment 1 [2]]", 308},
        {"else is obsolete", "else", 320},
    });
}

// After a match the next block is run and keys between are skipped: in "switch 2 [1 [11] 2 3
// [33]]" the 2 matches, 3 is passed over and [33] runs. With /all the search goes on after a
// block, so x goes from 0 to 1 at the first key 1 and to 11 at the second; without it x stays at
// 1.
TEST_F(Control, Switch) {
    check({
        {"the block after the matching value", "switch 2 [1 [11] 2 3 [33]]", "33"},
        {"text matches without regard to case", "switch \"A\" [\"a\" [1]]", "1"},
        {"words match by symbol", "switch 'b ['a [1] 'b [2]]", "2"},
        {"/default block when nothing matches", "switch/default 9 [1 [11]] [5 + 5]", "10"},
        {"/default value when nothing matches", "switch/default 9 [1 [11]] 7", "7"},
        {"nothing matched, no default", "switch 9 [1 [11]]", "none"},
        {"blocks are never keys", "switch [1] [[1] [2]]", "none"},
        {"/all runs every match", "x: 0 switch/all 1 [1 [x: x + 1] 2 [x: 100] 1 [x: x + 10]] x", "11"},
        {"without /all only the first match", "x: 0 switch 1 [1 [x: x + 1] 1 [x: x + 10]] x", "1"},
    });
}

// The loop steps from whatever the body left in the word: with "i: i + 4" the word goes 1 to 5,
// steps to 6, goes to 10, steps to 11 and ends after two runs. The rows at the integer limits need
// the end to be found without wrapping round. In the repeat to 2147483647, i takes 1, 2, 3, is set
// to 2147483645, and then takes the last two values, giving five runs.
TEST_F(Control, CountingLoops) {
    check({
        {"loop 0 is unset", "loop 0 [1]", "unset"},
        {"loop with a negative count", "loop -3 [1]", "unset"},
        {"loop counts", "x: 0 loop 4 [x: x + 1]", "4"},
        {"break/return gives the loop's answer", "loop 5 [break/return 8]", "8"},
        {"a plain break is unset", "loop 5 [break]", "unset"},
        {"repeat sees 1 to n", "s: 0 repeat i 3 [s: s + i] s", "6"},
        {"repeat 0 is unset", "repeat i 0 [1]", "unset"},
        {"repeat over a block", "b: [] repeat x [a b] [b: reduce [b x]] b", "[[[] a] b]"},
        {"repeat's word is local", "i: 5 repeat i 2 [i] i", "5"},
        {"a body that sets the word moves the loop", "n: 0 repeat i 10 [n: n + 1 i: i + 4] n", "2"},
        {"for up", "s: 0 for i 1 4 1 [s: s + i] s", "10"},
        {"for down", "b: [] for i 3 1 -1 [b: reduce [b i]] b", "[[[[] 3] 2] 1]"},
        {"for to the largest integer", "n: 0 for i 2147483646 2147483647 1 [n: n + 1] n", "2"},
        {"for to the smallest integer", "n: 0 for i -2147483647 -2147483648 -1 [n: n + 1] n", "2"},
        {"repeat to the largest integer", "n: 0 repeat i 2147483647 [n: n + 1 if i = 3 [i: 2147483645]] n", "5"},
        {"while", "x: 0 while [x < 3] [x: x + 1]", "3"},
        {"while false at once is none", "while [false] [1]", "none"},
        {"break in the condition", "while [break/return 4] [1]", "4"},
        {"until", "x: 0 until [x: x + 1 x = 3]", "true"},
    });
    check_errors({
        {"an unset while condition", "while [comment 1] [1]", 308},
        {"an unset until result", "until [comment 1]", 308},
    });
}

// A console poll that a loop's countdown runs: what it sees, and what it
// changes at its poll numbered `change_at` (b's right operand becomes c's
// word), `protect_at` (s protected) and `collect_at` (a collection asked for).
struct ScriptedPoll {
    // calls is raised before it is compared, so polls are numbered from 1 and a setting of -1 is
    // never met.
    int calls, change_at, protect_at, collect_at;
    std::vector<std::pair<uint64_t, Cursor>> seen;  // values evaluated and position at each poll
    int32_t s_seen;                                  // s at the change or the protection
};
// The hook is a plain function without arguments, so its plan and its record have to live in a
// global.
ScriptedPoll scripted;

// Position and count are recorded before anything is changed, so each record shows the loop as the
// poll found it. The change overwrites cell 3 of [s: s + u], the right operand u, with the word v
// that c holds, and the series is stamped after that direct write.
void scripted_poll() {
    scripted.calls++;
    scripted.seen.emplace_back(values_evaluated(), eval.eval_position);
    Value* s = find_global_value(intern_symbol("s"));
    if (scripted.calls == scripted.change_at || scripted.calls == scripted.protect_at) scripted.s_seen = as_integer(*s);
    if (scripted.calls == scripted.change_at) {
        Series* body = series_of(*find_global_value(intern_symbol("b")));
        *block_at(body, 3) = *block_at(series_of(*find_global_value(intern_symbol("c"))), 0);
        stamp_series(body);
    }
    // The entry's number is the distance of s from the start of global_words. The protection stays
    // on after the poll, and the test takes it off itself.
    if (scripted.calls == scripted.protect_at)
        mark_entry_protected(global_words, static_cast<uint32_t>(find_global_word(intern_symbol("s")) - block_data(global_words)), true);
    if (scripted.calls == scripted.collect_at) request_collection();
}

// A body of one update runs without its block run: at every count where the
// countdown ends it stands where the block run stands (at the set-word's
// count on the previous iteration's b, at a's on the set-word, at b's on a),
// and it takes what the poll changed from the next iteration on.
TEST_F(Control, ALoopOfOneUpdateAsThePollSeesIt) {
    // The hook is shared by the whole process, so it is put back straight after the run and before
    // the first ASSERT, which could leave the test early.
    void (*const saved_hook)() = console_poll_hook;
    console_poll_hook = scripted_poll;
    // The third poll swaps the operand and the fifth asks for a collection, so the loop has to go
    // on correctly after both. Nothing is protected in this run.
    scripted = ScriptedPoll{0, 3, -1, 5, {}, 0};
    // The final b makes the script answer the body block itself, which is needed below to tell
    // positions inside the body from others.
    const Value body = run("u: 1 v: 10 s: 0 b: [s: s + u] c: [v] loop 4000 b b");
    console_poll_hook = saved_hook;
    const Series* block = series_of(body);
    ASSERT_GE(scripted.calls, 10);
    // Up to the change each iteration added u, which is 1, so s equals the number of finished
    // iterations. If s were 300 at the change, 301 iterations would have added 1 and the other
    // 3699 would add 10 each, for a total of 37291.
    const int32_t taken = scripted.s_seen + 1;  // the iteration under way at the change took u
    EXPECT_EQ(show(get_global("s")), std::to_string(taken + (4000 - taken) * 10));
    // Each count's place in its iteration, from the position: b, the set-word, a.
    auto phase = [](uint32_t index) { return index == 3 ? 0 : index == 0 ? 1 : index == 1 ? 2 : -1; };
    int in_body = 0;
    // Neighbouring polls are compared in pairs, so the walk stops one short of the end; the size
    // is at least ten here, as asserted above.
    for (size_t k = 0; k + 1 < scripted.seen.size(); k++) {
        const auto& [values, at] = scripted.seen[k];
        const auto& [next_values, next_at] = scripted.seen[k + 1];
        // A poll taken outside the body, such as during the script's setting up, has no phase, so
        // its pairs are left out.
        if (at.series != block || next_at.series != block) continue;
        in_body++;
        ASSERT_NE(phase(at.index), -1) << "poll " << k << " at " << at.index;
        // One iteration evaluates three values, so the count between two polls fixes the next
        // position. From phase 1 with 1000 values between, (1 + 1000) % 3 is 2, and the next poll
        // must stand at index 1.
        EXPECT_EQ(phase(next_at.index), static_cast<int>((phase(at.index) + (next_values - values)) % 3))
            << "poll " << k + 1 << " at " << next_at.index;
    }
    // Without a minimum of compared pairs the loop above could pass by skipping them all.
    EXPECT_GE(in_body, 8);

    console_poll_hook = scripted_poll;
    // A fresh plan also empties the earlier record. This time s is protected at the second poll,
    // and nothing else is changed.
    scripted = ScriptedPoll{0, -1, 2, -1, {}, 0};
    const int error = raised("s: 0 loop 4000 [s: s + u]");
    console_poll_hook = saved_hook;
    EXPECT_EQ(error, ERR_LOCKED_WORD);
    // s_seen was read at the moment of protection, so equality shows that the value worked out
    // afterwards was not stored.
    EXPECT_EQ(show(get_global("s")), std::to_string(scripted.s_seen)) << "the refused iteration stores nothing";
    mark_entry_protected(global_words, static_cast<uint32_t>(find_global_word(intern_symbol("s")) - block_data(global_words)), false);
}

// A record that runs past the tail is filled with none: [a b] over [1 2 3] gives 1 2 and then 3
// none. remove-each drops the items of a record whose body result is true, so over [1 2 3 4 5]
// with a = 3 it takes out 3 4. On a break the records already marked still go and the rest stay:
// from [2 4 5 6] the 2 and 4 go, while 6, which was not visited, is kept.
TEST_F(Control, Foreach) {
    check({
        {"the last body result", "foreach x [1 2 3] [x]", "3"},
        {"nothing to walk is none", "foreach x [] [1]", "none"},
        {"break/return", "foreach x [1 2 3] [if x = 2 [break/return 10]]", "10"},
        {"two words, none past the tail", "n: 0 foreach [a b] [1 2 3] [n: n + 1 c: b] reduce [n c]", "[2 none]"},
        {"the words are local", "x: 7 foreach x [1 2] [x] x", "7"},
        {"a return travels on", "f: func [] [foreach x [1 2] [return x] 5] f", "1"},
        {"a body that empties the series stops", "b: [1 2 3 4] n: 0 foreach x b [n: n + 1 remove-each y b [true]] n",
         "1"},
        {"remove-each keeps the false records", "remove-each x [1 2 3 4] [even? x]", "[1 3]"},
        {"remove-each with two words", "remove-each [a b] [1 2 3 4 5] [a = 3]", "[1 2 5]"},
        {"remove-each applies marks made before a break",
         "remove-each x [2 4 5 6] [if x = 5 [break] even? x]", "[5 6]"},
        {"remove-each after the body shortened the series",
         "b: [2 4 6 8] remove-each x b [if x = 4 [remove-each y b [y = 8]] true] b", "[]"},
    });
    check_errors({
        {"a loop word that is not a word", "foreach [a 1] [1 2] [a]", 305},
        {"an empty block of words", "foreach [] [1 2] [1]", 305},
    });
}

// The type of the series decides what the loop word receives: a character for a string, an integer
// for a binary.
TEST_F(Control, ForeachOverBytes) {
    Value text;
    set_string(&text, "ab", 2);
    set_global("text", text);
    Value bytes;
    const uint8_t raw[] = {1, 2};
    set_series(bytes, T_BINARY, series_id(make_bytes(raw, 2)));
    set_global("bytes", bytes);
    // foreach answers its last body result, so the character from the second byte comes back.
    const Value c = run("foreach c text [c]");
    EXPECT_EQ(c.type, T_CHAR) << "got " << show(c);
    EXPECT_EQ(as_char(c), static_cast<uint32_t>('b'));
    check({{"an integer per byte of a binary", "s: 0 foreach b bytes [s: s + b] s", "3"}});
    Value image;
    // Two loose bytes are enough to stand for a picture, since the loops are expected to refuse
    // the type with error 304.
    set_series(image, T_IMAGE, series_id(make_bytes(raw, 2)));
    set_global("picture", image);
    check_errors({
        {"foreach refuses an image", "foreach x picture [x]", 304},
        {"remove-each refuses an image", "remove-each x picture [x]", 304},
        {"repeat refuses an image", "repeat x picture [x]", 304},
    });
}

// Every way out of a loop leaves the protect, frame and argument stacks as they were.
TEST_F(Control, LoopsKeepTheStacksBalanced) {
    // Scripts that raise an error do so inside try and keep it in r, so the outer script goes on
    // to its second measurement. "g 5" fails only when n has come down to 0, with six calls of g
    // to unwind at once.
    const char* exits[] = {
        "foreach x [1 2] [x]",
        "foreach x [1 2] [break]",
        "foreach x [1 2] [break/return 3]",
        "f: func [] [foreach x [1 2] [return 1]] f",
        "catch [foreach x [1 2] [throw 1]]",
        "r: try [foreach x [1 2] [fail]]",
        "remove-each x [1 2] [break]",
        "r: try [remove-each x [1 2] [fail]]",
        "r: try [repeat i 3 [fail]]",
        "repeat i 3 [break]",
        "r: try [for i 1 3 1 [fail]]",
        "r: try [while [true] [fail]]",
        "compose [(1) ([2])]",
        "r: try [compose/deep [[(fail)]]]",
        "r: try [fail]",
        "r: try [do [fail]]",
        "g: func [n] [either n = 0 [fail] [g n - 1]] r: try [g 5]",
        "o: context [a: 1] r: try [o/a: fail]",
        "r: try [1 + fail]",
        "reduce [1 2 + 3]",
        "loop 1 [reduce [1 break]]",
        "catch [reduce [1 throw 2]]",
        "r: try [reduce [1 fail]]",
    };
    for (const char* code : exits) {
        // Both depths are taken in one script at the same level, one on each side of the exit, so
        // a difference can only come from the code between them.
        run((std::string("before: depth ") + code + " after: depth").c_str());
        const Value before = get_global("before");
        const Value after = get_global("after");
        EXPECT_EQ(show(before), show(after)) << code << ": the depths of the protect, frame and argument stacks";
    }
}

// A plain catch takes named and unnamed throws alike, but catch/name takes only its own names. In
// "catch [catch/name [throw/name 5 'a] 'b 9]" the inner catch does not know 'a, so the throw
// passes it, the 9 is skipped and the outer catch answers 5.
TEST_F(Control, Exits) {
    check({
        {"catch a throw", "catch [throw 5]", "5"},
        {"catch without a throw", "catch [1 2]", "2"},
        {"a named throw, not caught by another name", "catch [catch/name [throw/name 5 'a] 'b]", "5"},
        {"a named throw caught by its name", "catch/name [throw/name 5 'a] 'a", "5"},
        {"a named throw caught by a block of names", "catch/name [throw/name 5 'a] [b a]", "5"},
        {"an unnamed throw passes a named catch", "catch [catch/name [throw 6] 'a 1]", "6"},
        {"the outer throw wins", "catch [catch/name [throw/name 5 'a] 'b 9]", "5"},
        {"exit leaves a function unset", "f: func [] [exit 1] f", "unset"},
        {"return gives the value", "f: func [] [return 4 1] f", "4"},
        {"try answers the result", "try [1 + 1]", "2"},
        {"try answers the raised error", "r: try [fail]", "error 400"},
    });
    // With no other catch around it the throw leaves the script, and run hands it back as an error
    // value, whose code is 2.
    const Value passed = run("catch/name [throw/name 5 'a] 'b");
    ASSERT_EQ(passed.type, T_ERROR) << "got " << show(passed);
    EXPECT_EQ(error_code(passed), 2) << "the throw travels on unchanged";
}

// A paren written in a script would be evaluated where it stands, so one is built here and reached
// through a word. The function rows use :negate and :+ to fetch the function without calling it;
// do then takes the arguments that follow in the script. With /next the answer is a block of the
// first result and the remaining input, so "[1 + 1 2]" gives 2 and [2].
TEST_F(Control, Do) {
    Value paren;
    set_series(paren, T_PAREN, series_id(code("2 + 2")));
    set_global("paren", paren);
    check({
        {"a block", "do [1 + 2]", "3"},
        {"a paren", "do paren", "4"},
        {"text", "do \"1 + 2\"", "3"},
        {"text with /next", "do/next \"1 + 2 5\"", "[3 [5]]"},
        {"/next answers the result and the position", "do/next [1 + 1 2]", "[2 [2]]"},
        {"/next at the end", "do/next []", "[unset []]"},
        {"/next passes a throw on", "catch [do/next [throw 3 4]]", "3"},
        {"a function takes the arguments after do", "do :negate 4", "-4"},
        {"an op in front takes two arguments", "do :+ 1 2", "3"},
        {"a function path with refinements", "do 'if/else false [1] [2]", "2"},
        {"a path that names no function", "p: 3x4 do 'p/x", "3"},
        {"another value is answered as it is", "do 5", "5"},
        {"a word's value", "x: [1 + 6] do 'x", "7"},
    });
}

// A block that a paren yields is spliced in item by item unless /only is given, so ([a b]) adds
// two words or one block. reduce/only leaves the listed words unevaluated: y stays a word though
// it has no value, while x becomes 1. An error from try may be stored in a word inside a reduced
// block, but standing as a result of its own it is raised.
TEST_F(Control, ReduceAndCompose) {
    check({
        {"reduce a block", "reduce [1 + 1 3]", "[2 3]"},
        {"reduce another value", "reduce 4", "4"},
        {"an error set to a word is reduced as a value", "b: reduce [x: try [fail] 2] 3", "3"},
        {"a break leaves the reduce", "loop 2 [reduce [1 break/return 9]]", "9"},
        {"reduce/only with a list of words kept", "x: 1 reduce/only [x y] [y]", "[1 y]"},
        {"compose", "compose [(1 + 1) ([a b]) x]", "[2 a b x]"},
        {"compose/only keeps a block whole", "compose/only [(1 + 1) ([a b]) x]", "[2 [a b] x]"},
        {"compose/deep", "compose/deep [[(1)]]", "[[1]]"},
        {"compose without /deep leaves blocks", "compose [[(1)]]", "[[(1)]]"},
        {"an unset paren adds nothing", "compose [1 (comment 2) 3]", "[1 3]"},
        {"compose of a non-block", "compose 3", "3"},
        {"a throw in a paren travels", "catch [compose [(throw 5)]]", "5"},
    });
    check_errors({
        {"reduce/only of a non-block", "reduce/only 3 none", 305},
        {"an error reduced as a value is raised", "reduce [1 try [fail] 2]", 400},
    });
    // A block longer than a record is reduced another way.
    std::string many = "reduce [", want = "[";
    // Seventy expressions of three values each reduce to seventy results, and only the first is
    // written without a space before it.
    for (int i = 0; i < 70; i++) {
        many += "1 + 1 ";
        want += i ? " 2" : "2";
    }
    // The joined strings are temporaries that live until the whole statement ends, so the pointers
    // hold while check runs.
    check({{"reduce a block longer than a record", (many + "]").c_str(), (want + "]").c_str()}});
}

namespace {

// A collection at every allocation: a result that a native forgot to keep is
// freed under it and shows as a wrong result or a collector fault.
class ControlTorture : public Control {
protected:
    // Torture starts after the base world is complete, so only the test itself runs under it.
    void SetUp() override {
        Control::SetUp();
        torture.emplace();
    }
    // The reverse order ends the torture before the world it works on is taken down.
    void TearDown() override {
        torture.reset();
        Control::TearDown();
    }
    // Held as optional so that the mode begins and ends at chosen points rather than with the
    // fixture object.
    std::optional<TortureMode> torture;
};

}  // namespace

// The scripts allocate again after the wanted result exists. In the while row the body makes [2],
// then the condition reduces another block before x < 2 turns out false, and [2] must still be
// there to be the answer. In the case/all row the second condition builds a block and is false, so
// [1] has to outlast it.
TEST_F(ControlTorture, ResultsSurviveACollectionAtEveryAllocation) {
    const uint32_t before = mem.collections;
    check({
        {"while answers its last body result after the condition",
         "x: 0 while [reduce [x] x < 2] [x: x + 1 reduce [x]]", "[2]"},
        {"case/all answers a result after more conditions", "case/all [true [reduce [1]] not reduce [1] [2]]", "[1]"},
        {"switch/all answers a result after more cases", "switch/all 1 [1 [reduce [1]] 2 [reduce [2]]]", "[1]"},
        {"foreach", "foreach x [1 2] [reduce [x]]", "[2]"},
        {"repeat over a series", "repeat x [a b] [reduce [x]]", "[b]"},
        {"remove-each", "remove-each [a b] [1 2 3 4] [reduce [a] a = 1]", "[3 4]"},
        {"compose/deep", "compose/deep [(reduce [1]) [(reduce [2 3])] ([4])]", "[1 [2 3] 4]"},
        {"do of text", "do \"reduce [1 + 1]\"", "[2]"},
        {"do/next", "do/next [reduce [1] 2]", "[[1] [2]]"},
        {"catch of a thrown new block", "catch [throw reduce [7]]", "[7]"},
        {"break/return of a new block", "loop 3 [break/return reduce [5]]", "[5]"},
        {"the new blocks a reduce has gathered", "reduce [reduce [1] reduce [2 reduce [3]]]", "[[1] [2 [3]]]"},
    });
    // Without this check the answers would also pass if no collection had taken place.
    EXPECT_GT(mem.collections, before + 20) << "the collector ran";
}
