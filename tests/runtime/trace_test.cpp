/*
 * Checks the text that tracing writes, by capturing output and comparing it whole. The first tests
 * call the two print functions directly; the last one feeds events to trace_hook, the route by
 * which the evaluator reaches the trace output.
 */
#include "runtime/trace.h"

#include <gtest/gtest.h>

#include "runtime/datatypes.h"
#include "runtime/eval.h"
#include "runtime/symbols.h"
#include "support/output_capture.h"

namespace {

// trace_print adds no line break and trace_printf ends with one, so the two texts run together on
// a single line.
TEST(Trace, Lines) {
    Value n;
    set_integer(n, 12);
    OutputCapture out;
    trace_print("Trace:  %r (%s)", &n, "integer!");
    trace_printf("Result: (%s)", "unset!");
    EXPECT_EQ(out.text, "Trace:  12 (integer!)Result: (unset!)\n");
}

// The line break is added after the cut, so even a shortened line is ended.
TEST(Trace, LineIsCutAtTheBuffer) {
    const std::string long_text(5000, 'a');
    OutputCapture out;
    trace_printf("%s", long_text.c_str());
    EXPECT_EQ(out.text, std::string(999, 'a') + "\n") << "a 1,000-byte buffer holds 999 characters";
}

TEST(Trace, ValuesGrowTheScratch) {
    ASSERT_NE(format_scratch(), nullptr);
    Value long_string;
    set_series(long_string, T_STRING, series_id(make_cstr(std::string(300, 'b').c_str())));
    OutputCapture out;
    trace_print("%v", &long_string);
    EXPECT_EQ(out.text, std::string(300, 'b'));
}

// The hook is called directly with prepared cells, so no script has to run. The depth of 2 gives
// the call word its four spaces of indent.
TEST(Trace, EvaluatorEvents) {
    ASSERT_NE(trace_hook, nullptr) << "the trace output installs the evaluator's hook";
    Value n, u, op, w;
    set_integer(n, 5);
    set_unset(u);
    set_cell(op, T_OP, 0, 0, A_MULTIPLY);
    make_word_cell(w, intern_symbol("traced"));
    const uint32_t depth = eval.trace_depth;
    eval.trace_depth = 2;
    // The infix line finds its word through this global table, so the entry is filled for the test
    // and put back at the end, like the depth.
    const uint32_t multiply_name = action_name_table[A_MULTIPLY];
    action_name_table[A_MULTIPLY] = intern_symbol("multiply");
    struct Case {
        const char* name;
        TraceEvent event;
        const Value* value;
        const char* want;
    } cases[] = {
        {"a step shows the value and its datatype", TRACE_STEP, &n, "Trace:  5 (integer)\n"},
        {"a step of a low datatype shows the datatype only", TRACE_STEP, &u, "Trace:  (unset)\n"},
        {"a result", TRACE_RESULT, &n, "Result: 5 (integer)\n"},
        {"a result of a low datatype", TRACE_RESULT, &u, "Result: (unset)\n"},
        {"an infix call names its action", TRACE_INFIX, &op, "Infix:  op (multiply)\n"},
        {"a call word indented by the depth", TRACE_CALL, &w, "    traced\n"},
    };
    for (const Case& c : cases) {
        OutputCapture out;
        trace_hook(c.event, *c.value);
        EXPECT_EQ(out.text, c.want) << c.name;
    }
    eval.trace_depth = depth;
    action_name_table[A_MULTIPLY] = multiply_name;
}

}  // namespace
