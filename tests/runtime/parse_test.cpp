/*
 * Runs script text through the parse native and compares the molded result, or the error code,
 * with what is expected. The Parse fixture registers the native and the clear-it action; evaluate
 * scans, binds and runs a text, and result turns its value into the string that the case tables
 * hold. Scanned blocks stay saved until TearDown, so the words and rules one evaluate defines can
 * be used by a later one in the same test. Several tests hold a TortureMode, which collects at
 * every allocation and so shows up values that nothing keeps alive.
 */
#include "runtime/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/datatypes.h"
#include "runtime/natives/parse.h"
#include "runtime/scan.h"
#include "runtime/trace.h"
#include "support/eval_world.h"
#include "support/molded.h"
#include "support/output_capture.h"
#include "support/torture.h"

namespace {

using namespace test_support;

// An action that empties the string or block it is given.
Value* test_clear(Value* args, Cursor&) {
    series_of(args[0])->tail = 0;
    // Both kinds need an end mark at the new tail: a byte series gets its terminator, a block gets
    // an end cell at index 0.
    if (series_of(args[0])->width == 1) term_series(series_of(args[0]));
    else set_end(*block_at(series_of(args[0]), 0));
    return unset_value;
}

class Parse : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        // The cases use none as a word, in (r: none) and as the rules argument that asks for
        // splitting, so it needs a global value.
        set_global("none", *none_value);
        native("parse", "input rules /all /case", native_parse);
        native("clear-it", "series", test_clear);
    }

    // The text scanned as the real system reads it, bound, kept and run; a
    // raised error answers its error! value.
    Value evaluate(const std::string& text) {
        Value block = *scan_source(text.c_str());
        // Until this call the block is referenced from a C++ local alone, so it must be saved
        // before binding and running allocate.
        save_value(block);
        // evaluate doesn't release what it saved, because a returned value can point into the
        // scanned block and is molded after the return. The count lets TearDown release the lot.
        kept_here_++;
        bind_global(block_data(series_of(block)));
        // Taken before the run, so the handler can put the interpreter's state back to where it
        // was before the error unwound it.
        const CatchState saved = CatchState::save();
        try {
            return *do_block(series_of(block), 0);
        } catch (const ScriptError& e) {
            saved.restore();
            return e.error;
        }
    }
    std::string result(const std::string& text) {
        const Value v = evaluate(text);
        return v.type == T_ERROR ? "error " + std::to_string(error_code(v)) : molded(v);
    }

    // A bitset of the given characters, built as its bytes.
    void define_bitset(const char* name, const char* chars) {
        uint8_t bits[32] = {};
        // Byte value v sets bit v & 7 of byte v >> 3: 'a' is 97, so bit 1 of byte 12, and \xE9 is
        // 233, so bit 1 of byte 29. The cast keeps a char above 127 from giving a negative index
        // where char is signed.
        for (const char* c = chars; *c; c++) bits[static_cast<uint8_t>(*c) >> 3] |= 1 << (*c & 7);
        Value v;
        set_series(v, T_BITSET, series_id(make_bytes(bits, sizeof bits)));
        set_global(name, v);
    }

    void TearDown() override {
        restore_protect_depth(protect_depth() - kept_here_);
        EvalWorld::TearDown();
    }

private:
    uint32_t kept_here_ = 0;
};

struct Case {
    const char* name;
    const char* code;
    const char* expected;  // molded result, or "error N"
};

}  // namespace

TEST_F(Parse, BitsetsMatchOneCharacterInStringsAndTheirBitsAreTheByteSeries) {
    define_bitset("vowel", "aeiou");
    define_bitset("high", "\xE9");
    const Case cases[] = {
        {"a run of set bits", R"(parse "aei" [some vowel])", "true"},
        {"a clear bit fails", R"(parse "ab" [some vowel])", "false"},
        {"bits are exact without /case", R"(parse "A" [vowel])", "false"},
        {"a byte above 127", "parse \"\xE9\" [high]", "true"},
        {"a bit past the bitset's bytes", R"(parse "~" [high])", "false"},
        {"to a bitset is refused in strings", R"(parse "xa" [to vowel])", "error 305"},
        {"a bitset value in a block is compared", R"(parse reduce [vowel] [vowel])", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.code), c.expected) << c.name << ": " << c.code;
}

TEST_F(Parse, RulesNestedDeeperThan512LevelsRaiseTheLimitError) {
    for (const int levels : {512, 513}) {
        // The brackets added in the parse call are the rules argument itself, so levels counts the
        // blocks nested inside it.
        const std::string rules = std::string(static_cast<size_t>(levels), '[') + "\"a\"" +
                                  std::string(static_cast<size_t>(levels), ']');
        const Value r = evaluate("parse \"a\" [" + rules + "]");
        if (levels == 512) {
            EXPECT_EQ(molded(r), "true") << "512 nested rule blocks still run";
        } else {
            ASSERT_EQ(r.type, T_ERROR);
            EXPECT_EQ(error_code(r), ERR_LIMIT_HIT);
            EXPECT_EQ(molded(*error_field(r, ERROR_ARG1)), "parse") << "the error names parse";
        }
    }
    // r takes one "a" before it calls itself, so "aaa" enters r four times, the last time matching
    // end.
    EXPECT_EQ(result("r: [\"a\" r | end] parse \"aaa\" [r]"), "true") << "a recursive rule within the limit";
    EXPECT_EQ(result("r: [skip r] parse \"a\" [some [r]]"), "false");
    EXPECT_EQ(result("r: [r] parse \"a\" [r]"), "error 330") << "a rule that calls itself without end";
}

TEST_F(Parse, ProtectedTargetsRaiseTheLockedWordError) {
    set_global("locked", *none_value);
    Value w;
    make_word_cell(w, intern_symbol("locked"));
    const int32_t i = find_word_index(global_context, w);
    ASSERT_GE(i, 0);
    mark_entry_protected(frame_words(global_context), static_cast<uint32_t>(i), true);
    const Case cases[] = {
        {"copy into a protected word", R"(parse "ab" [copy locked skip])", "error 325"},
        {"set into a protected word", R"(parse [1] [set locked integer!])", "error 325"},
        {"a mark in a protected word", R"(parse "ab" [locked: skip])", "error 325"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.code), c.expected) << c.name << ": " << c.code;
    // The mark sits in the global context rather than in a local of this test, so it has to be
    // taken off by hand.
    mark_entry_protected(frame_words(global_context), static_cast<uint32_t>(i), false);
}

TEST_F(Parse, MarksAndCapturesName) {
    // Captures aren't undone on failure: in the last case copy x "a" succeeds, "x" fails against
    // "b", and the alternative 2 skip matches with x still "a". For blocks, copy gives the matched
    // part while set gives its first value, so some integer! over 1 2 3 sets 1.
    const Case cases[] = {
        {"a mark on an issue is a string!", R"(parse #abc [skip x: to end] x)", "\"bc\""},
        {"a copy of a binary is a string!", R"(parse #{4142} [copy x to end] x)", "\"AB\""},
        {"set gives the first matched value", R"(parse [1 2 3] [set x some integer!] x)", "1"},
        {"set of nothing matched is none", R"(parse [a] [set x opt integer! skip] x)", "none"},
        {"copy of a block part", R"(parse [1 2 3] [skip copy x 2 skip] x)", "[2 3]"},
        {"a get-word on another series", R"(m: "abc" parse "abc" [:m])", "error 305"},
        {"a get-word on a string from block input", R"(m: "abc" parse [a] [:m])", "error 305"},
        {"copy of a non-word", R"(parse "a" [copy "x" skip])", "error 305"},
        {"set in string rules", R"(parse "a" [set x skip])", "error 305"},
        {"a capture stays set when its alternative fails later", R"(x: 0 parse "ab" [copy x "a" "x" | 2 skip] x)", "\"a\""},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.code), c.expected) << c.name << ": " << c.code;
}

TEST_F(Parse, ActionsThatChangeTheInputOrTheRulesAreFollowed) {
    // A rule block changed in place takes effect on its next pass. With n counting the matches, r
    // takes "a" twice, the action writes "b" into r/1 when n is 2, and two more passes match the
    // "bb" of "aabb".
    const Case cases[] = {
        {"an action that empties the input lowers the position", R"(s: "abc" parse s [skip (clear-it s)])", "true"},
        {"an emptied block input", R"(b: [1 2] parse b [skip (clear-it b) end])", "true"},
        {"a copy after the input shrank", R"(s: "abc" parse s [copy x [2 skip (clear-it s)]] x)", "none"},
        {"an action that empties the rule block it runs in ends the rules",
         R"(r: ["a" (clear-it r) "b"] parse "ab" r)", "false"},
        {"an action that drops the only reference to a sub-rule",
         R"(r: [(r: none) some "a"] parse "aaa" [r])", "true"},
        {"an action inside into that empties the outer block", R"(b: [[1 2]] parse b [into [skip (clear-it b) skip]])",
         "false"},
        // A word rule's value is read again after an action gave it another.
        {"a word rule given another text", R"(w: "a" parse "abab" [some [w (w: either w = #"b" ["a"] [#"b"])]])",
         "true"},
        {"a word rule given another sub-rule", R"(a: ["a"] b: ["b"] w: a parse "abab" [some [w (w: either w = a [b] [a])]])",
         "true"},
        {"a sub-rule changed in place", R"(n: 0 r: ["a"] parse "aabb" [some [r (n: n + 1 if n = 2 [r/1: "b"])]])",
         "true"},
        {"a sub-rule whose word turns into a rule that drops the only reference to it",
         R"(w: #"a" r: [w "b"] parse "abab" [r r] w: [(r: none) "a"] parse "abab" [r r])", "false"},
        {"a sub-rule whose word turns into a rule that makes a copy",
         R"(w: #"a" r: [w "b"] parse "abab" [r r] w: [copy x "a"] parse "abab" [r r] x)", "\"a\""},
    };
    // Some of these actions drop the sole reference to a rule while parse is still inside it, so
    // collecting at every allocation shows whether parse keeps its own hold on it.
    TortureMode torture;
    for (const Case& c : cases) EXPECT_EQ(result(c.code), c.expected) << c.name << ": " << c.code;
}

// Each case runs its rules three times (`thrice`), so that their programs
// answer the second and third runs.
TEST_F(Parse, RepeatedSubRulesCountTheirMatchesAsTheInterpreterDoes) {
    // The three results are gathered in one block, so an expected text lists the same answer three
    // times. A case that changes its own rule or counter resets them inside the code, as with n: 0
    // and r/1: "a".
    evaluate("thrice: func [code] [reduce [do code do code do code]]");
    // A repetition stops at its upper count: 2 3 r over "aaaa" takes three, so a following "a"
    // gives true, and without it one character is left over and the result is false. A match that
    // doesn't move still counts, so 2 5 r with r: [opt "x"] succeeds on empty input.
    const Case cases[] = {
        {"an action that changes the repeated sub-rule it runs in",
         R"(r: ["a" (n: n + 1 if n = 2 [r/1: "b"])] thrice [n: 0 r/1: "a" reduce [parse "aabb" [some r] n]])",
         "[[true 4] [true 4] [true 4]]"},
        {"a repeated sub-rule whose word stands for a count",
         R"(k: 2 r: [k "a"] thrice [reduce [parse "aaaa" [some r] parse "aaa" [some r]]])",
         "[[true false] [true false] [true false]]"},
        {"white space between the matches unless /all",
         R"(r: ["a"] thrice [reduce [parse "a a  a" [some r] parse/all "a a" [some r] parse " a a" [2 r]]])",
         "[[true false true] [true false true] [true false true]]"},
        {"a sub-rule that matches without moving counts as often as it must",
         R"(r: [opt "x"] thrice [reduce [parse "" [2 5 r] parse "x" [2 5 r end] parse "xx" [3 r]]])",
         "[[true true true] [true true true] [true true true]]"},
        {"a break ends the repetition with or without a failure",
         R"(r: ["a" | break "x"] s: ["a" | "x" break] thrice [reduce [parse "aab" [some r "b"] parse "aab" [some s "b"]]])",
         "[[true true] [true true] [true true]]"},
        {"the counts of a repetition",
         R"(r: ["a"] thrice [reduce [parse "aaaa" [2 3 r "a"] parse "aaaa" [2 3 r] parse "a" [0 r "a"]]])",
         "[[true false true] [true false true] [true false true]]"},
        {"a repetition inside the rule it repeats",
         R"(r: [some ["<" r ">" | "x"]] thrice [reduce [parse "<x<x>>x" r parse "<x<x>x" r]])",
         "[[true false] [true false] [true false]]"},
        {"a capture in each match keeps the last",
         R"(r: ["," copy y [to "," | to end]] thrice [parse "a,b,c" [copy x to "," any r] reduce [x y]])",
         "[[\"a\" \"c\"] [\"a\" \"c\"] [\"a\" \"c\"]]"},
        {"the sub-rule's word given another rule goes on with the rule it read",
         R"(a: [(n: n + 1 if n = 3 [r: b]) "a"] b: ["b"] thrice [n: 0 r: a reduce [parse "aaab" [some r "b"] n]])",
         "[[true 4] [true 4] [true 4]]"},
        {"captures by the items that end their alternatives",
         R"(r: [copy x "a" copy y "b" | copy x skip] thrice [reduce [parse "ab" r x y parse "c" r x]])",
         "[[true \"a\" \"b\" true \"c\"] [true \"a\" \"b\" true \"c\"] [true \"a\" \"b\" true \"c\"]]"},
    };
    TortureMode torture;
    for (const Case& c : cases) EXPECT_EQ(result(c.code), c.expected) << c.name << ": " << c.code;
}

TEST_F(Parse, CapturesAndSplitFieldsSurviveACollectionAtEveryAllocation) {
    TortureMode torture;
    EXPECT_EQ(result(R"(parse "ab,cd" [copy x to "," skip copy y to end] reduce [x y])"), "[\"ab\" \"cd\"]");
    EXPECT_EQ(result(R"(parse [1 [2 3]] [skip into [copy x 2 skip]] x)"), "[2 3]");
    // With none as rules the text is split: a comma, a semicolon or white space ends a field,
    // quotes keep "b c" whole, and the two commas in a row give the empty field between "d" and
    // "e".
    EXPECT_EQ(result(R"(parse {a, "b c" ;d,,e} none)"), "[\"a\" \"b c\" \"d\" \"\" \"e\"]");
    EXPECT_EQ(result(R"(parse "<a>b" [<a> "b"])"), "true") << "a tag item is formed for each attempt";
}

TEST_F(Parse, InputOfOtherDatatypesIsRefused) {
    Value bits;
    set_series(bits, T_BITSET, series_id(make_bytes("\x01", 1)));
    set_global("bits", bits);
    EXPECT_EQ(result("parse bits []"), "error 304") << "a bitset is matched neither as text nor as values";
    EXPECT_EQ(result(R"(parse bits ",")"), "error 304");
    EXPECT_EQ(result(R"(parse [a] ",")"), "error 304");
    intern_datatype_words();
    const Value expected_type = *error_field(evaluate("parse bits []"), ERROR_ARG2);
    EXPECT_EQ(molded(expected_type), "bitset!") << "the error names the input's datatype";
}

TEST_F(Parse, BreakReturnAndThrowFromActionsBecomeTheResult) {
    const Value thrown = make_throw_value(2, *true_value);
    set_global("thrown", thrown);
    const Value r = evaluate(R"(parse "a" [(thrown) "a"])");
    ASSERT_EQ(r.type, T_ERROR);
    EXPECT_EQ(error_code(r), 2) << "a throw comes back as parse's value";
    // Taken before the failing run, so that frames left behind by the error's way out of the
    // nested rules would show as a larger tail.
    const uint32_t frames = frame_stack->tail;
    EXPECT_EQ(error_code(evaluate(R"(parse "a" [some [(1 / 0)]])")), ERR_ZERO_DIVIDE) << "other errors pass through";
    EXPECT_EQ(frame_stack->tail, frames) << "the catch frame puts the frame stack back";
}

TEST_F(Parse, TracingShowsTheItemsTheInputAndWhereMatchingResumes) {
    init_trace_buffers();
    OutputCapture out;
    eval.trace_flag = true;
    const Value r = evaluate(R"(parse "ab" ["x" | "a" "b"])");
    // Switched off before the checks, so tracing covers this one run. evaluate turns a ScriptError
    // into a value, so this line is reached after such an error too.
    eval.trace_flag = false;
    EXPECT_EQ(molded(r), "true");
    // "x" fails against "ab", so the trace shows that attempt with the whole input, then a resume
    // at the items after the bar.
    EXPECT_NE(out.text.find("Match: \"x\"\nInput: ab\n"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("Recover: [\"a\" \"b\"]"), std::string::npos) << out.text;
}
