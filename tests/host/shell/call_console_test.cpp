#include "host/shell/call_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CallConsole, ATypedLineBecomesTheChildsInput) {
    struct Case {
        const char* name;
        std::string typed;
        std::string input;
        ChildLineEnd end;
    } cases[] = {
        {"a line with its LF", "ls -l\n", "ls -l\n", CHILD_LINE},
        {"CR becomes LF", "a\rb\r", "a\nb\n", CHILD_LINE},
        {"CR LF is one LF", "a\r\nb\r\n", "a\nb\n", CHILD_LINE},
        {"Ctrl+Z ends the input after what came before", "last\x1a", "last", CHILD_INPUT_ENDS},
        {"Ctrl+D alike, and nothing after it counts", "x\x04y\n", "x", CHILD_INPUT_ENDS},
        {"a literal Escape aborts, the line dropped", "half\x1b", "", CHILD_INPUT_ABORTED},
    };
    for (const Case& c : cases) {
        std::string line = c.typed;
        EXPECT_EQ(console_input_line(line), c.end) << c.name;
        EXPECT_EQ(line, c.input) << c.name;
    }
}

}  // namespace
