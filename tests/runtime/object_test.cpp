/*
 * Builds objects straight through make_object and checks the frames behind them: the word list,
 * the value cells, their flags and their bindings. The fixture's make turns source text into a
 * body block, passes it on with a prototype and a mode, and keeps the result in a global. The
 * modes decide how the body is read: evaluated, taken as plain pairs, or taken as pairs with words
 * converted. Cell 0 of a frame is self, so the first field has index 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/context.h"
#include "runtime/eval.h"
#include "support/eval_world.h"

namespace {

using test_support::name_text;
using test_support::show;

class Object : public test_support::EvalWorld {
protected:
    Value make(const char* body, FrameId prototype = 0, int mode = OBJECT_EVALUATE) {
        Value b;
        set_series(b, T_BLOCK, series_id(code(body)));
        // Copied out of the returned pointer at once, so that the later set_global call works on a
        // cell of this function's own.
        const Value self = *make_object(&b, prototype, 0, mode);
        set_global("object-test-kept", self);
        return self;
    }
    // Joins the frame's words in their stored order, self included, so that a test can compare
    // names and order as one text.
    static std::string words_of(const Value& obj) {
        std::string out;
        const Series* words = frame_words(frame_of(obj));
        for (uint32_t i = 0; i < words->tail; i++) {
            if (i) out += ' ';
            out += name_text(word_symbol(*block_at(words, i)));
        }
        return out;
    }
    // Looks the name up through a fresh word and follows the result at once, so the object must
    // have the field.
    static Value field(const Value& obj, const char* name) {
        Value w;
        make_word_cell(w, intern_symbol(name));
        return *find_word_value(frame_of(obj), w);
    }
};

TEST_F(Object, DuplicateSetWordsAreOneField) {
    // Three set-words but two names, so with self the frame ends up with 3 cells, and the later a:
    // 2 wins.
    const Value o = make("a: 1 a: 2 b: 3");
    EXPECT_EQ(words_of(o), "self a b");
    EXPECT_EQ(show(field(o, "a")), "2");
    EXPECT_EQ(show(field(o, "b")), "3");
    EXPECT_EQ(frame_values(frame_of(o))->tail, 3u) << "the values are cut to the distinct words";
    EXPECT_TRUE(same_cell(*block_at(frame_values(frame_of(o)), 0), o)) << "cell 0 is self";
}

TEST_F(Object, FieldsStartUnchanged) {
    const Value o = make("a: 1 b: 2");
    const Series* values = frame_values(frame_of(o));
    for (uint32_t i = 0; i < values->tail; i++) EXPECT_TRUE(block_at(values, i)->flags & FLAG_UNCHANGED) << i;
    set_global("ot", o);
    // Stores into a through a path. The check after it looks only at b, cell 2, which must keep
    // its flag.
    run("ot/a: 5");
    EXPECT_TRUE(block_at(values, 2)->flags & FLAG_UNCHANGED) << "b was not stored to";
    Value w;
    make_word_cell(w, intern_symbol("a"));
    // Ties the word to the object's frame, so that set_word_value below stores into cell 1, the
    // field a.
    bind_word(frame_of(o), w, false);
    Value six;
    set_integer(six, 6);
    set_word_value(w, six);
    EXPECT_FALSE(block_at(values, 1)->flags & FLAG_UNCHANGED) << "a store through a word clears the flag";
}

TEST_F(Object, SelfAndBodyWordsBindToTheObject) {
    const Value o = make("a: 1 f: func [] [a + 1] s: self");
    EXPECT_EQ(field(o, "s").type, T_OBJECT);
    set_global("ot", o);
    EXPECT_EQ(show(run("ot/f")), "2");
    // The function reads a when it is called, so storing 10 first gives 11.
    EXPECT_EQ(show(run("ot/a: 10 ot/f")), "11");
}

TEST_F(Object, APrototypeIsCopied) {
    const Value proto = make("a: 1 b: [a] f: func [] [a]");
    // The prototype's words come first in their own order and only c is new, hence self a b f c;
    // a: 5 replaces the copied value in the child alone.
    const Value child = make("c: 3 a: 5", frame_of(proto));
    EXPECT_EQ(words_of(child), "self a b f c");
    EXPECT_EQ(show(field(child, "a")), "5");
    EXPECT_EQ(show(field(proto, "a")), "1") << "the prototype keeps its value";
    const Value b = field(child, "b");
    EXPECT_NE(series_id_of(b), series_id_of(field(proto, "b"))) << "series are copied deep";
    EXPECT_EQ(word_frame(*block_at(series_of(b), 0)), frame_of(child)) << "and rebound";
    set_global("ot", child);
    EXPECT_EQ(show(run("ot/f")), "5") << "a function's body refers to the new object";
    // The body names only a field the prototype already has, so the words do not change and both
    // frames can refer to one list.
    const Value same_words = make("a: 7", frame_of(proto));
    EXPECT_EQ(frame_at(frame_of(same_words))->words, frame_at(frame_of(proto))->words)
        << "no new words: the word list is shared";
}

TEST_F(Object, APrototypeOfUnequalLengthIsFatal) {
    const Value proto = make("a: 1");
    // Cuts the values to 1 cell while the word list still has 2, self and a, to break the rule
    // that both have the same length.
    frame_values(frame_of(proto))->tail = 1;
    // The death test runs make in a child process, so the exit with code 100 does not end the test
    // program.
    EXPECT_EXIT(make("b: 1", frame_of(proto)), testing::ExitedWithCode(100), "VANTO Internal Error: #409");
    // The parent process still has the shortened series, so the length is put back before anything
    // else uses the frame.
    frame_values(frame_of(proto))->tail = 2;
}

TEST_F(Object, PairsAreAssignedWithoutEvaluation) {
    // The field a takes the 1, and the + that follows is no set-word, so reading stops there and b
    // is never assigned.
    const Value o = make("a: 1 + 2 b: c", 0, OBJECT_PAIRS);
    EXPECT_EQ(show(field(o, "a")), "1");
    EXPECT_EQ(show(field(o, "b")), "unset") << "pairs end at the first value that is no set-word";
}

TEST_F(Object, ConstructConvertsWords) {
    // Set-words in a row share the next value, so f and g both get y. The get-word and the
    // lit-word become plain words, the lit-path a plain path, and a word with no special meaning,
    // as in k, is kept as it stands.
    const Value o = make("a: none b: on c: off d: true e: 'x f: g: :y h: 'p/q k: word", 0, OBJECT_CONSTRUCT);
    const struct {
        const char* field;
        const char* expected;
    } rows[] = {
        {"a", "none"}, {"b", "true"}, {"c", "false"}, {"d", "true"}, {"e", "x"},
        {"f", "y"},    {"g", "y"},    {"h", "p/q"},   {"k", "word"},
    };
    for (const auto& r : rows) EXPECT_EQ(show(field(o, r.field)), r.expected) << r.field;
    EXPECT_EQ(field(o, "e").type, T_WORD);
}

TEST_F(Object, ConstructValueAtTheEndAndForUnknownWords) {
    const Value o = make("a: 1", 0, OBJECT_PAIRS);
    // The first call passes over zz: and answers none, the second reads the 5 as a plain value,
    // and the third finds a: with nothing behind it and stores none. That puts the cursor at 3,
    // where the fourth call leaves it.
    Series* s = code("zz: 5 a:");
    Cursor c{s, 0};
    EXPECT_EQ(construct_value(frame_of(o), c, false), none_value) << "an unknown set-word answers none";
    EXPECT_EQ(show(*construct_value(frame_of(o), c, false)), "5");
    EXPECT_EQ(show(*construct_value(frame_of(o), c, false)), "none") << "a set-word at the end takes none";
    EXPECT_EQ(show(field(o, "a")), "none");
    EXPECT_EQ(construct_value(frame_of(o), c, false), none_value) << "at the end the cursor stays";
    EXPECT_EQ(c.index, 3u);
}

TEST_F(Object, FromASourceObject) {
    const Value src = make("a: 1 b: [a]");
    // No body and no prototype: the fields come from the source object's frame alone.
    Value* self = make_object(nullptr, 0, frame_of(src), OBJECT_EVALUATE);
    const Value o = *self;
    set_global("object-test-kept", o);
    EXPECT_EQ(words_of(o), "self a b");
    EXPECT_EQ(show(field(o, "a")), "1");
    // The block in b must refer to the new object's a, not to the one in src.
    EXPECT_EQ(word_frame(*block_at(series_of(field(o, "b")), 0)), frame_of(o));
    // Two fields give 2 * 2 = 4 cells, a set-word and a value each; self is left out.
    Series* pairs = object_to_pairs(frame_of(o));
    EXPECT_EQ(pairs->tail, 4u);
    EXPECT_EQ(block_at(pairs, 0)->type, T_SET_WORD);
}

TEST_F(Object, ContextNativeMakesOne) {
    EXPECT_EQ(show(run("o: context [a: 1 a: 2 b: 3] o/a")), "2");
}

}  // namespace
