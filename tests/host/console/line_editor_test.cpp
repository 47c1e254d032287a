/*
 * Drives the console's line editor over a screen held in memory, so that the line a read returns
 * can be compared with what the screen shows. EditedScreen installs the buffer and a backend, its
 * read queues keys and turns the bytes or the negative status into a string, and its row turns
 * cells back into text. The console is shared by the whole process, so the fixture undoes its
 * set-up when it goes, and tests that switch UTF-8 on switch it off again themselves.
 */
#include "host/console/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "host/console/backend.h"
#include "host/console/cells.h"
#include "host/console/console.h"
#include "host/console/screen.h"
#include "host/console_status.h"
#include "platform/utf8_encode.h"

namespace {

void nothing() {}

// The values are matched to the fields of ConsoleBackend by position, so a field added or moved
// there has to be followed here.
const ConsoleBackend buffer_backend = {
    "buffer", &buffer_screen_ops, nothing, nothing, nothing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true, true,
};

// The console over a screen buffer of 20 columns; keys are queued whole
// before a read, so no read waits.
struct EditedScreen {
    ScreenBuffer buffer;
    // The buffer gets its measures and cells before the console is pointed at it, and console_init
    // comes after both the screen and the backend are in place. Keys left by an earlier test are
    // dropped last.
    EditedScreen() {
        buffer.visible_rows = 10;
        buffer.visible_columns = 20;
        screen_make(buffer, 20, 50);
        set_screen_ops_buffer(&buffer);
        use_console_backend(&buffer_backend);
        console_init();
        clear_console_keys();
    }
    // The body runs before `buffer` is destroyed, so the console lets go of the pointer while it
    // is still valid.
    ~EditedScreen() {
        clear_console_keys();
        use_console_backend(nullptr);
        set_screen_ops_buffer(nullptr);
    }
    // Waiting is allowed here, so the keys must complete a line unless the rest of a line or a
    // status is already pending. At most n bytes come back; a negative result is given as text
    // such as "status -2".
    std::string read(const std::string& keys, uint32_t n = 1000) {
        push_console_keys(keys.data(), keys.size());
        Series* s = make_series(n + 1, 1);
        const int32_t got = read_console_input(s, n, true, false);
        std::string text = got < 0 ? "status " + std::to_string(got)
                                   : std::string(reinterpret_cast<const char*>(s->data), s->tail);
        free_series(s);
        return text;
    }
    // A row as UTF-8, the covered half of a wide character left out.
    std::string row(int32_t r) const {
        std::string s;
        const uint32_t* cells = screen_row(buffer, r);
        for (int32_t c = 0; c < buffer.width; c++)
            if (cells[c] != WIDE_TAIL)
                for (const uint32_t code : cell_chars(cells[c])) append_utf8(s, code);
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // string is erased.
        return s.erase(s.find_last_not_of(' ') + 1);
    }
};

// Some literals are split before a "b" because it is a hex digit and would be taken into the
// escape: \x02b would be one character.
TEST(ConsoleLineEditor, EditingKeysChangeTheLineAndTheScreenAlike) {
    struct Case {
        const char* name;
        std::string keys;
        const char* line;
    } cases[] = {
        {"typed text with its line end", "print 1\r", "print 1\n"},
        {"LF ends a line as CR does", "ab\n", "ab\n"},
        {"left then insert", "abc\x1b[D\x1b[DX\r", "aXbc\n"},
        {"right past the end does nothing", "ab\x1b[D\x1b[C\x1b[C\x1b[Cc\r", "abc\n"},
        {"backspace mid-line", "abcd\x1b[D\b\r", "abd\n"},
        {"DEL mid-line", "abcd\x1b[D\x1b[D\x7f\r", "abd\n"},
        {"home and end", "bc\x1b[1~a\x1b[4~d\r", "abcd\n"},
        {"control bytes are ignored", "a\x01\x02" "b\r", "ab\n"},
        {"a literal Escape does nothing", "a\x1b\x1b" "b\r", "ab\n"},
        {"a status reply is let go", "a\x1b[12;40Rb\r", "ab\n"},
    };
    for (const Case& c : cases) {
        EditedScreen s;
        EXPECT_EQ(s.read(c.keys), c.line) << c.name;
        std::string shown = c.line;
        // The line end is part of what is read but takes no cell on the screen.
        shown.pop_back();
        EXPECT_EQ(s.row(0), shown) << c.name << ": the screen shows the line";
        EXPECT_EQ(s.buffer.cursor_row, 1) << c.name;
    }
}

// Under UTF-8 the keys move over, delete and count a character whole, and a
// wide one takes two columns.
TEST(ConsoleLineEditor, Utf8CharactersAreEditedWhole) {
    const std::string e_acute = "\xc3\xa9", check = "\xe2\x9c\x93", sun = "\xe6\x97\xa5", acute = "\xcc\x81";
    struct Case {
        const char* name;
        std::string keys;
        std::string line;
    } cases[] = {
        {"typed characters arrive as their bytes", e_acute + check + "\r", e_acute + check},
        {"left moves over a character", "a" + e_acute + "b\x1b[D\x1b[DX\r", "aX" + e_acute + "b"},
        {"backspace deletes a character", "a" + check + "b\x1b[D\b\r", "ab"},
        {"DEL deletes a character", "a" + e_acute + "b\x1b[D\x1b[D\x7f\r", "ab"},
        {"right moves over a character", e_acute + check + "\x1b[1~\x1b[C!\r", e_acute + "!" + check},
        {"a wide character is two columns", sun + sun + "\x1b[D\x1b[D|\r", "|" + sun + sun},
        {"left moves over a character and its marks", "ae" + acute + "\x1b[D|\r", "a|e" + acute},
        {"backspace deletes a character with its marks", "ae" + acute + acute + "b\x1b[D\b\r", "ab"},
        {"a mark typed after a character joins it", "e" + acute + "\x1b[1~|\r", "|e" + acute},
    };
    for (const Case& c : cases) {
        EditedScreen s;
        // Set after the fixture has initialised the console and reset below. A failed EXPECT does
        // not leave the loop, so the reset is still reached.
        set_console_utf8(true);
        EXPECT_EQ(s.read(c.keys), c.line + "\n") << c.name;
        EXPECT_EQ(s.row(0), c.line) << c.name << ": the screen shows the line";
        set_console_utf8(false);
    }
    EditedScreen s;
    set_console_utf8(true);
    write_console(">> ", 3);
    // After 3 + 8 wide characters the ninth cannot straddle column 19 and
    // starts row 1; deleting the eighth brings it back to row 0.
    std::string nine;
    for (int i = 0; i < 9; i++) nine += sun;
    // Two moves left put the cursor before the eighth character, which DEL removes. Eight remain
    // at 3 bytes each, hence the 24.
    EXPECT_EQ(s.read(nine + "\x1b[D\x1b[D\x7f\r"), nine.substr(0, 24) + "\n");
    EXPECT_EQ(s.row(0), ">> " + nine.substr(0, 24));
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.buffer.cursor_row, 1);
    set_console_utf8(false);
    // Marks take no column: 3 + 17 accented letters fill row 0 exactly, and
    // moving back over all of them by character lands after the prompt.
    EditedScreen marked;
    // The console now draws on `marked`, so `s` must not be used for reading from here on.
    set_console_utf8(true);
    write_console(">> ", 3);
    std::string letters, lefts;
    for (int i = 0; i < 17; i++) {
        letters += "e" + acute;
        lefts += "\x1b[D";
    }
    EXPECT_EQ(marked.read(letters + lefts + "|\r"), "|" + letters + "\n");
    // The inserted bar makes 3 + 1 + 17 = 21 columns, so the last letter moves to row 1. It is 3
    // bytes long, one for the e and two for its mark.
    EXPECT_EQ(marked.row(0), ">> |" + letters.substr(0, letters.size() - 3));
    EXPECT_EQ(marked.row(1), "e" + acute);
    set_console_utf8(false);
}

TEST(ConsoleLineEditor, ALineWiderThanTheScreenIsEditedAcrossRows) {
    EditedScreen s;
    write_console(">> ", 3);
    const std::string typed = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Home, a letter at the start, then one at the end, then delete across the row break.
    std::string keys = typed + "\x1b[1~Z\x1b[4~!";
    // The line has 38 characters here, so 20 moves from its end reach index 18, the letter h,
    // which is the one erased from `expected` below.
    for (int i = 0; i < 20; i++) keys += "\x1b[D";
    keys += "\x7f\r";
    const std::string line = s.read(keys);
    std::string expected = "Z" + typed + "!";
    expected.erase(expected.size() - 20, 1);
    EXPECT_EQ(line, expected + "\n");
    const std::string shown = ">> " + expected;
    EXPECT_EQ(s.row(0), shown.substr(0, 20));
    EXPECT_EQ(s.row(1), shown.substr(20, 20));
    // Prompt and text now make exactly 40 columns, so this is the empty string at the end and row
    // 2 must be blank: the "!" that stood there has moved back to row 1. The line end then takes
    // the cursor from row 2 to row 3.
    EXPECT_EQ(s.row(2), shown.substr(40));
    EXPECT_EQ(s.buffer.cursor_row, 3);
    EXPECT_EQ(s.buffer.cursor_column, 0);
}

// The 8 bytes of the line come out as 3, 3 and 2. The middle reads queue no keys and yet do not
// wait, because the rest of the line is kept between reads.
TEST(ConsoleLineEditor, ALongLineIsDeliveredOverSeveralReads) {
    EditedScreen s;
    EXPECT_EQ(s.read("abcdefg\r", 3), "abc");
    EXPECT_EQ(s.read("", 3), "def");
    EXPECT_EQ(s.read("", 3), "g\n");
    EXPECT_EQ(s.read("h\r", 3), "h\n") << "then the next line";
}

TEST(ConsoleLineEditor, AReadThatMayNotWaitWouldBlock) {
    EditedScreen s;
    Series* target = make_series(16, 1);
    EXPECT_EQ(read_console_input(target, 10, false, false), -4);
    EXPECT_EQ(read_console_input(target, 10, false, true), -4) << "raw";
    push_console_keys("xy", 2);
    // A raw read hands over the queued bytes without a line end.
    EXPECT_EQ(read_console_input(target, 10, false, true), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target->data), target->tail), "xy");
    free_series(target);
}

TEST(ConsoleLineEditor, EscapeEndsTheLineWithTheStatus) {
    EditedScreen s;
    push_console_keys("abc", 3);
    console_escape();
    EXPECT_FALSE(console_key_waiting()) << "Escape empties the key queue";
    // No keys are queued, and the read still returns because the status is pending. It has to be
    // reset before another line can be read.
    EXPECT_EQ(s.read(""), "status -2");
    reset_console_status();
    EXPECT_EQ(s.read("d\r"), "d\n") << "the next line starts empty";
}

}  // namespace
