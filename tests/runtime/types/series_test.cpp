// The series dispatcher under a collection at every allocation: a new series
// that the dispatcher forgot to keep is freed and shows as a wrong result or
// a collector fault.
#include "runtime/series_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/datatypes.h"
#include "runtime/mold.h"
#include "support/eval_world.h"
#include "support/torture.h"

namespace {

using namespace test_support;

std::string molded(const Value& v) {
    GcHold hold;
    const Series* s = mold_value(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
}

class SeriesTorture : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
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
        torture.emplace();
    }
    void TearDown() override {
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
    EXPECT_GT(mem.collections, before + 20) << "the collector ran";
}

}  // namespace
