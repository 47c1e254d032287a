#include "runtime/trace.h"

#include <gtest/gtest.h>

#include "support/output_capture.h"

namespace {

TEST(Trace, Lines) {
    Value n;
    set_integer(n, 12);
    OutputCapture out;
    trace_print("Trace:  %r (%s)", &n, "integer!");
    trace_printf("Result: (%s)", "unset!");
    EXPECT_EQ(out.text, "Trace:  12 (integer!)Result: (unset!)\n");
}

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

}  // namespace
