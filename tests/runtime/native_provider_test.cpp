#include "runtime/native_provider.h"

#include "runtime/components.h"
#include "runtime/errors.h"
#include "runtime/natives/native_table.h"
#include "support/eval_world.h"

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

int refusals = 0;
bool refuse_component() {
    refusals++;
    return false;
}

// A component without a packed script would end the process when loaded, so
// getting past the load shows that the provided init was asked and refused it.
TEST(NativeProvider, ProvidedComponentInitCanRefuseItsComponent) {
    provide_component_init("provider-test-component", refuse_component);
    EXPECT_EQ(provided_component_init("provider-test-component"), &refuse_component);
    EXPECT_EQ(provided_component_init("provider-test-other"), nullptr);
    const ComponentRecord table[] = {{"provider-test-component", nullptr, 0, nullptr}};
    load_components(table, 1);
    EXPECT_EQ(refusals, 1);
}

class Unavailable : public test_support::EvalWorld {};

// A native that no subsystem provided names itself in the error it raises.
TEST_F(Unavailable, StandInRaisesFeatureNotAvailableWithItsName) {
    native("provider-test-unbuilt", "value", native_unavailable);
    const Value error = run("provider-test-unbuilt 1");
    ASSERT_EQ(error.type, T_ERROR);
    EXPECT_EQ(error_code(error), ERR_FEATURE_NA);
    EXPECT_EQ(test_support::show(*error_field(error, ERROR_ARG1)), "provider-test-unbuilt");
    EXPECT_EQ(test_support::show(*error_field(error, ERROR_WHERE)), "provider-test-unbuilt");
}

}  // namespace
