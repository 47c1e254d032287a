/*
 * Tests object! actions through object_type_dispatch, with the object in cell 0 of Args. An object
 * is a frame of values beside a word list, and self is the value at 0. The tests follow a copy,
 * the record of stored fields, and the answers and errors of single actions.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "support/series_args.h"

namespace {

using namespace series_args;

Value pairs_object(const char* body) {
    const Value b = block(body);
    return *make_object(&b, 0, 0, OBJECT_PAIRS);
}

std::string run(const Value& o, int action, Args a = Args()) {
    a.at(0, o);
    return outcome([&] { return object_type_dispatch(a.cell, action); });
}

TEST(ObjectType, CopyIsAnotherFrameWithTheSameFields) {
    GcHold hold;
    const Value o = pairs_object("a: 1 b: 2");
    Args a;
    a.at(0, o);
    const Value c = *object_type_dispatch(a.cell, A_COPY);
    EXPECT_NE(frame_of(c), frame_of(o));
    EXPECT_EQ(frame_words(frame_of(c)), frame_words(frame_of(o))) << "the word list is shared";
    EXPECT_EQ(run(c, A_THIRD), "[a: 1 b: 2]");
    EXPECT_EQ(run(o, A_SAME, Args().at(1, c)), "false");
    // Self must be redirected to the new frame; copied as it was, it would still lead to the
    // original object.
    EXPECT_EQ(frame_of(*block_at(frame_values(frame_of(c)), 0)), frame_of(c)) << "self is the copy";
}

// Values given when the object is made do not count as stored. Query with clear still answers [b]
// and then empties the record, so the next query gives none.
TEST(ObjectType, QueryListsTheFieldsStoredTo) {
    GcHold hold;
    const Value o = pairs_object("a: 1 b: 2");
    auto query = [&](bool clear) { return molded(*query_object(frame_of(o), clear)); };
    EXPECT_EQ(query(false), "none") << "a new object";
    Args store;
    store.at(0, o).at(1, word("b")).at(2, integer(5));
    object_type_dispatch(store.cell, A_PATH);
    EXPECT_EQ(query(true), "[b]") << "after a path store";
    EXPECT_EQ(query(false), "none") << "after query/clear";
}

// First includes self, unlike third, which lists the fields alone. The object has one field, and
// the rows leave it unchanged, so they can share it.
TEST(ObjectType, Cases) {
    GcHold hold;
    const Value o = pairs_object("a: 1");
    const struct {
        const char* name;
        int action;
        Args args;
        const char* answer;
    } rows[] = {
        {"first holds self and the words", A_FIRST, Args(), "[self a]"},
        {"pick true is first", A_PICK, Args().at(1, [] {
             Value t;
             set_logic(t, true);
             return t;
         }()), "[self a]"},
        {"pick 3 is past the end", A_PICK, Args().at(1, integer(3)), "error 315"},
        {"pick by a word is refused", A_PICK, Args().at(1, word("a")), "error 305"},
        {"make from a prototype and a number", A_MAKE, Args().at(1, integer(1)), "error 305"},
        {"to is not served", A_TO, Args().at(1, block("")), "error 312"},
        {"a missing field", A_PATH, Args().at(1, word("z")), "error 311"},
    };
    for (const auto& r : rows) EXPECT_EQ(run(o, r.action, r.args), r.answer) << r.name;
}

}  // namespace
