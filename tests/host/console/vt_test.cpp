/*
 * Feeds bytes to the VT interpreter and compares the resulting rows, cursor and replies with what
 * a terminal should show. The Screen helper joins a ScreenBuffer, the interpreter's state and a
 * table of hooks; bytes go through vt_output into buffer_screen_ops, which act on the buffer set
 * last with set_screen_ops_buffer. Replies and the tab size are static, shared by all Screen
 * objects and reset by the constructor. The ConsoleScreen tests at the end look at resizing, size
 * limits and the text of a selection.
 */
#include "host/console/vt.h"

#include <gtest/gtest.h>

#include <string>

#include "host/console/screen.h"
#include "platform/utf8_encode.h"

namespace {

// A screen buffer driven through the VT interpreter; replies are collected.
struct Screen {
    ScreenBuffer buffer;
    VtState vt;
    // Static because the hooks are lambdas without captures and can reach no particular Screen.
    static inline std::string replies;
    static inline int32_t tab = 4;

    Screen(int32_t width, int32_t lines, int32_t visible) {
        buffer.visible_rows = visible;
        buffer.visible_columns = width;
        screen_make(buffer, width, lines);
        // The buffer operations keep working on this buffer until another is set, so use one
        // Screen at a time: a second one would receive the output of the first.
        set_screen_ops_buffer(&buffer);
        replies.clear();
        tab = 4;
    }
    // The bytes go in one by one, so the interpreter has to carry an unfinished escape or UTF-8
    // sequence in vt from call to call. The cast to uint8_t keeps bytes above 0x7F from turning
    // negative where char is signed.
    void out(const std::string& bytes) {
        static const VtHooks hooks = {
            [] { return tab; },
            [](const char* b, size_t n) { replies.append(b, n); },
            [] {},
            [] { return false; },
        };
        for (const char c : bytes) vt_output(vt, buffer_screen_ops, hooks, static_cast<uint8_t>(c));
    }
    // A row as UTF-8, the covered half of a wide character left out.
    std::string row(int32_t r) const {
        std::string s;
        // A cell can stand for a character with combining marks, so cell_chars may yield several
        // code points for it.
        const uint32_t* cells = screen_row(buffer, r);
        for (int32_t c = 0; c < buffer.width; c++)
            if (cells[c] != WIDE_TAIL)
                for (const uint32_t code : cell_chars(cells[c])) append_utf8(s, code);
        // Trailing spaces are cut, so written spaces at the end look the same as blanks. In a
        // blank row find_last_not_of gives npos, and npos + 1 is 0, which erases the whole string.
        return s.erase(s.find_last_not_of(' ') + 1);
    }
    // Column first, then row, both from 0. This is the reverse of the H sequence, so ESC [10;5H
    // reads as {4, 9}.
    std::pair<int32_t, int32_t> cursor() const { return {buffer.cursor_column, buffer.cursor_row}; }
};

TEST(ConsoleVt, CursorSequencesMoveWithinTheVisibleArea) {
    struct Case {
        const char* name;
        const char* bytes;
        int32_t column, row;
    } cases[] = {
        {"H puts row first, column second, 1-based", "\x1b[10;5H", 4, 9},
        {"f is H", "\x1b[3;2f", 1, 2},
        {"H without parameters is the top left", "abc\x1b[H", 0, 0},
        {"H is clipped to the visible area", "\x1b[99;999H", 39, 11},
        {"A stops at the visible top", "\x1b[5;5H\x1b[99A", 4, 0},
        {"B stops at the visible bottom", "\x1b[99B", 0, 11},
        {"C stops at the last column", "\x1b[99C", 39, 0},
        {"D stops at column 0", "ab\x1b[9D", 0, 0},
        {"an absent count is 1", "\x1b[3;3H\x1b[A\x1b[D", 1, 1},
        {"BS at column 0 stays", "\b", 0, 0},
        {"CR goes to column 0 of the row", "\x1b[2;7H\r", 0, 1},
        {"LF keeps the column", "abc\n", 3, 1},
        {"writing past the width wraps", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 1, 1},
    };
    for (const Case& c : cases) {
        // The buffer has 100 lines but 12 are visible, so downward moves must end at row 11 and
        // not at row 99. With 40 columns, the 41st x lands in row 1 and leaves the cursor at {1,
        // 1}.
        Screen s(40, 100, 12);
        s.out(c.bytes);
        EXPECT_EQ(s.cursor(), std::make_pair(c.column, c.row)) << c.name;
    }
}

TEST(ConsoleVt, Utf8SequencesAreOneCharacterAndWideOnesTwoCells) {
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
        const char* row0;
        const char* row1;
        int32_t column, row;
    } cases[] = {
        {"a sequence is one character", "\xc3\xa9\xe2\x9c\x93!", true, "\xc3\xa9\xe2\x9c\x93!", "", 3, 0},
        {"wide characters take two cells", "\xe6\x97\xa5\xe6\x9c\xac", true, "\xe6\x97\xa5\xe6\x9c\xac", "", 4, 0},
        {"a wide one that would straddle the end starts the next row", "abcd\xe6\x97\xa5", true, "abcd",
         "\xe6\x97\xa5", 2, 1},
        {"a byte outside a sequence is its Latin-1 letter", "\xe9t\xe9!", true, "\xc3\xa9t\xc3\xa9!", "", 4, 0},
        {"a sequence cut by a control byte: the code page's letters", "\xe2\x9c\nx", true, "\xc3\xa2\xc5\x93",
         "  x", 3, 1},
        {"a C1 code point stays a cell of its own", "\xc2\x85x", true, "\xc2\x85x", "", 2, 0},
        {"overwriting half of a wide character blanks the other half", "\xe6\x97\xa5\rx", true, "x", "", 1, 0},
        {"without UTF-8 each byte is a character", "\xc3\xa9", false, "\xc3\x83\xc2\xa9", "", 2, 0},
        {"a combining mark takes no cell and joins the one before", "e\xcc\x81x", true, "e\xcc\x81x", "", 2, 0},
        {"marks pile up on one character", "a\xcc\x81\xcc\xa3" "b", true, "a\xcc\x81\xcc\xa3" "b", "", 2, 0},
        {"a mark joins a wide character whole", "\xe6\x97\xa5\xe2\x83\x9d!", true, "\xe6\x97\xa5\xe2\x83\x9d!", "", 3, 0},
        {"a mark after the row's last cell joins it", "abcde\xcc\x81x", true, "abcde\xcc\x81", "x", 1, 1},
        {"a mark at a row's start after a line end joins nothing", "ab\r\n\xcc\x81x", true, "ab", "x", 1, 1},
        {"a mark after a cursor move joins the cell before the cursor", "ab\x1b[D\xcc\x81", true, "a\xcc\x81" "b", "", 1, 0},
        {"a character written over a cluster replaces it whole", "e\xcc\x81\rx", true, "x", "", 1, 0},
    };
    for (const Case& c : cases) {
        // Five columns keep the row's end close. After "abcd" one cell is left, too little for a
        // wide character, which therefore starts row 1 and leaves the cursor at {2, 1}. In the cut
        // sequence, E2 and 9C take columns 0 and 1, LF keeps column 2, and x goes there in row 1.
        Screen s(5, 10, 5);
        // With utf8 off, C3 A9 is not joined into one character: each byte fills a cell and the
        // cursor ends at column 2.
        s.vt.utf8 = c.utf8;
        s.out(c.bytes);
        EXPECT_EQ(s.row(0), c.row0) << c.name;
        EXPECT_EQ(s.row(1), c.row1) << c.name;
        EXPECT_EQ(s.cursor(), std::make_pair(c.column, c.row)) << c.name;
    }
}

TEST(ConsoleVt, ErasingInsertingAndDeleting) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* row0;
        const char* row1;
    } cases[] = {
        {"J erases the visible area", "abc\r\ndef\x1b[2J", "", ""},
        {"FF erases the visible area", "abc\r\ndef\f", "", ""},
        {"K erases to the row's end", "abcdef\r\nxyz\x1b[1;3H\x1b[K", "ab", "xyz"},
        {"@ opens blanks, the row's end is lost", "abcdefghij\x1b[1;2H\x1b[3@", "a   bcdefg", ""},
        {"P closes up, blanks fill in", "abcdefghij\x1b[1;2H\x1b[2P", "adefghij", ""},
        {"an unknown final byte shows the sequence", "\x1b[3z", "\x1b[3z", ""},
        {"ESC without [ shows both bytes", "\x1bQ", "\x1bQ", ""},
        {"a second ; replays what came", "\x1b[1;2;3H", "\x1b[1;2;3H", ""},
        {"TAB goes to the next multiple of 4", "a\tb\tc", "a   b   c", ""},
        {"a control byte is one cell", "a\x07" "b", "a\x07" "b", ""},
    };
    for (const Case& c : cases) {
        // Ten columns, so "abcdefghij" fills the row exactly. With the cursor on b, inserting 3
        // blanks pushes h, i and j out; deleting 2 characters removes b and c, and row() trims the
        // two blanks that fill in at the end.
        Screen s(10, 20, 5);
        s.out(c.bytes);
        EXPECT_EQ(s.row(0), c.row0) << c.name;
        EXPECT_EQ(s.row(1), c.row1) << c.name;
    }
}

TEST(ConsoleVt, TabSizeComesFromTheConsole) {
    Screen s(40, 20, 5);
    // Has to follow the constructor, which sets the tab size back to 4.
    Screen::tab = 8;
    s.out("ab\tc");
    EXPECT_EQ(s.row(0), "ab      c");
}

TEST(ConsoleVt, StatusReportsAreQueuedAsInput) {
    Screen s(40, 100, 12);
    // Sets a known cursor and asks for it with 6n. The reply counts from 1 like H does, so the
    // same 10 and 5 come back.
    s.out("\x1b[10;5H\x1b[6n");
    EXPECT_EQ(Screen::replies, "\x1b[10;5R");
    Screen::replies.clear();
    s.out("\x1b[7n");
    EXPECT_EQ(Screen::replies, "\x1b[12;40R") << "visible rows and width";
    Screen::replies.clear();
    s.out("\x1b[5n");
    EXPECT_EQ(Screen::replies, "") << "other reports answer nothing";
    EXPECT_EQ(s.row(9), "") << "no report shows on the screen";
}

TEST(ConsoleVt, OutputPastTheLastLineScrollsTheBuffer) {
    // Three lines in the buffer, two of them visible. The fourth line of output pushes "one" out
    // for good, and the view can start at row 0 or 1 and nowhere else.
    Screen s(10, 3, 2);
    s.out("one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(s.row(0), "two");
    EXPECT_EQ(s.row(1), "three");
    EXPECT_EQ(s.row(2), "four");
    EXPECT_EQ(s.cursor(), std::make_pair(4, 2));
    EXPECT_EQ(s.buffer.top, 1) << "the view follows the cursor";
    s.out("\x1b[5~");
    EXPECT_EQ(s.buffer.top, 0) << "page up";
    s.out("\x1b[6~");
    EXPECT_EQ(s.buffer.top, 1) << "page down, clamped to the range";
}

TEST(ConsoleScreen, FewerLinesKeepTheWrittenRows) {
    Screen s(10, 10, 4);
    // Five rows are written with the cursor at {1, 4}. Cutting to 3 lines drops a and b from the
    // top, so the cursor moves up by two along with its text.
    s.out("a\r\nb\r\nc\r\nd\r\ne");
    ASSERT_TRUE(screen_resize(s.buffer, 10, 3));
    EXPECT_EQ(s.row(0), "c");
    EXPECT_EQ(s.row(2), "e");
    EXPECT_EQ(s.cursor(), std::make_pair(1, 2));
    ASSERT_TRUE(screen_resize(s.buffer, 4, 8));
    EXPECT_EQ(s.row(2), "e") << "more lines add blank rows below";
    EXPECT_EQ(s.row(3), "");
}

TEST(ConsoleScreen, SizesThatDoNotFitAreRefused) {
    // The width may be 1 to 4096 and the lines at most 99999, with a separate limit on the two
    // together. A refused resize must leave the old 80 x 400 in place.
    ScreenBuffer b;
    ASSERT_TRUE(screen_make(b, 80, 400));
    EXPECT_FALSE(screen_resize(b, 0, 400));
    EXPECT_FALSE(screen_resize(b, 4097, 400));
    EXPECT_FALSE(screen_resize(b, 80, 100000));
    EXPECT_FALSE(screen_resize(b, 4096, 99999)) << "more than 64 MiB";
    EXPECT_EQ(b.width, 80);
    EXPECT_EQ(b.lines, 400);
    // 4096 x 16000 is 65,536,000, just below the 67,108,864 of 64 MiB; 4096 x 16500 is 67,584,000
    // and passes it.
    EXPECT_TRUE(screen_size_fits(4096, 16000));
    EXPECT_FALSE(screen_size_fits(4096, 16500));
}

TEST(ConsoleScreen, CopyJoinsRowsWithLfWithoutTheirTrailingSpaces) {
    Screen s(10, 10, 5);
    s.out("ab  cd\r\nef\r\n  gh   ");
    // Points are column, then row, and the end column is not part of the selection: below, columns
    // 0 to 6 of one row give six characters. Across several rows each row loses its trailing
    // spaces, the last one too.
    selection_set(s.buffer, CellPoint{4, 0}, CellPoint{4, 2});
    EXPECT_EQ(selection_text(s.buffer), "cd\nef\n  gh");
    selection_set(s.buffer, CellPoint{5, 2}, CellPoint{1, 0});
    EXPECT_EQ(selection_text(s.buffer), "b  cd\nef\n  gh") << "a selection made backwards";
    selection_set(s.buffer, CellPoint{0, 2}, CellPoint{6, 2});
    EXPECT_EQ(selection_text(s.buffer), "  gh  ") << "within one row, exactly";
    selection_select_all(s.buffer);
    EXPECT_EQ(selection_text(s.buffer), "ab  cd\nef\n  gh");
}

}  // namespace
