// The console's screen buffer, with no window behind it: `lines` rows of
// `width` characters kept as a ring, so that scrolling by one row costs one
// row. A window paints from it: rows changed since the last paint are marked,
// and every row has a serial number, so a painter sees how far the content
// moved and copies instead of redrawing.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/console/screen_ops.h"

struct CellPoint {
    int32_t column;
    int32_t row;  // a buffer row
};

struct ScreenBuffer {
    int32_t width = 0;
    int32_t lines = 0;
    std::vector<uint32_t> cells;  // lines × width characters; buffer row r lives in slot (first + r) % lines
    std::vector<uint8_t> dirty;  // per slot: changed since the last paint
    int32_t first = 0;
    uint64_t first_serial = 0;   // serial of buffer row 0; row r has first_serial + r
    int32_t cursor_column = 0;
    int32_t cursor_row = 0;
    int32_t top = 0;             // the visible area: first row and column shown, and its size
    int32_t left = 0;
    int32_t visible_rows = 1;
    int32_t visible_columns = 1;
    bool follow_column = false;  // while a console wait runs, the view follows the cursor's column too
    CellPoint anchor{0, 0};      // the selection: empty when anchor and end are equal
    CellPoint end{0, 0};
    // The cell the last character went to and where it left the cursor, by
    // row serial: a mark that follows at once joins that cell, even when the
    // character filled the row's last cell and the cursor wrapped.
    int32_t put_column = -1;
    uint64_t put_serial = 0;
    int32_t after_column = -1;
    uint64_t after_serial = 0;
};

// A cell that the wide character before it covers.
constexpr uint32_t WIDE_TAIL = 0xFFFFFFFF;
// A cell whose character has marks combined with it holds the number of
// that cluster with this bit set (never WIDE_TAIL).
constexpr uint32_t CLUSTER_CELL = 0x80000000;
// The characters a cell shows: its own code, or a cluster's character and
// marks. Clusters are numbered once for the whole process.
std::span<const uint32_t> cell_chars(const uint32_t& code);

// The largest buffer that a setting may ask for, and the ranges of its sizes.
constexpr int32_t SCREEN_MOST_WIDTH = 4096;
constexpr int32_t SCREEN_MOST_LINES = 99999;
constexpr int64_t SCREEN_MOST_BYTES = int64_t{64} << 20;
// Whether a width and line count make a buffer the console may hold.
bool screen_size_fits(int64_t width, int64_t lines);

// A blank buffer of the given size (sizes that do not fit are refused: the
// buffer stays as it was). Answers whether the buffer has the size now.
bool screen_make(ScreenBuffer& s, int32_t width, int32_t lines);
// Re-makes the buffer at a new size keeping what was written: with fewer
// lines the top rows go, as many as the cursor's row needs, and the rest of
// every kept row is cut to the new width.
bool screen_resize(ScreenBuffer& s, int32_t width, int32_t lines);
// The visible area's size; the view is kept within range and on the cursor.
void screen_set_view(ScreenBuffer& s, int32_t rows, int32_t columns);

uint32_t* screen_row(ScreenBuffer& s, int32_t row);
const uint32_t* screen_row(const ScreenBuffer& s, int32_t row);
bool screen_row_dirty(const ScreenBuffer& s, int32_t row);
void screen_mark_row(ScreenBuffer& s, int32_t row);
void screen_clean_row(ScreenBuffer& s, int32_t row);
uint64_t screen_row_serial(const ScreenBuffer& s, int32_t row);

// The view's scrolling, clamped to the ranges.
void screen_scroll_to(ScreenBuffer& s, int32_t top, int32_t left);
int32_t screen_row_range(const ScreenBuffer& s);     // lines - visible rows, at least 0
int32_t screen_column_range(const ScreenBuffer& s);  // width - visible columns, at least 0

// The selection, ordered; whether a cell is in it; its text with the rows
// joined by LF and the spaces that end a row dropped (UTF-8 when the console
// is, else Latin-1 bytes).
bool selection_empty(const ScreenBuffer& s);
void selection_set(ScreenBuffer& s, CellPoint anchor, CellPoint end);
void selection_select_all(ScreenBuffer& s);
bool selection_holds(const ScreenBuffer& s, int32_t column, int32_t row);
std::string selection_text(const ScreenBuffer& s);

// The screen operations over one buffer (for a window, and for tests): they
// act on the buffer given here.
void set_screen_ops_buffer(ScreenBuffer* s);
extern const ScreenOps buffer_screen_ops;
