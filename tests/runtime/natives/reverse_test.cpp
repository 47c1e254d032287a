// reverse where a transcript cannot reach: a hash! keeps an index that finds
// its values where they stand after the reversal.
#include "runtime/natives/reverse.h"

#include <gtest/gtest.h>

#include "runtime/hash_index.h"
#include "support/eval_world.h"

namespace {

using namespace test_support;

class Reverse : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        native("reverse", "value [series! tuple! pair!] /part range [integer! series!]", native_reverse);
    }
};

TEST_F(Reverse, HashIndexFindsTheValuesAtTheirNewPositions) {
    constexpr int32_t COUNT = 600;  // more values than the smallest table has slots
    Value h;
    set_series(h, T_BLOCK, series_id(make_block(nullptr, 0)));
    set_global("h", h);
    {
        GcHold hold;
        for (int32_t n = 0; n < COUNT; n++) {
            Value v;
            set_integer(v, n);
            append_value(series_of(h), v);
        }
    }
    make_hash_index(h);
    set_global("h", h);
    const Value got = run("reverse h");
    ASSERT_EQ(got.type, T_HASH);
    for (int32_t n = 0; n < COUNT; n++) {
        Value key;
        set_integer(key, n);
        EXPECT_EQ(hash_find(h, 0, COUNT, &key, 1, false, false, 1), static_cast<uint32_t>(COUNT - 1 - n))
            << "value " << n;
    }
}

}  // namespace
