/*
 * Binds words in blocks to an object's frame or to the global context, moves them from one frame
 * to another, and reads the result cell by cell as a frame and an index. Blocks are built from
 * text and kept on the protect stack with save_series while more is allocated; a test that saves
 * series takes the same number off at its end. Cases that end the process run in a child.
 */
#include <gtest/gtest.h>

#include "runtime/context.h"
#include "runtime/eval.h"
#include "support/eval_world.h"

namespace {

using test_support::build_block;
using test_support::show;

class Bind : public test_support::EvalWorld {
protected:
    // A frame of the given words, as an object's (self first).
    FrameId frame_of_words(const char* words) {
        Value body;
        set_series(body, T_BLOCK, series_id(code(words)));
        return frame_of(*make_object(&body, 0, 0, OBJECT_PAIRS));
    }
};

// A small frame is searched word by word, a big one through a table: both
// bind alike.
TEST_F(Bind, ObjectFramesLeaveUnknownWords) {
    for (const char* fields : {"a: 1 b: 2", "a: 1 b: 2 f1: 0 f2: 0 f3: 0 f4: 0 f5: 0 f6: 0 f7: 0 f8: 0 f9: 0"}) {
        SCOPED_TRACE(fields);
        const FrameId f = frame_of_words(fields);
        const uint32_t words = frame_words(f)->tail;
        // The checks below go by position: 0 is a, 1 the nested block, 2 the paren, 3 the
        // lit-word, 4 the get-word, 5 the path and 6 the capital B.
        Series* s = build_block("a [b c] (c) 'a :b x/a B");
        save_series(s);
        // The c in the nested block is bound to the global context beforehand, while the c in the
        // paren stays unbound. The object has no c, so binding must leave each of them as it was.
        Value global_c;
        make_word_cell(global_c, intern_symbol("c"));
        bind_word_global(global_c);
        *block_at(series_of(*block_at(s, 1)), 1) = global_c;
        bind_block(f, block_data(s), true);
        EXPECT_EQ(word_frame(*block_at(s, 0)), f);
        // Index 0 of an object's frame is self, so a, the first field, has index 1 and b has index
        // 2.
        EXPECT_EQ(word_index(*block_at(s, 0)), 1u);
        EXPECT_EQ(word_frame(*block_at(series_of(*block_at(s, 1)), 0)), f) << "nested blocks are descended into";
        EXPECT_EQ(word_frame(*block_at(series_of(*block_at(s, 1)), 1)), global_context) << "a known word stays bound";
        EXPECT_TRUE(block_at(series_of(*block_at(s, 2)), 0)->flags & FLAG_UNBOUND) << "an unknown word stays unbound";
        EXPECT_EQ(word_frame(*block_at(s, 3)), f) << "lit-words bind";
        EXPECT_EQ(word_frame(*block_at(s, 4)), f) << "get-words bind";
        EXPECT_TRUE(block_at(series_of(*block_at(s, 5)), 0)->flags & FLAG_UNBOUND) << "x is unknown in a path";
        EXPECT_EQ(word_frame(*block_at(series_of(*block_at(s, 5)), 1)), f) << "paths are descended into";
        EXPECT_EQ(word_frame(*block_at(s, 6)), f) << "another letter case binds";
        EXPECT_EQ(word_index(*block_at(s, 6)), 2u);
        EXPECT_EQ(frame_words(f)->tail, words) << "the object frame did not grow";
        restore_protect_depth(protect_depth() - 1);
    }
}

TEST_F(Bind, TheGlobalContextAddsUnknownWords) {
    Series* s = build_block("bind-test-fresh [bind-test-nested]");
    save_series(s);
    // New words are appended, so the tail taken here is also the index that the first new word
    // gets. The lookup of the capital spelling relies on that below, and the tail must not move
    // again after it.
    const uint32_t before = frame_words(global_context)->tail;
    bind_global(block_data(s));
    EXPECT_EQ(frame_words(global_context)->tail, before + 2);
    EXPECT_EQ(word_frame(*block_at(s, 0)), global_context);
    EXPECT_EQ(get_global("bind-test-fresh").type, T_UNSET) << "a new global word starts unset";
    Value variant;
    make_word_cell(variant, intern_symbol("BIND-TEST-FRESH"));
    EXPECT_EQ(bind_word(global_context, variant, false), static_cast<int32_t>(before)) << "found by canonical symbol";
    EXPECT_EQ(frame_words(global_context)->tail, before + 2);
    restore_protect_depth(protect_depth() - 1);
}

TEST_F(Bind, RefinementsAndStringsAreLeftAlone) {
    const FrameId f = frame_of_words("a: 1");
    Series* s = build_block("/a \"a\"");
    save_series(s);
    bind_block(f, block_data(s), false);
    // The frame has a field a, so the refinement /a stays unbound because of its type and not
    // because its name is unknown.
    EXPECT_TRUE(block_at(s, 0)->flags & FLAG_UNBOUND);
    restore_protect_depth(protect_depth() - 1);
}

TEST_F(Bind, ABlockHoldingItselfEnds) {
    const FrameId f = frame_of_words("a: 1");
    Series* s = build_block("a []");
    save_series(s);
    Value self;
    // The second cell of the block becomes the block itself. A walk that did not note which series
    // it had met would descend here without end, so both the bind and the rebind have to return.
    set_series(self, T_BLOCK, series_id(s));
    *block_at(s, 1) = self;
    bind_block(f, block_data(s), false);
    rebind_block(global_context, block_data(s), f);
    EXPECT_EQ(word_frame(*block_at(s, 0)), global_context);
    restore_protect_depth(protect_depth() - 1);
}

// One series met from a later index and then from an earlier one is walked
// from the earlier; hundreds of nested series are all walked; and what one
// walk met does not hide a series from the next walk.
TEST_F(Bind, NestedSeriesMetAgainAndByTheHundred) {
    const GcHold hold;  // the leaves are held by no root until they are appended
    const FrameId f = frame_of_words("a: 1");
    const FrameId g = frame_of_words("a: 2");
    Series* inner = build_block("a a a");
    save_series(inner);
    Series* outer = build_block("");
    save_series(outer);
    Value v;
    // The first cell enters inner at its third word and the second at its head. Skipping inner as
    // already met at the second cell would leave words 0 and 1 unbound.
    for (const uint32_t index : {2u, 0u}) {
        set_series(v, T_BLOCK, series_id(inner), index);
        append_value(outer, v);
    }
    for (int i = 0; i < 300; i++) {
        Series* leaf = build_block("a");
        set_series(v, T_PAREN, series_id(leaf));
        append_value(outer, v);
    }
    bind_block(f, block_data(outer), false);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(word_frame(*block_at(inner, i)), f) << "inner word " << i;
    // Cells 0 and 1 of outer both hold inner, so the 300 leaves are at 2 to 301.
    for (uint32_t i = 2; i < outer->tail; i++)
        EXPECT_EQ(word_frame(*block_at(series_of(*block_at(outer, i)), 0)), f) << "leaf " << i;
    // The words are bound to f by now. The new frame also has an a, so they move to it; an earlier
    // binding holds only against a frame that lacks the word.
    bind_block(g, block_data(outer), false);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(word_frame(*block_at(inner, i)), g) << "inner word " << i << ", again";
    restore_protect_depth(protect_depth() - 2);
}

TEST_F(Bind, RebindMovesOnlyTheOldFramesWords) {
    const FrameId old_frame = frame_of_words("a: 1");
    const FrameId new_frame = frame_of_words("a: 2");
    Series* s = build_block("a [a] zz");
    save_series(s);
    bind_block(old_frame, block_data(s), false);
    bind_global(block_data(s));
    EXPECT_EQ(word_frame(*block_at(s, 2)), global_context);
    // The words named a must be in the old frame before the rebind, whatever the global pass did
    // to them. The object has no zz, so that word keeps its global binding.
    bind_block(old_frame, block_data(s), false);
    // The new frame comes first and the old one last. Words bound to any other frame are passed
    // over, so zz stays global.
    rebind_block(new_frame, block_data(s), old_frame);
    EXPECT_EQ(word_frame(*block_at(s, 0)), new_frame);
    EXPECT_EQ(word_frame(*block_at(series_of(*block_at(s, 1)), 0)), new_frame);
    EXPECT_EQ(word_frame(*block_at(s, 2)), global_context);
    restore_protect_depth(protect_depth() - 1);
}

TEST_F(Bind, WordValues) {
    run("bind-test-v: 5");
    Value w;
    make_word_cell(w, intern_symbol("bind-test-v"));
    bind_word_global(w);
    EXPECT_EQ(show(*get_word_value(w)), "5");
    Value six;
    set_integer(six, 6);
    // The value is written through the word's binding into the global context, so a lookup by name
    // sees 6 without w being stored anywhere.
    set_word_value(w, six);
    EXPECT_EQ(show(get_global("bind-test-v")), "6");
    EXPECT_EQ(find_word_index(global_context, w), static_cast<int32_t>(word_index(w)));
    EXPECT_EQ(show(*find_word_value(global_context, w)), "6");
    Value u;
    make_word_cell(u, intern_symbol("bind-test-unbound"));
    // The evaluator's catch state is taken before the call and put back in the handler, because
    // the throw leaves the call midway. Since got starts at -1, a call that raises nothing fails
    // the comparison too.
    const CatchState saved = CatchState::save();
    int got = -1;
    try {
        get_word_value(u);
    } catch (const ScriptError& e) {
        saved.restore();
        got = error_code(e.error);
    }
    EXPECT_EQ(got, ERR_NOT_DEFINED);
}

TEST_F(Bind, AddingAGlobalTwiceIsFatal) {
    add_global_word("bind-test-defined-once", T_NONE, 0);
    // The first add happens in this process and must succeed. The second runs in the child, so its
    // exit with code 100 does not end the other tests.
    EXPECT_EXIT(add_global_word("bind-test-defined-once", T_NONE, 0), testing::ExitedWithCode(100),
                "VANTO Internal Error: #404");
}

TEST_F(Bind, TheGlobalContextIsFull) {
    // Fills the reserved room in a child process; the room never grows.
    EXPECT_EXIT(
        {
            char name[32];
            for (int i = 0;; i++) {
                // The names full-0, full-1 and so on are new each time, so each bind uses one more
                // place. The loop has no end of its own; the error raised by the full context ends
                // it.
                std::snprintf(name, sizeof name, "full-%d", i);
                Value w;
                make_word_cell(w, intern_symbol(name));
                try {
                    bind_word_global(w);
                } catch (const ScriptError& e) {
                    // The right error is not enough: the frame must really have reached its
                    // reserved room, or the child exits with 1. The exit has to be here, since the
                    // loop would otherwise go on with the next name.
                    const bool room = frame_words(global_context)->tail >= GLOBAL_ROOM;
                    std::_Exit(error_code(e.error) == ERR_GLOBALS_FULL && room ? 0 : 1);
                }
            }
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
