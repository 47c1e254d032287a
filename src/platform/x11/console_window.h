// The console window on X11: a character grid drawn with a fixed-pitch Xft
// font over the connection of display.h. It knows nothing of the console's
// buffer: it paints from a view, and hands keys, mouse and size changes to
// the handlers it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A view cell that the wide character before it covers.
constexpr uint32_t VIEW_WIDE_TAIL = 0xFFFFFFFF;
// A view cell with this bit (and not VIEW_WIDE_TAIL) holds a character with
// the marks that combine with it, which the view's `cluster` gives.
constexpr uint32_t VIEW_CLUSTER = 0x80000000;

// What the window shows: the visible rows, each `columns` cells.
struct ConsoleView {
    int32_t rows;
    int32_t columns;
    // The characters (Unicode code points) of a visible row, from the view's left column.
    const uint32_t* (*row_text)(int32_t row, void* data);
    // Whether a visible row changed since it was painted; painting clears it.
    bool (*row_dirty)(int32_t row, void* data);
    void (*row_painted)(int32_t row, void* data);
    // An identity of the row's content: equal across a scroll of the buffer,
    // so that scrolled rows are copied instead of drawn again.
    uint64_t (*row_serial)(int32_t row, void* data);
    bool (*selected)(int32_t column, int32_t row, void* data);
    // The characters of a cluster cell, the character first.
    std::span<const uint32_t> (*cluster)(const uint32_t& code);
    int32_t cursor_column;  // in the view; -1 when the cursor is outside it
    int32_t cursor_row;
    void* data;
};

enum ConsoleScroll : int {
    SCROLL_LINE_UP, SCROLL_LINE_DOWN, SCROLL_PAGE_UP, SCROLL_PAGE_DOWN, SCROLL_TOP, SCROLL_BOTTOM,
    SCROLL_LEFT, SCROLL_RIGHT,
    SCROLL_TO_ROW, SCROLL_TO_COLUMN,  // the count is the first row or column to show
};

// The commands of the window's menus, by their numbers.
enum ConsoleCommand : int {
    COMMAND_EXIT = 101, COMMAND_ABOUT = 102, COMMAND_FONT = 103, COMMAND_SETTINGS = 104,
    COMMAND_COPY = 202, COMMAND_PASTE = 203, COMMAND_SELECT_ALL = 205,
};

struct ConsoleWindowHandlers {
    // Typed bytes and key sequences; a character is UTF-8 under a UTF-8
    // locale, else its Latin-1 byte.
    void (*keys)(const char* bytes, size_t n);
    void (*escape)();                                 // the Escape key
    void (*copy)();
    void (*paste)();
    void (*select_all)();
    void (*scroll)(ConsoleScroll how, int32_t count);
    // The left button: down at a cell, moved, released; cells of the view.
    // Phase 1 also comes every drag tick while the button is held.
    void (*select)(int32_t column, int32_t row, int phase);
    void (*resized)(int32_t columns, int32_t rows);   // the cells that fit the window now
    void (*closed)();                                 // the window was asked to close
    // The window's place on the screen and its client size, after a move or a resize.
    void (*placed)(int32_t left, int32_t top, int32_t width, int32_t height);
    void (*command)(ConsoleCommand command);          // a menu item chosen
    bool (*has_selection)();                          // whether Copy is enabled
};

// Where the window opens: the window manager chooses unless `placed`.
struct ConsoleWindowPlace {
    bool placed = false;
    int32_t left = 0;
    int32_t top = 0;
    bool sized = false;  // a client size in pixels, else the cells asked for
    int32_t width = 0;
    int32_t height = 0;
    bool maximized = false;
};

// The scroll bars' thickness in pixels.
constexpr int CONSOLE_SCROLL_BAR = 6;

// Opens the window (hidden until shown) with a fixed-pitch font of the
// given family (a family the font list does not know becomes "monospace"),
// pixel height and weight; false without a display or a font.
bool console_window_open(const char* title, const char* family, int pixel_height, bool bold, int columns, int rows,
                         const ConsoleWindowPlace& place, const ConsoleWindowHandlers& handlers);
bool console_window_is_open();
void console_window_show();
// Draws what changed since the last paint.
void console_window_paint(const ConsoleView& view);
// The cells that fit the window's client area.
void console_window_cells(int32_t* columns, int32_t* rows);
// A new font: the cells are fitted again (reported through `resized`).
bool console_window_set_font(const char* family, int pixel_height, bool bold);
// The family in use, and the fixed-pitch families there are.
const char* console_window_font_family();
std::vector<std::string> console_window_font_families();
// The scroll bars' ranges: the first row and column shown, the rows and
// columns shown, and the rows and columns there are.
void console_window_scroll_state(int32_t top, int32_t shown_rows, int32_t all_rows, int32_t left, int32_t shown_columns,
                                 int32_t all_columns);
// While a dialog runs over the window, its keys and mouse are not taken.
void console_window_set_modal(bool modal);
// The X window, for dialogs that stand over it (0 when none).
unsigned long console_window_id();
