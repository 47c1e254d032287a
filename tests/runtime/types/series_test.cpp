// The series dispatcher under a collection at every allocation: a new series
// that the dispatcher forgot to keep is freed and shows as a wrong result or
// a collector fault.
#include "runtime/series_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/datatypes.h"
#include "runtime/types/action_cases.h"
#include "support/eval_world.h"
#include "support/list_value.h"
#include "support/molded.h"
#include "support/torture.h"

namespace {

using namespace test_support;

// The fixture points the series, bitset and datatype rows of the action table at their dispatchers
// and registers the actions under their script names, so script text run by a test reaches that
// code through the evaluator.
class SeriesTorture : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        // Both loops run over ranges of type codes, so they rely on the enum order: a type code
        // placed between T_STRING and T_TAG, or between T_BLOCK and T_LIT_PATH, gets the series
        // dispatcher too.
        for (int t = T_STRING; t <= T_TAG; t++) datatype_action_table[t] = series_type_dispatch;
        for (int t = T_BLOCK; t <= T_LIT_PATH; t++) datatype_action_table[t] = series_type_dispatch;
        datatype_action_table[T_BITSET] = bitset_type_dispatch;
        datatype_action_table[T_DATATYPE] = datatype_type_dispatch;
        action("and~", "value1 value2", A_AND);
        action("complement", "value", A_COMPLEMENT);
        action("random", "value /seed /secure /only", A_RANDOM);
        action("length?", "series", A_LENGTH_Q);
        action("copy", "value /part range /deep", A_COPY);
        action("insert", "series value /part range /only /dup count", A_INSERT);
        action("next", "series", A_NEXT);
        // The boot names the email parts; these tests run without it.
        saved_user_ = boot_word_symbols[BW_USER];
        saved_host_ = boot_word_symbols[BW_HOST];
        boot_word_symbols[BW_USER] = intern_symbol("user");
        boot_word_symbols[BW_HOST] = intern_symbol("host");
        // The torture mode starts last, so the setup above is finished before collections are
        // forced.
        torture.emplace();
    }
    void TearDown() override {
        // Teardown begins with the end of the forced collections; then the symbols are put back
        // and the base world goes away.
        torture.reset();
        boot_word_symbols[BW_USER] = saved_user_;
        boot_word_symbols[BW_HOST] = saved_host_;
        EvalWorld::TearDown();
    }
    std::optional<TortureMode> torture;
    uint32_t saved_user_ = 0;
    uint32_t saved_host_ = 0;
};

TEST_F(SeriesTorture, NewSeriesSurviveACollectionAtEveryAllocation) {
    const uint32_t before = mem.collections;
    // Expected texts can be worked out by hand: 258 is hex 102 and leaves its low byte 02, and the
    // complement of "a", hex 61, is 9E.
    struct Case {
        const char* name;
        const char* code;
        const char* expected;  // molded
    } table[] = {
        {"formed values of a block", "to string! [a \"b\" 1 [c d]]", "\"ab1c d\""},
        {"text scanned into a block", "to block! \"1 [2 3] x\"", "[1 [2 3] x]"},
        {"a joined file", "to file! [a \"b\" c]", "%a/b/c"},
        {"a joined url", "to url! [http host \"p\"]", "http://host/p"},
        {"one value in a new block", "to block! 5", "[5]"},
        {"a formed value", "to file! 12", "%12"},
        {"bytes of integers", "to binary! [1 2 258]", "#{010202}"},
        {"a deep copy", "copy/deep [[1 [2]] \"s\"]", "[[1 [2]] \"s\"]"},
        {"a shuffled copy keeps every unit", "length? random \"abcdef\"", "6"},
        {"a byte-wise and", "and~ to binary! \"ab\" to binary! \"c\"", "#{6162}"},
        {"a complement", "complement to binary! \"a\"", "#{9E}"},
        {"a bitset from a block", "length? make bitset! [\"ab\" \"c\"]", "256"},
        {"a joined file path", "f: to file! \"dir\" f/sub", "%dir/sub"},
        {"an email host stored", "e: to email! [a b] e/host: to string! [c d] e", "a@cd"},
        {"an email user read", "e: to email! [ann b] e/user", "ann"},
    };
    for (const Case& c : table) {
        const std::string got = molded(run(c.code));
        EXPECT_EQ(got, c.expected) << c.name << ": " << c.code;
    }
    // Right results prove nothing if no collection took place, so the counter must have risen by
    // at least 21 over the table.
    EXPECT_GT(mem.collections, before + 20) << "the collector ran";
}

// A list! converts to a block type by following its links from its node.
TEST(SeriesMake, ListsConvertInListOrder) {
    GcHold hold;
    // A plain TEST has no fixture to fill the action table, so it is set up here before the
    // dispatcher is called.
    init_datatype_table();
    using cases::I;
    // hand_made_list takes the values, the chain as node numbers counted from 2, and the current
    // node, with 0 for the tail. In the first row the values 3, 1, 2 sit in nodes 2, 3, 4, so the
    // chain 4, 2, 3 reads 2, 3, 1; starting at node 2 leaves 3, 1.
    struct Case {
        const char* name;
        Value list;
        uint8_t target;
        const char* expected;  // molded, or the error number
    } table[] = {
        {"all nodes in link order", hand_made_list({I(3), I(1), I(2)}, {4, 2, 3}, 4), T_BLOCK, "[2 3 1]"},
        {"from the current node", hand_made_list({I(3), I(1), I(2)}, {4, 2, 3}, 2), T_PAREN, "(3 1)"},
        {"at the tail", hand_made_list({I(3), I(1)}, {2, 3}, 0), T_BLOCK, "[]"},
        {"a list target is built as a block", hand_made_list({I(5)}, {2}, 2), T_LIST, "[5]"},
    };
    for (const Case& c : table) {
        Value args[2];
        set_datatype_value(args[0], c.target);
        args[1] = c.list;
        const std::string got = molded(*series_type_dispatch(args, A_TO));
        EXPECT_EQ(got, c.expected) << c.name;
    }
    Value args[2];
    set_datatype_value(args[0], T_BLOCK);
    args[1] = hand_made_list({I(1), I(2)}, {2, 3}, 2);
    // The conversion starts at node 2 and follows the link to node 3, which is marked removed, so
    // it must raise an error instead of returning a shortened block.
    mark_node_removed(args[1], 3);
    try {
        series_type_dispatch(args, A_TO);
        ADD_FAILURE() << "a removed node in the chain: expected error 315, got a result";
    } catch (const ScriptError& e) {
        EXPECT_EQ(error_code(e.error), ERR_PAST_END) << "a removed node in the chain";
    }
}

}  // namespace
