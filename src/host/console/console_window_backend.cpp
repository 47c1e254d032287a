// The console in a window of its own: the screen buffer, painted into the
// X11 console window before every poll of the loop; keys, the mouse and
// the window's size come back through its handlers.
#include <algorithm>
#include <string>

#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/console/screen.h"
#include "host/console_status.h"
#include "platform/clipboard.h"
#include "platform/event_loop.h"
#include "platform/x11/console_window.h"

namespace {

constexpr int32_t DEFAULT_COLUMNS = 80;
constexpr int32_t DEFAULT_LINES = 400;
constexpr int32_t DEFAULT_ROWS = 25;
constexpr int FONT_PIXELS = 14;
// A pointer dragged above or below the view scrolls by half the distance, at most this many rows.
constexpr int32_t MOST_DRAG_ROWS = 5;

ScreenBuffer screen;
bool wide_as_window = true;

int32_t view_rows() { return std::min(screen.visible_rows, screen.lines - screen.top); }
int32_t view_columns() { return std::min(screen.visible_columns, screen.width - screen.left); }

const uint8_t* row_text(int32_t r, void*) { return screen_row(screen, screen.top + r) + screen.left; }
bool row_dirty(int32_t r, void*) { return screen_row_dirty(screen, screen.top + r); }
void row_painted(int32_t r, void*) { screen_clean_row(screen, screen.top + r); }
uint64_t row_serial(int32_t r, void*) { return screen_row_serial(screen, screen.top + r); }
bool selected(int32_t c, int32_t r, void*) { return selection_holds(screen, screen.left + c, screen.top + r); }

bool paint() {
    if (!console_window_is_open()) return false;
    ConsoleView view{view_rows(), view_columns(), row_text, row_dirty, row_painted, row_serial, selected, -1, -1, nullptr};
    const int32_t column = screen.cursor_column - screen.left;
    const int32_t row = screen.cursor_row - screen.top;
    if (column >= 0 && column < view.columns && row >= 0 && row < view.rows) {
        view.cursor_column = column;
        view.cursor_row = row;
    }
    console_window_paint(view);
    return false;
}

void on_keys(const char* bytes, size_t n) { push_console_keys(bytes, n); }

void copy() {
    if (!selection_empty(screen)) set_clipboard_text(selection_text(screen));
}

// Pasted text is typed: a TAB as a space, CR LF as one CR.
void paste() {
    char before = 0;
    for (const char c : clipboard_text()) {
        if (!(c == '\n' && before == '\r')) push_console_key(c == '\t' ? ' ' : static_cast<uint8_t>(c));
        before = c;
    }
}

void select_all() { selection_select_all(screen); }

void scroll(ConsoleScroll how, int32_t count) {
    const int32_t page = std::max(1, screen.visible_rows);
    int32_t top = screen.top, left = screen.left;
    switch (how) {
    case SCROLL_LINE_UP: top -= count; break;
    case SCROLL_LINE_DOWN: top += count; break;
    case SCROLL_PAGE_UP: top -= page * count; break;
    case SCROLL_PAGE_DOWN: top += page * count; break;
    case SCROLL_TOP: top = 0; left = 0; break;
    case SCROLL_BOTTOM: top = screen.lines; left = 0; break;
    case SCROLL_LEFT: left -= count; break;
    case SCROLL_RIGHT: left += count; break;
    }
    screen_scroll_to(screen, top, left);
}

// The cell under the pointer; past a row's text, the row's end.
CellPoint cell_at(int32_t column, int32_t row) {
    if (row < 0) screen_scroll_to(screen, screen.top - std::min(MOST_DRAG_ROWS, (1 - row) / 2 + 1), screen.left);
    if (row >= view_rows())
        screen_scroll_to(screen, screen.top + std::min(MOST_DRAG_ROWS, (row - view_rows()) / 2 + 1), screen.left);
    const int32_t r = std::clamp(screen.top + std::clamp(row, 0, view_rows() - 1), 0, screen.lines - 1);
    int32_t c = std::clamp(screen.left + std::max(column, 0), 0, screen.width);
    const uint8_t* text = screen_row(screen, r);
    int32_t end = screen.width;
    while (end > 0 && text[end - 1] == ' ') end--;
    if (c > end) c = screen.width;
    return CellPoint{c, r};
}

void select(int32_t column, int32_t row, int phase) {
    const CellPoint at = cell_at(column, row);
    selection_set(screen, phase == 0 ? at : screen.anchor, at);
}

void resized(int32_t columns, int32_t rows) {
    screen_resize(screen, wide_as_window ? columns : screen.width, screen.lines);
    screen_set_view(screen, rows, columns);
}

void closed() { close_console_session(); }

const ConsoleWindowHandlers handlers = {on_keys, console_escape, copy, paste, select_all, scroll, select, resized, closed};

void show() {
    screen.visible_rows = DEFAULT_ROWS;
    screen.visible_columns = DEFAULT_COLUMNS;
    screen_make(screen, DEFAULT_COLUMNS, DEFAULT_LINES);
    set_screen_ops_buffer(&screen);
    add_prepare_hook(paint);
    console_window_show();
}

void pump() { pump_loop(); }
void flush() { paint(); }
void window_copy() { copy(); }
void window_paste() { paste(); }

const ConsoleBackend table = {
    "window", &buffer_screen_ops, show, pump, flush, nullptr, nullptr, window_copy, window_paste, nullptr, nullptr, true, true,
};

}  // namespace

const ConsoleBackend* console_window_backend() {
    static const bool opened =
        console_window_open("VANTO", "monospace", FONT_PIXELS, DEFAULT_COLUMNS, DEFAULT_ROWS, handlers);
    return opened ? &table : nullptr;
}
