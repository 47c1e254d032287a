// The stamp of a block: every script operation that writes into a block's
// cells changes it, and reading one does not, so what the evaluator keeps of
// a block's cells is valid only while the stamp stands.
#include <gtest/gtest.h>

#include <string>

#include "support/whole_system.h"

namespace {

uint32_t stamp_of_b() {
    const Value* b = find_global_value(intern_symbol("b"));
    if (!b || !is_block_type(b->type)) return 0;
    return series_of(*b)->stamp;
}

struct Row {
    const char* code;  // run after `b` is made
    bool writes;
};

TEST(SeriesStamp, WritesIntoABlockChangeItsStampAndReadsDoNot) {
    const Row rows[] = {
        {"insert b 0", true},
        {"insert tail b 0", true},
        {"append b [x y]", true},
        {"change b 9", true},
        {"change/part b [a b c] 2", true},
        {"poke b 2 'z", true},
        {"b/2: 7", true},
        {"remove b", true},
        {"remove/part next b 2", true},
        {"clear next b", true},
        {"take b", true},
        {"sort b", true},
        {"sort/reverse b", true},
        {"reverse b", true},
        {"reverse/part b 2", true},
        {"random b", false},
        {"new-line b true", true},
        {"new-line/all b false", true},
        {"bind b context [x: 1]", true},
        {"use [x] b", true},
        {"make object! b", true},
        {"remove-each v b [v = 2]", true},
        {"replace b 2 20", true},
        {"alter b 5", true},
        {"swap b next b", true},
        {"first b", false},
        {"copy b", false},
        {"find b 2", false},
        {"pick b 2", false},
        {"b/2", false},
        {"do b", false},
        {"reduce b", false},
        {"mold b", false},
        {"length? b", false},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(eval_script("b: [x: 3 2 1 [4]] true"), "true");
        const uint32_t before = stamp_of_b();
        const std::string result = eval_script(r.code);
        EXPECT_EQ(result.rfind("error", 0), std::string::npos) << r.code << " -> " << result;
        EXPECT_EQ(stamp_of_b() != before, r.writes) << r.code << " " << (r.writes ? "kept" : "changed")
                                                    << " the stamp of " << eval_script("mold b");
    }
}

// Binding walks into the nested blocks and stamps them too.
TEST(SeriesStamp, BindingStampsTheNestedBlocks) {
    ASSERT_EQ(eval_script("b: [1 [x] 2] inner: second b true"), "true");
    const Value* inner = find_global_value(intern_symbol("inner"));
    ASSERT_TRUE(inner && inner->type == T_BLOCK);
    const uint32_t before = series_of(*inner)->stamp;
    ASSERT_EQ(eval_script("bind b context [x: 1] get first inner"), "1");
    EXPECT_NE(series_of(*inner)->stamp, before);
}

}  // namespace
