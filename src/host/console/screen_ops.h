// What the VT interpreter and the line editor do to a screen: one table per
// back end (the screen buffer of a window, a terminal's cursor model).
#pragma once
#include <cstdint>

// The cursor and the size: the cursor's column and its row within the
// visible area, the width in columns and the visible rows.
struct CursorReport {
    int32_t column;
    int32_t row;
    int32_t width;
    int32_t rows;
};

// Counts are at least 1. Moves stay within the visible area and the width.
struct ScreenOps {
    // A character (a Unicode code point, a Latin-1 byte's own) of 1 or 2
    // cells at the cursor, which advances and wraps; a wide character that
    // would straddle the row's end starts the next row.
    void (*put)(uint32_t code, int32_t cells);
    void (*new_line)();              // down one row, keeping the column; scrolls at the bottom
    void (*carriage_return)();       // column 0
    void (*cursor_up)(int32_t n);
    void (*cursor_down)(int32_t n);
    void (*cursor_left)(int32_t n);
    void (*cursor_right)(int32_t n);
    // Column and row within the visible area (0-based, clipped); -1 leaves one unchanged.
    void (*set_position)(int32_t column, int32_t row);
    void (*erase_line_end)();
    void (*erase_visible)();         // and the cursor to its top left
    void (*insert_blanks)(int32_t n);
    void (*delete_chars)(int32_t n);
    void (*page_up)();
    void (*page_down)();
    CursorReport (*report)();
};
