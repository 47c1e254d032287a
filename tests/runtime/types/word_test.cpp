/*
 * Checks how the word datatype compares and converts words. Comparisons call word_type_dispatch
 * directly on two parsed values, while conversions and failures run as source text through the
 * evaluator that EvalWorld sets up. Results are matched as text from show, as the context a word
 * is bound to, or as error numbers from raised.
 */
#include <gtest/gtest.h>

#include "runtime/context.h"
#include "runtime/eval.h"
#include "support/eval_world.h"

namespace {

using test_support::show;

class WordType : public test_support::EvalWorld {
protected:
    // Joins the two texts with a space and parses them as one block, so each text must hold
    // exactly one value. Nothing is evaluated, which is why 'word-t reaches the dispatcher as a
    // lit-word and not as the word it would evaluate to.
    Value compare(const char* a, const char* b, int action) {
        Series* s = code((std::string(a) + " " + b).c_str());
        Value args[3] = {*block_at(s, 0), *block_at(s, 1), Value{}};
        return *word_type_dispatch(args, action);
    }
};

// The rows fix three degrees of likeness: equal ignores case and word kind, strict equal ignores
// case but not kind, and same also needs the same spelling. Against the integer 5 an answer is
// expected, not an error.
TEST_F(WordType, Comparisons) {
    const struct {
        const char* name;
        const char* a;
        const char* b;
        int action;
        bool expected;
    } rows[] = {
        {"case variants are equal", "word-t", "Word-T", A_EQUAL, true},
        {"and strictly equal", "word-t", "WORD-T", A_STRICT_EQUAL, true},
        {"not the same symbol", "word-t", "Word-T", A_SAME, false},
        {"one word is the same as itself", "word-t", "word-t", A_SAME, true},
        {"kinds differ strictly", "word-t", "'word-t", A_STRICT_EQUAL, false},
        {"kinds do not matter for equal", "word-t", "'word-t", A_EQUAL, true},
        {"strict not-equal by kind", "word-t", ":word-t", A_STRICT_NOT_EQUAL, true},
        {"not-equal by symbol", "word-a", "word-b", A_NOT_EQUAL, true},
        {"greater by name, without case", "Word-B", "word-a", A_GREATER, true},
        {"lesser", "word-a", "WORD-B", A_LESSER, true},
        {"lesser-or-equal of equal words", "word-a", "WORD-A", A_LESSER_OR_EQUAL, true},
        {"a non-word is not equal", "word-a", "5", A_EQUAL, false},
        {"a non-word is not-equal", "word-a", "5", A_NOT_EQUAL, true},
        {"a non-word is strictly not-equal", "word-a", "5", A_STRICT_NOT_EQUAL, true},
        {"a non-word is not lesser", "word-a", "5", A_LESSER, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(show(compare(r.a, r.b, r.action)), r.expected ? "true" : "false") << r.name;
}

TEST_F(WordType, Make) {
    const struct {
        const char* name;
        const char* code;
        const char* expected;
    } rows[] = {
        {"from a string", "to word! \"made-word\"", "made-word"},
        {"from a string's index", "to set-word! \"made-word\"", "made-word:"},
        {"from a word", "to lit-word! 'made-word", "'made-word"},
        {"a word as the target kind", "to 'x \"other\"", "other"},
    };
    for (const auto& r : rows) EXPECT_EQ(show(run(r.code)), r.expected) << r.name;
    const Value made = run("to word! \"to-word-global\"");
    EXPECT_EQ(word_frame(made), global_context) << "bound in the global context";
    // code() binds the words of the text before it runs, so 'a reaches the conversion already
    // bound, unlike a word made from a string.
    EXPECT_EQ(show(run("a: 1 b: to get-word! 'a")), ":a");
    EXPECT_EQ(word_frame(get_global("b")), global_context) << "a bound word keeps its binding";
}

TEST_F(WordType, MakeErrors) {
    EXPECT_EQ(raised("to word! \"\""), ERR_PAST_END);
    EXPECT_EQ(raised("to word! 5"), ERR_EXPECT_SET);
    // add-less holds the word x, so + gets a word on its left. SetUp leaves the word type's own
    // dispatcher in place.
    EXPECT_EQ(raised("add-less: 'x add-less + 1"), ERR_CANNOT_USE);
}

TEST_F(WordType, ToWordOfADatatype) {
    // The expected name relies on datatype n being global word n, which does not hold if other
    // global words were added first.
    if (!test_support::datatype_words_in_place()) GTEST_SKIP() << "the datatype words are not the first globals here";
    EXPECT_EQ(show(run("to word! integer!")), "integer!");
}

}  // namespace
