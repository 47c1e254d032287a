/*
 * Checks the print primitives by capturing what they write in an OutputCapture and comparing the
 * text.
 */
#include "runtime/print.h"

#include <gtest/gtest.h>

#include "runtime/symbols.h"
#include "support/output_capture.h"

namespace {

TEST(Print, Primitives) {
    OutputCapture out;
    print_cstr("a");
    print_cstr(nullptr);
    print_newline();
    print_spaces(3);
    print_line("b");
    EXPECT_EQ(out.text, "a!!!NULL!!!\n   b\n");
}

TEST(Print, SpacesAreBounded) {
    struct Case {
        int n;
        size_t want;
    } cases[] = {{0, 0}, {-4, 0}, {1, 1}, {78, 78}, {79, 78}, {100000, 78}};
    // The count is held between 0 and 78: -4 prints nothing, while 79 and 100000 both print 78
    // spaces.
    for (const Case& c : cases) {
        OutputCapture out;
        print_spaces(c.n);
        EXPECT_EQ(out.text, std::string(c.want, ' ')) << "print_spaces " << c.n;
    }
}

TEST(Print, WordName) {
    Value word;
    make_word_cell(word, intern_symbol("print-me"));
    OutputCapture out;
    print_word_name(word);
    EXPECT_EQ(out.text, "print-me");
}

TEST(Print, CaptureNests) {
    OutputCapture outer;
    print_cstr("1");
    {
        OutputCapture inner;
        print_cstr("2");
        EXPECT_EQ(inner.text, "2");
    }
    // The inner capture has ended with its block, so output goes to the outer one again, which
    // didn't receive the 2.
    print_cstr("3");
    EXPECT_EQ(outer.text, "13");
}

}  // namespace
