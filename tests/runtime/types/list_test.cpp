/*
 * Exercises list!, a chain of nodes kept in a series, through list_type_dispatch. Args carries the
 * cells of a call, with the list in cell 0, and outcome_of turns the answer or the ScriptError
 * into text to compare. A list value stands on a node, and node 0 is the tail, so the helpers find
 * positions by walking from list_first. Fixed cases and a check on the reuse of freed nodes come
 * first; then a seeded random test applies the same action to a list and a block and expects equal
 * answers and contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/list_nodes.h"
#include "runtime/series_types.h"
#include "support/series_args.h"
#include "support/value_pool.h"

namespace {

using namespace series_args;

// Cell positions of the refinements of find and select: the random test reads F_SKIP back as
// f.cell[F_SKIP]. They must match the argument order of the dispatcher, or a flag would land on
// another refinement.
enum { F_PART = 2, F_ONLY = 4, F_CASE = 5, F_SKIP = 9, F_MATCH = 11, F_TAIL = 12, F_LAST = 13, F_REVERSE = 14 };
// The same for insert and change; remove has its refinement at cell 1, with no value argument
// before it.
enum { E_PART = 2, E_ONLY = 4, E_DUP = 5 };

Value at_index(Value v, uint32_t i) {
    set_index(v, i);
    return v;
}

Value list_of(const char* source) {
    Value l = block(source);
    make_list(l);
    return l;
}

// The list's values from its head, as a block is molded.
std::string contents(const Value& list) {
    // The first node is set on a copy, so the result does not depend on where the caller's list
    // stands and that position stays put.
    Value head = list;
    set_list_node(head, list_first(list));
    Value b;
    set_series(b, T_BLOCK, series_id(list_to_block(head)));
    return molded(b);
}

// Zero-based, so the head is 0. At the tail list_node is 0, the walk runs to the end and the count
// is the length: 2 for the tail of [1 3]. A node that is no longer linked gives the length too.
uint32_t index_of_list(const Value& list) {
    uint32_t n = 0;
    for (uint32_t at = list_first(list); at != list_node(list) && at != 0; at = list_next(list, at)) n++;
    return n;
}

// Takes i steps from the first node on a copy. The walk stops at node 0, so an i at or past the
// length gives the tail.
Value list_at(Value list, uint32_t i) {
    uint32_t at = list_first(list);
    while (i-- && at != 0) at = list_next(list, at);
    set_list_node(list, at);
    return list;
}

// A list or block answer is reduced to its zero-based position, so that the two types give the
// same text. The values behind it are not compared here; callers check them through contents and
// molded.
std::string outcome_of(const std::function<Value*()>& call) {
    try {
        const Value r = *call();
        if (r.type == T_LIST) return "at " + std::to_string(index_of_list(r));
        if (r.type == T_BLOCK) return "at " + std::to_string(index_of(r));
        return molded(r);
    } catch (const ScriptError& e) {
        return "error " + std::to_string(error_code(e.error));
    }
}

Value* on_list(Args& a, int action) { return list_type_dispatch(a.cell, action); }

TEST(List, SpecCases) {
    GcHold hold;
    const Value l = list_of("1 2 3");
    auto run = [&](Value list, int action, Args a = Args()) {
        a.at(0, list);
        return outcome_of([&] { return on_list(a, action); });
    };
    EXPECT_EQ(run(l, A_FIRST), "1");
    // second goes on standing on the node that the remove unlinks, and some rows below start from
    // it.
    Value second = list_at(l, 1);
    Args remove;
    remove.at(0, second);
    const Value after = *on_list(remove, A_REMOVE);
    EXPECT_EQ(contents(l), "[1 3]") << "remove unlinks the node";
    EXPECT_EQ(run(after, A_FIRST), "3") << "remove answers the node after";
    EXPECT_EQ(list_free_nodes(l), 1u);
    // The rows run after the remove, so l is [1 3]: skip 5 from the head stops at 2, index? of the
    // tail is 3, and pick -1 from the tail goes back to 3. They share l, and the one poke aims
    // past the end, so the list stays [1 3] throughout.
    const struct {
        const char* name;
        Value list;
        int action;
        Args args;
        const char* answer;
    } rows[] = {
        {"a removed node is past the end", second, A_FIRST, Args(), "error 315"},
        {"head of a removed node still works", second, A_HEAD, Args(), "at 0"},
        {"last of a removed node still works", second, A_LAST, Args(), "3"},
        {"index? of the tail is length + 1", list_at(l, 2), A_INDEX_Q, Args(), "3"},
        {"back from the tail is the last node", list_at(l, 2), A_BACK, Args(), "at 1"},
        {"back from the head stays", l, A_BACK, Args(), "at 0"},
        {"pick past the end is none", l, A_PICK, Args().at(1, integer(5)), "none"},
        {"pick 0 is none", l, A_PICK, Args().at(1, integer(0)), "none"},
        {"pick back from the tail", list_at(l, 2), A_PICK, Args().at(1, integer(-1)), "3"},
        {"pick of a logic false is the second", l, A_PICK, Args().at(1, logic_value(false)), "3"},
        {"fifth past the end is an error", l, A_FIFTH, Args(), "error 315"},
        {"poke past the end is an error", l, A_POKE, Args().at(1, integer(3)).at(2, integer(9)), "error 315"},
        {"skip back stops at the first node", list_at(l, 1), A_SKIP, Args().at(1, integer(-5)), "at 0"},
        {"skip forward stops at the tail", l, A_SKIP, Args().at(1, integer(5)), "at 2"},
        {"at 0 is at 1", list_at(l, 1), A_AT, Args().at(1, integer(0)), "at 1"},
        {"length? counts from the node", list_at(l, 1), A_LENGTH_Q, Args(), "1"},
        {"a path word selects the value after it", list_of("a 1 b 2"), A_PATH,
         Args().at(1, word("b")).at(2, unset_cell()), "2"},
        {"a path word that is absent", list_of("a 1"), A_PATH, Args().at(1, word("z")).at(2, unset_cell()), "error 311"},
        {"sort is not served", l, A_SORT, Args(), "error 312"},
        {"make from a string is refused", datatype(T_LIST), A_MAKE, Args().at(1, text("abc")), "error 305"},
        {"a comparison with a block is refused", l, A_LESSER, Args().at(1, block("1")), "error 304"},
        {"equal? with a block is false", l, A_EQUAL, Args().at(1, block("1 3")), "false"},
        {"equal? walks both lists", l, A_EQUAL, Args().at(1, list_of("1 3")), "true"},
        {"a shorter list orders first", list_of("1"), A_LESSER, Args().at(1, list_of("1 3")), "true"},
        {"integer! and decimal! do not mix", list_of("1"), A_EQUAL, Args().at(1, [] {
             Value d = list_of("");
             Value one;
             set_decimal(one, 1.0);
             list_insert_before(d, 0, &one, 1, 1);
             // Puts d on the decimal 1.0 just inserted. Standing at the tail, it could compare as
             // unequal for lack of a value, not because of the type.
             set_list_node(d, list_first(d));
             return d;
         }()), "false"},
    };
    for (const auto& r : rows) EXPECT_EQ(run(r.list, r.action, r.args), r.answer) << r.name;
}

// Removing 2 and 3 leaves [1 4] and two free nodes. Three values inserted before 4 take those two
// and one new cell. The answer stands on 4, which now has 1, x, y and z before it, hence "at 4".
TEST(List, InsertReusesFreedNodesBeforeGrowing) {
    GcHold hold;
    Value l = list_of("1 2 3 4");
    Args remove;
    remove.at(0, list_at(l, 1)).refine(1, integer(2));
    on_list(remove, A_REMOVE);
    // Read after the remove, so the growth checked below is that of the insert alone.
    const uint32_t cells = series_of(l)->tail;
    Args insert;
    insert.at(0, list_at(l, 1)).at(1, block("x y z"));
    EXPECT_EQ(outcome_of([&] { return on_list(insert, A_INSERT); }), "at 4") << "the list after the insert";
    EXPECT_EQ(contents(l), "[1 x y z 4]");
    EXPECT_EQ(series_of(l)->tail, cells + 1) << "two freed nodes were reused, one cell was added";
    EXPECT_EQ(list_free_nodes(l), 0u);
}

// 5,000 random changes on a list! and on a block! of the same values: the
// answers, the values and the positions agree, and so do find and select.
TEST(List, RandomChangesAgreeWithABlock) {
    GcHold hold;
    std::mt19937 rng(143);
    const std::vector<Value> pool = test_support::value_pool();
    auto any = [&] { return pool[rng() % pool.size()]; };
    // Half the draws are a pool value, a third a block of one to three values and a sixth a list
    // made from such a block, so insert and change also meet series arguments.
    auto value = [&] {
        const uint32_t kind = rng() % 6;
        if (kind < 3) return any();
        Value b = block("");
        for (uint32_t n = 1 + rng() % 3; n; n--) append_value(series_of(b), any());
        if (kind == 5) make_list(b);
        return b;
    };
    auto chance = [&](uint32_t in) { return rng() % in == 0; };

    Value list = list_of("");
    Value plain = block("");
    std::map<int, int> done;
    for (int step = 0; step < 5000; step++) {
        const uint32_t tail = series_of(plain)->tail;
        // The added 1 lets the tail be drawn and keeps the modulus above 0 when the block is
        // empty.
        const uint32_t i = rng() % (tail + 1);
        Args a;
        int action;
        const uint32_t pick = rng() % 100;
        if (pick < 35) {
            action = A_INSERT;
            a.at(1, value());
            if (chance(4)) a.refine(E_PART, integer(static_cast<int32_t>(rng() % 3)));
            if (chance(4)) a.flag(E_ONLY);
            if (chance(4)) a.refine(E_DUP, integer(static_cast<int32_t>(rng() % 4)));
        } else if (pick < 55) {
            action = A_REMOVE;
            if (chance(2)) a.refine(1, integer(static_cast<int32_t>(rng() % 6) - 1));
        } else if (pick < 75) {
            action = A_CHANGE;
            a.at(1, value());
            if (chance(3)) a.refine(E_PART, integer(static_cast<int32_t>(rng() % 5) - 1));
            if (chance(4)) a.flag(E_ONLY);
            if (chance(4)) a.refine(E_DUP, integer(static_cast<int32_t>(rng() % 3)));
        } else if (pick < 85) {
            action = A_POKE;  // not at 0, which a list takes as 1 and a block refuses
            // n runs from -2 to 1, and 0 and 1 move up by one, so the index is -2, -1, 1 or 2.
            const int32_t n = static_cast<int32_t>(rng() % 4) - 2;
            a.at(1, integer(n >= 0 ? n + 1 : n)).at(2, any());
        } else if (pick < 98) {
            action = A_PATH;
            a.at(1, chance(3) ? integer(static_cast<int32_t>(1 + rng() % 3)) : any()).at(2, any());
            if (a.cell[1].type == T_DATATYPE) a.at(1, word("alpha"));
        } else {
            action = A_CLEAR;
        }
        // Each side gets its own copy of the arguments, so a cell that one dispatch overwrites
        // cannot change the other call.
        Args on_l = a;
        on_l.at(0, list_at(list, i));
        Args on_b = a;
        on_b.at(0, at_index(plain, i));
        std::string want = outcome_of([&] { return series_type_dispatch(on_b.cell, action); });
        std::string got = outcome_of([&] { return on_list(on_l, action); });
        // A block's poke answers the value and refuses with 314; a list's answers the list and refuses with 315.
        const uint8_t selector = a.cell[1].type;
        // A path with a number or logic selector is judged as poke is, by stored or refused alone;
        // with another selector the exact answers must agree.
        const bool storing = action == A_POKE || (action == A_PATH && (selector == T_INTEGER ||
                                                                       selector == T_DECIMAL || selector == T_LOGIC));
        if (storing) {
            want = want.rfind("error", 0) == 0 ? "refused" : "stored";
            got = got.rfind("error", 0) == 0 ? "refused" : "stored";
        }
        std::string call = "action " + std::to_string(action) + " at " + std::to_string(i) + " on " + molded(plain);
        for (int c = 1; c < 7; c++) call += " " + molded(a.cell[c]);
        ASSERT_EQ(got, want) << "step " << step << ": " << call;
        if (got.rfind("error", 0) != 0 && got != "refused") done[action]++;
        ASSERT_EQ(contents(list), molded(plain)) << "step " << step << ": " << call;

        for (int k = 0; k < 3; k++) {
            Args f;
            f.at(1, any());
            if (chance(4)) f.flag(F_CASE);
            if (chance(5)) f.refine(F_SKIP, integer(2));
            if (chance(5)) f.refine(F_PART, integer(static_cast<int32_t>(rng() % 8) - 2));
            const int find = chance(3) ? A_SELECT : A_FIND;
            if (find == A_FIND && chance(4)) f.flag(chance(2) ? F_LAST : F_REVERSE);
            if (find == A_FIND && chance(4)) f.flag(F_TAIL);
            if (find == A_FIND && chance(8)) f.flag(F_MATCH);
            if (chance(6)) f.flag(F_ONLY);
            // outcome_of would reduce such an answer to a position, which says nothing about the
            // values in it.
            if (find == A_SELECT && is_truthy(f.cell[F_SKIP])) continue;  // answers a new list or block
            const uint32_t from = rng() % (series_of(plain)->tail + 1);
            Args fl = f;
            fl.at(0, list_at(list, from));
            Args fb = f;
            fb.at(0, at_index(plain, from));
            const std::string found = outcome_of([&] { return on_list(fl, find); });
            if (found != "none") done[find]++;
            ASSERT_EQ(found, outcome_of([&] { return series_type_dispatch(fb.cell, find); }))
                << "step " << step << ": " << (find == A_FIND ? "find " : "select ") << molded(f.cell[1]) << " from "
                << from << " in " << molded(plain) << " with" << [&] {
                       std::string r;
                       for (int c = 2; c < 15; c++) r += " " + molded(f.cell[c]);
                       return r;
                   }();
        }
    }
    // Two sides that refuse alike also agree, so the test proves little unless each action was
    // counted more than 5 times.
    for (int action : {A_INSERT, A_REMOVE, A_CHANGE, A_POKE, A_PATH, A_CLEAR, A_FIND, A_SELECT})
        EXPECT_GT(done[action], 5) << "action " << action << " seldom did anything";
}

}  // namespace
