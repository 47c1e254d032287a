#include "runtime/native_provider.h"

#include <gtest/gtest.h>

namespace {

Value* first_provided(Value* args, Cursor&) { return args; }
Value* second_provided(Value* args, Cursor&) { return args + 1; }

TEST(NativeProvider, LaterProviderOfANameWinsAndUnknownNamesAnswerNull) {
    const NativeEntry first[] = {{"provider-test-a", first_provided}, {"provider-test-b", first_provided}};
    const NativeEntry second[] = {{"provider-test-a", second_provided}};
    provide_natives(first);
    provide_natives(second);
    EXPECT_EQ(provided_native("provider-test-a"), &second_provided);
    EXPECT_EQ(provided_native("provider-test-b"), &first_provided);
    EXPECT_EQ(provided_native("provider-test-none"), nullptr);
}

}  // namespace
