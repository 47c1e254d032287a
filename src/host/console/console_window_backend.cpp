// The console in a window of its own: the screen buffer, painted into the
// X11 console window before every poll of the loop; keys, the mouse and
// the window's size come back through its handlers. Its settings live in
// the registry, read when the window opens and written after a change (at
// most every half second) and at exit.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/console/screen.h"
#include "host/console/settings.h"
#include "host/console/window_dialogs.h"
#include "host/console_status.h"
#include "host/devices/clipboard.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/x11/console_window.h"

namespace {

constexpr int32_t DEFAULT_ROWS = 25;
// A pointer dragged above or below the view scrolls by half the distance, at most this many rows.
constexpr int32_t MOST_DRAG_ROWS = 5;
constexpr uint32_t SETTINGS_TIMER = 0x434F4E31;
constexpr int64_t SETTINGS_EVERY_MS = 500;

// The one buffer behind the painter and the handlers. Its top and left say which part the window
// shows; window cells become buffer cells by adding them.
ScreenBuffer screen;
ConsoleSettings settings;
bool settings_changed;
// One interval back, so the first change is written at once.
int64_t settings_saved_at = -SETTINGS_EVERY_MS;

void save_now() {
    kill_timer(SETTINGS_TIMER);
    settings_changed = false;
    settings_saved_at = monotonic_ms();
    save_console_settings(settings);
}

void on_settings_time(uint32_t) { save_now(); }

// A change is written at once unless one was written less than half a
// second ago; then it waits for the rest of that half second.
void settings_change() {
    settings_changed = true;
    // After a write at 1000 ms, a change at 1200 sets the timer for 300 ms and one at 1400 for
    // 100, so both go out together at 1500.
    const int64_t since = monotonic_ms() - settings_saved_at;
    if (since >= SETTINGS_EVERY_MS) save_now();
    else set_timer(SETTINGS_TIMER, SETTINGS_EVERY_MS - since, on_settings_time);
}

// At exit only the record is written: the window is not touched then.
void save_at_exit() {
    if (settings_changed) save_console_settings(settings);
}

// Smaller than the window when the view stands near the buffer's end: 25 visible rows, 300 lines
// and top at 290 give 10.
int32_t view_rows() { return std::min(screen.visible_rows, screen.lines - screen.top); }
int32_t view_columns() { return std::min(screen.visible_columns, screen.width - screen.left); }

// row_text hands the painter pointers into the buffer, unconverted, so both sides must mark these
// cells with the same values.
static_assert(WIDE_TAIL == VIEW_WIDE_TAIL && CLUSTER_CELL == VIEW_CLUSTER);
const uint32_t* row_text(int32_t r, void*) { return screen_row(screen, screen.top + r) + screen.left; }
bool row_dirty(int32_t r, void*) { return screen_row_dirty(screen, screen.top + r); }
void row_painted(int32_t r, void*) { screen_clean_row(screen, screen.top + r); }
uint64_t row_serial(int32_t r, void*) { return screen_row_serial(screen, screen.top + r); }
bool selected(int32_t c, int32_t r, void*) { return selection_holds(screen, screen.left + c, screen.top + r); }

// Runs as a prepare hook and from flush(), so it may be called with no window open; it then does
// nothing.
bool paint() {
    if (!console_window_is_open()) return false;
    console_window_scroll_state(screen.top, view_rows(), screen.lines, screen.left, view_columns(), screen.width);
    ConsoleView view{view_rows(), view_columns(), row_text, row_dirty, row_painted, row_serial, selected, cell_chars,
                     -1, -1, nullptr};
    // The view starts with its cursor at -1, -1 and gets a real one only when the cursor lies
    // inside it. With top at 100, a cursor in buffer row 98 gives -2 and is left out.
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
    // An empty selection leaves the clipboard as it was.
    if (!selection_empty(screen)) clipboard_write(selection_text(screen));
}

// Pasted text is typed: a TAB as a space, CR LF as one CR.
void paste() {
    // Remembers the byte before, so "a\r\nb" is typed as a, CR, b. An LF with no CR ahead of it
    // passes through unchanged.
    char before = 0;
    for (const char c : clipboard_read()) {
        if (!(c == '\n' && before == '\r')) push_console_key(c == '\t' ? ' ' : static_cast<uint8_t>(c));
        before = c;
    }
}

void select_all() { selection_select_all(screen); }
bool has_selection() { return !selection_empty(screen); }

void scroll(ConsoleScroll how, int32_t count) {
    const int32_t page = std::max(1, screen.visible_rows);
    // The targets are worked out without limits: SCROLL_BOTTOM asks for row screen.lines, one past
    // the last. Bringing them into range is left to screen_scroll_to.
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
    case SCROLL_TO_ROW: top = count; break;
    case SCROLL_TO_COLUMN: left = count; break;
    }
    screen_scroll_to(screen, top, left);
}

// The cell under the pointer; past a row's text, the row's end.
CellPoint cell_at(int32_t column, int32_t row) {
    // Rows above the view are negative: -1 scrolls by 2 rows, and -9 would give 6 but is held to
    // 5. Scrolling comes first because the buffer row below is reckoned from the new top.
    if (row < 0) screen_scroll_to(screen, screen.top - std::min(MOST_DRAG_ROWS, (1 - row) / 2 + 1), screen.left);
    if (row >= view_rows())
        screen_scroll_to(screen, screen.top + std::min(MOST_DRAG_ROWS, (row - view_rows()) / 2 + 1), screen.left);
    const int32_t r = std::clamp(screen.top + std::clamp(row, 0, view_rows() - 1), 0, screen.lines - 1);
    int32_t c = std::clamp(screen.left + std::max(column, 0), 0, screen.width);
    const uint32_t* text = screen_row(screen, r);
    int32_t end = screen.width;
    while (end > 0 && text[end - 1] == ' ') end--;
    // The cell right after the text is kept; farther right the point jumps to the row's end. With
    // 10 cells of text in a width of 80, column 10 stays 10 and column 11 becomes 80.
    if (c > end) c = screen.width;
    return CellPoint{c, r};
}

// Phase 0 starts a selection with both ends at the pointer; other phases keep the anchor and move
// the far end. The anchor is in buffer cells, so it holds while a drag scrolls the view.
void select(int32_t column, int32_t row, int phase) {
    const CellPoint at = cell_at(column, row);
    selection_set(screen, phase == 0 ? at : screen.anchor, at);
}

// The buffer follows the window: its width when `wide_as_window`, else
// the width asked for; the lines stay.
void fit(int32_t columns, int32_t rows) {
    screen_resize(screen, settings.wide_as_window ? columns : settings.width, settings.lines);
    // Read back from the buffer and not assumed from the request, so the record matches the size
    // in use.
    settings.width = screen.width;
    settings.lines = screen.lines;
    screen_set_view(screen, rows, columns);
}

void resized(int32_t columns, int32_t rows) { fit(columns, rows); }

void placed(int32_t left, int32_t top, int32_t width, int32_t height) {
    // A repeated report of the same place must not cause another registry write. Both flags are
    // tested too, so a first report is kept even when its numbers happen to match.
    if (settings.placed && settings.sized && settings.left == left && settings.top == top &&
        settings.window_width == width && settings.window_height == height)
        return;
    settings.placed = settings.sized = true;
    settings.left = left;
    settings.top = top;
    settings.window_width = width;
    settings.window_height = height;
    settings_change();
}

void closed() { close_console_session(); }

void refit() {
    int32_t columns, rows;
    console_window_cells(&columns, &rows);
    fit(columns, rows);
}

void choose_font() {
    std::string family = console_window_font_family();
    int pixels = font_pixels(settings.font);
    bool bold = font_bold(settings.font);
    if (!font_dialog(family, pixels, bold) || !console_window_set_font(family.c_str(), pixels, bold)) return;
    // The family is asked of the window again, so the record holds what it reports and not just
    // the name requested.
    set_font_face(settings.font, console_window_font_family(), pixels, bold);
    settings_change();
}

void terminal_settings() {
    // The dialog works on copies, so a cancel leaves the settings alone.
    int32_t lines = settings.lines, width = settings.width;
    bool wide = settings.wide_as_window;
    int32_t columns, rows;
    console_window_cells(&columns, &rows);
    if (!terminal_settings_dialog(lines, width, wide, columns)) return;
    settings.lines = lines;
    settings.width = width;
    settings.wide_as_window = wide;
    // Comes before the save because fit() writes the buffer's width and line count back into the
    // settings.
    refit();
    settings_change();
}

void command(ConsoleCommand c) {
    switch (c) {
    case COMMAND_EXIT: closed(); break;
    case COMMAND_ABOUT: about_box(); break;
    case COMMAND_FONT: choose_font(); break;
    case COMMAND_SETTINGS: terminal_settings(); break;
    case COMMAND_COPY: copy(); break;
    case COMMAND_PASTE: paste(); break;
    case COMMAND_SELECT_ALL: select_all(); break;
    }
}

// Filled by position, so the order must follow the ConsoleWindowHandlers declaration. Several
// entries share a signature, and swapping those would still compile.
const ConsoleWindowHandlers handlers = {on_keys, console_escape, copy,   paste,   select_all,   scroll,
                                        select,  resized,        closed, placed, command, has_selection};

void show() {
    int32_t columns, rows;
    console_window_cells(&columns, &rows);
    screen.visible_rows = rows;
    screen.visible_columns = columns;
    // If the buffer cannot be made at the recorded size, the window's width and the default line
    // count are tried instead.
    if (!screen_make(screen, settings.wide_as_window ? columns : settings.width, settings.lines))
        screen_make(screen, columns, default_console_settings().lines);
    settings.width = screen.width;
    settings.lines = screen.lines;
    screen_set_view(screen, rows, columns);
    // Gives buffer_screen_ops the buffer to work on, which must happen before output reaches the
    // table's ops.
    set_screen_ops_buffer(&screen);
    add_prepare_hook(paint);
    std::atexit(save_at_exit);
    console_window_show();
}

void pump() { pump_loop(); }
void flush() { paint(); }
void window_copy() { copy(); }
void window_paste() { paste(); }

// write_raw may be null because `ops` is set and write_console then does not call it; callers test
// `asking` and `lend` for null.
const ConsoleBackend table = {
    "window", &buffer_screen_ops, show, pump, flush, nullptr, nullptr, window_copy, window_paste, ask_in_window, nullptr,
    true,     true,
};

bool open_window() {
    settings = load_console_settings();
    ConsoleWindowPlace place;
    place.placed = settings.placed;
    place.left = settings.left;
    place.top = settings.top;
    place.sized = settings.sized;
    place.width = settings.window_width;
    place.height = settings.window_height;
    place.maximized = settings.show == SHOW_MAXIMIZED;
    if (!console_window_open("VANTO", font_family(settings.font).c_str(), font_pixels(settings.font),
                             font_bold(settings.font), settings.width, DEFAULT_ROWS, place, handlers))
        return false;
    set_fatal_box(fatal_box);
    return true;
}

}  // namespace

const ConsoleBackend* console_window_backend() {
    // The static makes the attempt once: a failure is remembered, and later calls answer null
    // without trying the display again.
    static const bool opened = open_window();
    return opened ? &table : nullptr;
}
