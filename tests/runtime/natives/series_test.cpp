/*
 * Runs series_min_max on series built by hand, without the evaluator, and compares where its
 * answer stands, not the value found there. That is what tells the first of two equal extremes
 * from the second. Strings, blocks and lists go through one table; a bitset must raise an error.
 */
#include "runtime/natives/series.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "runtime/types/action_cases.h"
#include "support/list_value.h"

namespace {

using namespace cases;
using test_support::hand_made_list;

// Takes the cell by value and answers the changed copy; the index may lie past the tail, as 5 does
// in "ab".
Value At(Value v, uint32_t index) {
    set_index(v, index);
    return v;
}

TEST(SeriesMinMax, TheFirstOfEqualExtremesWins) {
    GcHold hold;  // the cases' series are referenced from nowhere else
    // In "abCcb" without case, C and c tie and index 2 wins as the first; by byte c (99) is above
    // C (67), so the answer is 3. With a record size of 2, the block 3 0 1 0 1 is compared at 0, 2
    // and 4 only, which gives 2.
    struct Case {
        const char* name;
        Value v;
        int32_t skip;
        bool maximum, is_case;
        int64_t expected;  // the index (for a list the node), -1 for none
    } table[] = {
        {"smallest of a block", Block({I(3), I(1), I(2), I(1)}), 1, false, false, 1},
        {"largest of a block", Block({I(3), I(1), I(3)}), 1, true, false, 0},
        {"integers against decimals", Block({I(1), D(2.5), I(2)}), 1, true, false, 1},
        {"letters fold without case", Str("abCcb"), 1, true, false, 2},
        {"letters by byte with case", Str("abCcb"), 1, true, true, 3},
        {"every k-th unit", Block({I(3), I(0), I(1), I(0), I(1)}), 2, false, false, 2},
        {"a record size below 1 counts as 1", Block({I(5), I(4)}), 0, false, false, 1},
        {"from the index", At(Block({I(9), I(1), I(2)}), 1), 1, true, false, 2},
        {"an empty part", Block({}), 1, true, false, -1},
        {"past the tail", At(Str("ab"), 5), 1, true, false, -1},
        {"a list by its nodes", hand_made_list({I(3), I(1), I(2)}, {4, 2, 3}, 4), 1, false, false, 3},
        {"a list from its node", hand_made_list({I(3), I(1), I(2)}, {4, 2, 3}, 2), 1, true, false, 2},
        {"a list at the tail", hand_made_list({I(3)}, {2}, 0), 1, true, false, -1},
    };
    for (const Case& c : table) {
        Value v = c.v;
        const Value* r = series_min_max(v, c.skip, c.maximum, c.is_case);
        // Widened to 64 bits so that -1 for none cannot be mistaken for an unsigned index.
        const int64_t got = r->type == T_NONE ? -1 : int64_t{index_of(*r)};
        EXPECT_EQ(got, c.expected) << c.name << (c.maximum ? ": maximum" : ": minimum");
    }
}

TEST(SeriesMinMax, ABitsetIsRefused) {
    GcHold hold;
    Value v = Bin({1});
    v.type = T_BITSET;
    try {
        series_min_max(v, 1, true, false);
        // A call that returns without throwing would otherwise let the test pass.
        ADD_FAILURE() << "expected error 305, got a result";
    } catch (const ScriptError& e) {
        EXPECT_EQ(error_code(e.error), ERR_INVALID_ARG);
    }
}

}  // namespace
