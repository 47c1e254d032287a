/*
 * Points standard input at a temporary file and reads it line by line with read_input_line, which
 * appends to a byte series. The cases consume one shared stream, so their order must match the
 * order of the lines in the file.
 */
#include "host/console_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/series.h"

namespace {

std::string text_of(const Series* s) { return std::string(reinterpret_cast<const char*>(s->data), s->tail); }

TEST(ConsoleIo, ReadsLinesUntilTheInputEnds) {
    char path[] = "/tmp/vanto-console-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string long_line(1000, 'w');
    const std::string input = "first\n\n" + long_line + "\nlast";
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    ASSERT_NE(std::freopen(path, "r", stdin), nullptr);

    struct Case {
        const char* name;
        int32_t length;
        std::string text;
    } cases[] = {
        {"a line without its line end", 5, "first"},
        {"an empty line", 0, ""},
        {"a line longer than any chunk", 1000, long_line},
        {"a last line without a line end", 4, "last"},
    };
    for (const Case& c : cases) {
        Series* buffer = make_bytes("> ", 2);
        // The result counts the characters added, not those in the buffer: "first" gives 5 while
        // the series holds 7.
        EXPECT_EQ(read_input_line(buffer), c.length) << c.name;
        EXPECT_EQ(text_of(buffer), "> " + c.text) << c.name << ": appended to what the buffer held";
        free_series(buffer);
    }
    Series* buffer = make_bytes(nullptr, 0);
    // A negative result tells the end of the input from an empty line, which gives 0.
    EXPECT_EQ(read_input_line(buffer), -3) << "the end of the input";
    EXPECT_EQ(buffer->tail, 0u);
    free_series(buffer);
    // Standard input belongs to the whole process, so it is moved off the file before that is
    // removed.
    std::freopen("/dev/null", "r", stdin);
    std::remove(path);
}

}  // namespace
