// The console window on X11: a character grid drawn with a fixed-pitch Xft
// font over the connection of display.h. It knows nothing of the console's
// buffer: it paints from a view, and hands keys, mouse and size changes to
// the handlers it is given.
#pragma once
#include <cstddef>
#include <cstdint>

// What the window shows: the visible rows, each `columns` characters.
struct ConsoleView {
    int32_t rows;
    int32_t columns;
    // The characters of a visible row, from the view's left column.
    const uint8_t* (*row_text)(int32_t row, void* data);
    // Whether a visible row changed since it was painted; painting clears it.
    bool (*row_dirty)(int32_t row, void* data);
    void (*row_painted)(int32_t row, void* data);
    // An identity of the row's content: equal across a scroll of the buffer,
    // so that scrolled rows are copied instead of drawn again.
    uint64_t (*row_serial)(int32_t row, void* data);
    bool (*selected)(int32_t column, int32_t row, void* data);
    int32_t cursor_column;  // in the view; -1 when the cursor is outside it
    int32_t cursor_row;
    void* data;
};

enum ConsoleScroll : int {
    SCROLL_LINE_UP, SCROLL_LINE_DOWN, SCROLL_PAGE_UP, SCROLL_PAGE_DOWN, SCROLL_TOP, SCROLL_BOTTOM,
    SCROLL_LEFT, SCROLL_RIGHT,
};

struct ConsoleWindowHandlers {
    void (*keys)(const char* bytes, size_t n);       // typed bytes and key sequences
    void (*escape)();                                 // the Escape key
    void (*copy)();
    void (*paste)();
    void (*select_all)();
    void (*scroll)(ConsoleScroll how, int32_t count);
    // The left button: down at a cell, moved, released; cells of the view.
    void (*select)(int32_t column, int32_t row, int phase);
    void (*resized)(int32_t columns, int32_t rows);   // the cells that fit the window now
    void (*closed)();                                 // the window was asked to close
};

// Opens the window (hidden until shown) with a font of the given family and
// pixel height; false without a display or a font.
bool console_window_open(const char* title, const char* family, int pixel_height, int columns, int rows,
                         const ConsoleWindowHandlers& handlers);
bool console_window_is_open();
void console_window_show();
// Draws what changed since the last paint.
void console_window_paint(const ConsoleView& view);
// The cells that fit the window's client area.
void console_window_cells(int32_t* columns, int32_t* rows);
