/*
 * Runs the word natives through the evaluator on short pieces of code and compares the molded
 * results or the error codes. The fixture registers the natives and the constants the code uses;
 * check and check_errors then take tables of rows. Globals set by one row or run stay for the
 * next, and several tests build on that, so rows cannot be moved freely. A word without a context
 * cannot be written in such code, so tests make one by hand and pass it in through the global wu.
 */
#include "runtime/natives/words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/natives/control.h"
#include "runtime/symbols.h"
#include "support/eval_world.h"
#include "support/torture.h"

namespace {

using namespace test_support;

// Registers the natives under test with their argument specs, and lifts the protection of the two
// words that tests protect.
class Words : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        // The test code names these constants as ordinary words, so they must have global values
        // before it runs.
        set_global("none", *none_value);
        set_global("true", *true_value);
        set_global("false", *false_value);
        native("set", "word [any-word! block! object!] value [any-type!] /any /pad", native_set);
        native("get", "word [any-word! object! none!] /any", native_get);
        native("unset", "word [word! block!]", native_unset);
        native("value?", "value [any-type!]", native_value_q);
        native("bind", "words [block! any-word!] known-word [any-word! object! port!] /copy", native_bind);
        native("bound?", "words [any-word!]", native_bound_q);
        native("use", "words [block! word!] body [block!]", native_use);
        native("in", "object [object! port!] word [any-word!]", native_in);
        native("alias", "word [word!] name [string!]", native_alias);
        native("protect", "value [word! block!]", native_protect);
        native("unprotect", "value [word! block!]", native_unprotect);
        native("construct", "block [block!] /with object [object!]", native_construct);
        native("type?", "value [any-type!] /word", native_type_q);
        native("as-string", "string [any-string!]", native_as_string);
        native("as-binary", "string [any-string!]", native_as_binary);
        native("do", "value /args arg /next", ::native_do);
        native("compose", "value /deep /only", ::native_compose);
    }
    void TearDown() override {
        // Protection sits in the global word list and not in the fixture, so a test that leaves pw
        // or pv protected, as the protect test does with pv, would make later assignments fail.
        // This runs whether or not the test used them.
        for (const char* name : {"pw", "pv"}) {
            Value w;
            make_word_cell(w, intern_symbol(name));
            bind_word(global_context, w, true);
            mark_entry_protected(frame_words(global_context), word_index(w), false);
        }
        EvalWorld::TearDown();
    }

};

TEST_F(Words, SetDistributesOverBlocksAndObjects) {
    // Targets and values are paired from the index of the value block: do/next leaves wp at the 2
    // of [1 2 3], so wa and wb get 2 and 3. An empty block has nothing to pair and is stored whole
    // in each target. A get-word target looks up a word given to it, so [:wa] with [wb] stores 8,
    // the value of wb.
    check({
        {"targets past the values get none", "set [wa wb wc] [1 2] reduce [wa wb wc]", "[1 2 none]"},
        {"one value for every target", "set [wa wb] 5 reduce [wa wb]", "[5 5]"},
        {"an empty block is one value for all", "set [wa wb] [] reduce [wa wb]", "[[] []]"},
        {"values from the block's index", "set [wr wp] do/next [1 2 3] set [wa wb] wp reduce [wa wb]", "[2 3]"},
        {"a lit-word target is set", "set ['wa] 4 wa", "4"},
        {"a get-word target takes the value of a word given", "wb: 8 set [:wa] [wb] wa", "8"},
        {"a get-word target takes other values as they are", "set [:wa] [7] wa", "7"},
        {"set answers the value", "set [wa] [1 2]", "[1 2]"},
        {"set/any may unset", "wa: 1 set/any 'wa do [] value? 'wa", "false"},
        {"an object without pad keeps the fields after the values",
         "wo: context [a: 1 b: 2] set wo [9] reduce [wo/a wo/b]", "[9 2]"},
        {"an object with pad clears them", "wo: context [a: 1 b: 2] set/pad wo [9] reduce [wo/a wo/b]", "[9 none]"},
        {"an object gets one value in every field", "wo: context [a: 1 b: 2] set wo 3 reduce [wo/a wo/b]", "[3 3]"},
    });
}

TEST_F(Words, SetStopsAtTheFirstFailingTarget) {
    // The walk runs from left to right and undoes nothing: wa becomes 5, the integer 1 is refused
    // as a target, and wb keeps its 0.
    EXPECT_EQ(raised("wa: wb: 0 set [wa 1 wb] 5"), ERR_INVALID_ARG);
    // Read in a run of its own, because the failing run ended at the error; the globals keep what
    // was stored before it.
    check({{"the target before the failure was set", "reduce [wa wb]", "[5 0]"}});
    EXPECT_EQ(raised("pw: 0 protect 'pw set [wa pw wb] [1 2 3]"), ERR_LOCKED_WORD);
    check({{"a protected target stops the walk", "reduce [wa pw wb]", "[1 0 0]"}});
}

TEST_F(Words, ErrorsOfSetAndGet) {
    Value unbound;
    // A cell made from a bare symbol belongs to no context. This differs from a word that is bound
    // but has no value, such as words-test-never-set: the first raises ERR_NOT_DEFINED, the second
    // ERR_NO_VALUE.
    make_word_cell(unbound, intern_symbol("words-test-unbound"));
    set_global("wu", unbound);
    // Evaluating wu in the code yields the unbound word, which is what the native then receives.
    // /any lets get answer unset for a word without a value, but it does not help a word without a
    // context.
    check_errors({
        {"set of unset needs a value", "set 'wa do []", ERR_NEED_VALUE},
        {"set of a block to unset needs a value", "set [wa] do []", ERR_NEED_VALUE},
        {"get of a word without a value", "get 'words-test-never-set", ERR_NO_VALUE},
        {"get of an unbound word", "get wu", ERR_NOT_DEFINED},
        {"get/any of an unbound word", "get/any wu", ERR_NOT_DEFINED},
        {"set of an unbound word", "set wu 1", ERR_NOT_DEFINED},
        {"a get-word target of a word without a value", "set [:wa] [words-test-never-set]", ERR_NO_VALUE},
        {"protect of an unbound word", "protect wu", ERR_NOT_DEFINED},
        {"bind to an unbound word", "bind [wa] wu", ERR_NOT_DEFINED},
    });
}

TEST_F(Words, GetUnsetAndValue) {
    // The mixed block [wa 1 "x" wb] has values between its words, so unset must go on past them
    // for wb to lose its value too.
    check({
        {"get of none", "get none", "none"},
        {"get/any of a word without a value", "get/any 'words-test-never-set", "unset"},
        {"get of an object is its values without self", "get context [a: 1 b: [2]]", "[1 [2]]"},
        {"value? of a word with a value", "wa: 1 value? 'wa", "true"},
        {"value? of a word without one", "value? 'words-test-never-set", "false"},
        {"value? of other values", "value? 1", "true"},
        {"value? of unset", "value? do []", "false"},
        {"unset of a word", "wa: 1 unset 'wa value? 'wa", "false"},
        {"unset of a block passes over other values", "wa: wb: 1 unset [wa 1 \"x\" wb] reduce [value? 'wa value? 'wb]",
         "[false false]"},
        {"unset answers unset", "unset [wa]", "unset"},
    });
    Value unbound;
    make_word_cell(unbound, intern_symbol("words-test-unbound"));
    set_global("wu", unbound);
    // Here the unbound word is no error: value?, unset and bound? answer it quietly, unlike get,
    // set and protect.
    check({
        {"value? of an unbound word", "value? wu", "false"},
        {"unset passes over an unbound word", "unset wu", "unset"},
        {"bound? of an unbound word", "bound? wu", "none"},
    });
}

TEST_F(Words, BindUseAndIn) {
    // After do/next [a 7] the block wp stands at the 7, yet bind works from the head: the a before
    // the index is bound as well and reduce gives [5 7], not [7]. In the last row use binds the
    // words of wb in place, so running wb again sets the local word once more and the global wa
    // keeps its 1.
    check({
        {"in finds a field", "wo: context [a: 1] get in wo 'a", "1"},
        {"in of a missing field", "in context [a: 1] 'missing", "none"},
        {"bind answers the block at its head", "a: 0 wo: context [a: 5] set [wr wp] do/next [a 7] reduce bind wp wo",
         "[5 7]"},
        {"bind leaves words the object lacks", "wa: 3 wo: context [a: 5] do bind [wa] wo", "3"},
        {"bind of one word", "a: 0 wo: context [a: 6] get bind 'a wo", "6"},
        {"bind to the context of a word", "wo: context [a: 6 b: 7] do bind [b] in wo 'a", "7"},
        {"bound? answers the word's context", "wo: context [a: 8] get in bound? in wo 'a 'a", "8"},
        {"use makes words local", "wa: 1 use [wa] [wa: 2] wa", "1"},
        {"use answers its body's result", "use [wa] [wa: 2 wa + 1]", "3"},
        {"use of one word", "use 'wa [wa: 4]", "4"},
        {"use binds the body itself, not a copy", "wa: 1 wb: [wa: 7] use [wa] wb do wb wa", "1"},
    });
    EXPECT_EQ(raised("use [wa] [wa: 1 wa / 0]"), ERR_ZERO_DIVIDE) << "an error leaves the frame stack as it was";
    // The global a is still 0 from the rows above, and the original block must show that value
    // below, while the copy shows the object's 9.
    const Value copied = run("wb: [a] wo: context [a: 9] wc: bind/copy wb wo");
    // Compares series and not contents, since a block bound in place would look the same when
    // molded.
    EXPECT_NE(series_id_of(copied), series_id_of(get_global("wb"))) << "bind/copy binds a copy";
    check({
        {"bind/copy leaves the original", "do wb", "0"},
        {"the copy is bound", "do wc", "9"},
    });
}

TEST_F(Words, ProtectAndUnprotect) {
    // The second row needs the protection that the first one set up; no row here lifts it.
    check_errors({
        {"a protected word cannot be set", "pw: 1 protect 'pw pw: 2", ERR_LOCKED_WORD},
        {"nor through set", "set 'pw 3", ERR_LOCKED_WORD},
    });
    // Starts with pw still protected from the rows above and ends with it free, which the checks
    // after this table need.
    check({
        {"unprotect allows it again", "unprotect 'pw pw: 4", "4"},
        {"protect answers unset", "protect [pw]", "unset"},
        {"unprotect of a block", "unprotect [pw] pw: 0", "0"},
    });
    Value unbound;
    make_word_cell(unbound, intern_symbol("words-test-unbound"));
    set_global("wu", unbound);
    // The parentheses let compose put the unbound word itself between pv and pw. Protect goes from
    // left to right: pv is locked, the middle word raises the error, and pw is never reached.
    EXPECT_EQ(raised("protect compose [pv (wu) pw]"), ERR_NOT_DEFINED);
    EXPECT_EQ(raised("pv: 1"), ERR_LOCKED_WORD) << "the word before the unbound one stays protected";
    EXPECT_EQ(show(run("pw: 5")), "5") << "the word after it is left";
}

TEST_F(Words, AliasNamesTheSameWord) {
    // The answer is kept because the test looks at the word itself: a new spelling that leads to
    // the same canonical symbol as type?.
    const Value emit = run("alias 'type? \"words-test-kind\"");
    ASSERT_EQ(emit.type, T_WORD);
    EXPECT_FALSE(word_is_bound(emit)) << "the new word is unbound";
    EXPECT_EQ(canonical_symbol(word_symbol(emit)), canonical_symbol(intern_symbol("type?")));
    // A separate run, so that the text with the new name is scanned when the alias already exists.
    const Value kind = run("words-test-kind 1");
    EXPECT_TRUE(kind.type == T_DATATYPE && datatype_of(kind) == T_INTEGER)
        << "the alias, scanned later, calls the native; got " << show(kind);
    check_errors({
        {"a name that is a global word already", "alias 'type? \"set\"", ERR_ALREADY_USED},
        {"the word's own name", "alias 'type? \"type?\"", ERR_ALREADY_USED},
        {"an empty name", "alias 'type? \"\"", ERR_INVALID_ARG},
    });
}

TEST_F(Words, ConstructTypeAndRetyping) {
    // Construct does not evaluate, so 1 + 2 gives just the 1 that follows the set-word. Words such
    // as on and none are still turned into their values, and a lit-word loses its tick.
    check({
        {"construct takes values unevaluated", "wo: construct [a: 1 + 2] wo/a", "1"},
        {"construct converts logic words", "wo: construct [a: on b: none] reduce [wo/a wo/b]", "[true none]"},
        {"construct makes lit-words words", "wo: construct [a: 'x] wo/a", "x"},
        {"construct/with keeps the parent's fields", "wp: construct [a: 1] wo: construct/with [b: 2] wp wo/a", "1"},
    });
    // Only the first element spells out std::pair; the braces after it take their type from that
    // one.
    for (const auto& [code, type] : {std::pair{"type? 1", T_INTEGER}, {"type? do []", T_UNSET}, {"type? \"a\"", T_STRING}}) {
        const Value got = run(code);
        EXPECT_TRUE(got.type == T_DATATYPE && datatype_of(got) == type) << code << " got " << show(got);
    }
    // The word form is compared only where the datatype words are set up, so in other runs this
    // part is skipped.
    if (datatype_words_in_place()) {
        EXPECT_EQ(show(run("type?/word \"a\"")), "string!");
    }
    Value binary;
    set_series(binary, T_BINARY, series_id(make_bytes("ABC", 3)));
    set_global("wb", binary);
    // Text must share storage with the binary, so the test changes a byte of the binary after this
    // call and expects the text to follow.
    const Value text = run("as-string wb");
    ASSERT_EQ(text.type, T_STRING);
    EXPECT_EQ(series_id_of(text), series_id_of(binary)) << "as-string shares the binary's bytes";
    *bytes_at(series_of(binary), 0) = 'Z';
    EXPECT_EQ(show(text), "\"ZBC\"") << "a change to one is seen in the other";
    EXPECT_EQ(run("as-binary \"a\"").type, T_BINARY);
}

// The same world as Words, but with a collection at each allocation once SetUp is done.
class WordsTorture : public Words {
protected:
    void SetUp() override {
        Words::SetUp();
        torture.emplace();
    }
    void TearDown() override {
        // Reset first, because the base TearDown still makes and binds words and should do so in
        // normal mode.
        torture.reset();
        Words::TearDown();
    }
    std::optional<TortureMode> torture;
};

TEST_F(WordsTorture, NewValuesSurviveACollectionAtEveryAllocation) {
    // Guards the test against passing for nothing: if the collector never ran, the rows would
    // prove nothing about survival.
    const uint32_t before = mem.collections;
    // Each row nests a fresh block in another value, so that a collection which misses the inner
    // series shows as a wrong text. In the use row, the inner block is held by the local word wa
    // while the outer one is built.
    check({
        {"get of an object", "get context [a: [1] b: [2]]", "[[1] [2]]"},
        {"bind/copy", "wo: context [a: 3] do bind/copy [reduce [a]] wo", "[3]"},
        {"use", "use [wa] [wa: reduce [1] reduce [wa]]", "[[1]]"},
        {"construct", "wo: construct [a: [4]] wo/a", "[4]"},
    });
    EXPECT_GT(mem.collections, before) << "the collector ran";
}

}  // namespace
