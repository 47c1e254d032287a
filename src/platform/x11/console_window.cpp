/*
 * Shows a grid of character cells in one X11 window, with a drawn menu bar above it and scroll
 * bars at its right and bottom. Events enter through on_event and leave through the caller's
 * handlers as typed bytes, scrolls, selections and sizes. The contents come back through
 * console_window_paint, which redraws the rows that changed; an exposure or resize only marks what
 * is on screen as unknown for the next paint. All of it shares the global w, which
 * console_window_open fills, and pixels become cells by the cell size that take_font sets.
 */
#include "platform/x11/console_window.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"
#include "platform/font_resolver.h"
#include "platform/lazy_library.h"
#include "platform/tty.h"
#include "platform/x11/console_menu.h"
#include "platform/x11/console_ui.h"
#include "platform/x11/display.h"
#include "platform/x11/key_text.h"

namespace {

constexpr int WHEEL_ROWS = 3;
constexpr int SIDE_COLUMNS = 8;
constexpr uint32_t DRAG_TIMER = 0x434F4E32;
constexpr int64_t DRAG_TICK_MS = 10;
constexpr int BAR_PAD = 6;
constexpr int MENU_GAP = 14;
constexpr int LEAST_THUMB = 8;

// What the scroll bars stand for. The memberwise comparison lets a paint leave the bars alone when
// nothing in it moved.
struct ScrollState {
    int32_t top = 0, shown_rows = 1, all_rows = 1;
    int32_t left = 0, shown_columns = 1, all_columns = 1;
    bool operator==(const ScrollState&) const = default;
};

// The window is 0 while none is open. The bar's height stays 0 when the menu font cannot be had,
// and the grid then starts at the top edge.
struct ConsoleWindow {
    Window window = 0;
    XftFont* font = nullptr;
    XftDraw* draw = nullptr;
    XftColor text{};
    XftColor back{};
    GC gc = nullptr;
    int cell_width = 8;
    int cell_height = 16;
    int width = 0;   // client size in pixels
    int height = 0;
    ConsoleWindowHandlers handlers{};
    std::vector<uint64_t> painted;  // per visible row: the serial shown, 0 when unknown
    std::vector<std::u32string> shown; // per visible row: the characters shown
    int32_t caret_column = -1;
    // The row the caret was last painted on; the next paint draws that row again.
    int32_t caret_row = -1;
    bool button = false;
    int pointer_x = 0;   // where the pointer was last seen while selecting
    int pointer_y = 0;
    int bar = 0;         // the menu bar's height
    int file_right = 0;  // where "File" and "Edit" end on the bar
    int edit_right = 0;
    // The family really in use, which is "monospace" when the one asked for was not found.
    std::string family;
    int pixel_height = 0;
    bool bold = false;
    // Fonts that stand in for characters the font lacks, opened on first
    // need: by file, and the one each such character was given (the font
    // itself when none has it: it draws its missing-glyph box).
    std::map<std::string, XftFont*> fallback_fonts;
    // These pointers are borrowed from fallback_fonts or are the window's own font, so this map
    // must be emptied whenever either is closed.
    std::unordered_map<uint32_t, XftFont*> char_fonts;
    ScrollState scroll;
    ScrollState scroll_painted;
    // Covers more than the scroll bars: the menu bar and the strip below the last row are
    // repainted on it too.
    bool bars_stale = true;
    bool modal = false;
    int thumb_drag = 0;  // 1 the vertical thumb, 2 the horizontal one
};
ConsoleWindow w;

// The lower bound keeps a window smaller than its bars from giving a negative size.
int grid_width() { return std::max(0, w.width - CONSOLE_SCROLL_BAR); }
int grid_height() { return std::max(0, w.height - w.bar - CONSOLE_SCROLL_BAR); }
int32_t cell_column(int x) { return x < 0 ? -1 : x / w.cell_width; }
// Above the grid the rows count down from -1, so a drag further up gives a greater distance. With
// a 20 pixel bar and 16 pixel cells, y 4 gives -1 and y 3 gives -2; a plain division would round y
// 19 to row 0.
int32_t cell_row(int y) {
    const int in = y - w.bar;
    return in < 0 ? -1 - (-in - 1) / w.cell_height : in / w.cell_height;
}

// Draws nothing itself: 0 marks a row as unknown, and the next paint fills it in.
void forget_painted() {
    for (uint64_t& s : w.painted) s = 0;
    w.bars_stale = true;
}

// Keys that are not characters: the sequences of the line editor, or with
// Ctrl the moves of the view. Answers whether the key was one of them.
bool special_key(KeySym key, unsigned state) {
    // Ctrl combinations not listed here fall through, so Ctrl+Delete still sends what Delete
    // sends.
    const bool ctrl = state & ControlMask;
    const ConsoleWindowHandlers& h = w.handlers;
    if (ctrl) {
        switch (key) {
        case XK_Prior: h.scroll(SCROLL_PAGE_UP, 1); return true;
        case XK_Next: h.scroll(SCROLL_PAGE_DOWN, 1); return true;
        case XK_Home: h.scroll(SCROLL_TOP, 1); return true;
        case XK_End: h.scroll(SCROLL_BOTTOM, 1); return true;
        case XK_Up: h.scroll(SCROLL_LINE_UP, 1); return true;
        case XK_Down: h.scroll(SCROLL_LINE_DOWN, 1); return true;
        case XK_Left: h.scroll(SCROLL_LEFT, SIDE_COLUMNS); return true;
        case XK_Right: h.scroll(SCROLL_RIGHT, SIDE_COLUMNS); return true;
        case XK_Insert: h.copy(); return true;
        case XK_c: case XK_C: h.copy(); return true;
        case XK_v: case XK_V: h.paste(); return true;
        case XK_a: case XK_A: h.select_all(); return true;
        // Swallowed, as on_key would otherwise send its control character as typed text.
        case XK_x: case XK_X: return true;
        default: break;
        }
    }
    // Tested before the switch below, where a plain Insert sends its own sequence.
    if (key == XK_Insert && (state & ShiftMask)) {
        h.paste();
        return true;
    }
    const char* sequence = nullptr;
    switch (key) {
    case XK_Escape: h.escape(); return true;
    case XK_Delete: case XK_KP_Delete: sequence = "\x7f"; break;
    case XK_Insert: case XK_KP_Insert: sequence = "\x1b[2~"; break;
    case XK_Home: case XK_KP_Home: sequence = "\x1b[1~"; break;
    case XK_End: case XK_KP_End: sequence = "\x1b[4~"; break;
    case XK_Prior: case XK_KP_Prior: sequence = "\x1b[5~"; break;
    case XK_Next: case XK_KP_Next: sequence = "\x1b[6~"; break;
    case XK_Up: case XK_KP_Up: sequence = "\x1b[A"; break;
    case XK_Down: case XK_KP_Down: sequence = "\x1b[B"; break;
    case XK_Right: case XK_KP_Right: sequence = "\x1b[C"; break;
    case XK_Left: case XK_KP_Left: sequence = "\x1b[D"; break;
    default: return false;
    }
    h.keys(sequence, std::char_traits<char>::length(sequence));
    return true;
}

void paint_bar() {
    const ConsoleUi* ui = console_ui();
    if (!ui || w.bar == 0) return;
    ui_fill(w.draw, ui->face, 0, 0, w.width, w.bar);
    ui_fill(w.draw, ui->shadow, 0, w.bar - 1, w.width, 1);
    ui_draw_text(w.draw, ui->text, BAR_PAD, BAR_PAD / 2, "&File");
    // With "File" 22 pixels wide, file_right is 6 + 22 + 7 = 35 and this text starts at 43, inside
    // the span where on_press opens the edit menu.
    ui_draw_text(w.draw, ui->text, w.file_right + MENU_GAP - BAR_PAD, BAR_PAD / 2, "&Edit");
}

// A thumb's start and length along a bar of `length` pixels.
void thumb(int32_t first, int32_t shown, int32_t all, int length, int* start, int* size) {
    // When everything fits, the thumb fills the bar. Otherwise its size is the shown share, at
    // least 8 pixels, and its start is spread over the pixels left, so the last position ends at
    // the bar's end. On 200 pixels with 25 of 100 rows shown from row 75, the size is 50 and the
    // start 150. The products are 64 bits wide because long buffers could overflow an int.
    if (all <= shown || all <= 0) {
        *start = 0;
        *size = length;
        return;
    }
    *size = std::max(LEAST_THUMB, static_cast<int>(int64_t{length} * shown / all));
    *start = static_cast<int>(int64_t{length - *size} * first / std::max(1, all - shown));
}

void paint_scroll_bars() {
    const ConsoleUi* ui = console_ui();
    if (!ui) return;
    const int gw = grid_width(), gh = grid_height();
    const ScrollState& s = w.scroll;
    // The vertical bar runs to the window's bottom and so fills the corner where both bars meet;
    // the horizontal one stops at the grid's right edge.
    ui_fill(w.draw, ui->face, gw, w.bar, CONSOLE_SCROLL_BAR, w.height - w.bar);
    ui_fill(w.draw, ui->face, 0, w.bar + gh, gw, CONSOLE_SCROLL_BAR);
    int start, size;
    thumb(s.top, s.shown_rows, s.all_rows, gh, &start, &size);
    ui_fill(w.draw, ui->shadow, gw + 1, w.bar + start, CONSOLE_SCROLL_BAR - 2, size);
    thumb(s.left, s.shown_columns, s.all_columns, gw, &start, &size);
    ui_fill(w.draw, ui->shadow, start, w.bar + gh + 1, size, CONSOLE_SCROLL_BAR - 2);
    // Remembered so that the next paint can tell whether the bars still match the state.
    w.scroll_painted = w.scroll;
    w.bars_stale = false;
}

// Tells only that some client holds the clipboard, not that it holds text.
bool clipboard_owned() { return XGetSelectionOwner(x11_display(), x11_atom("CLIPBOARD")) != 0; }

void run_menu(const std::vector<ConsoleMenuItem>& items, int x, int y) {
    int root_x, root_y;
    Window child;
    // The menu is a child of the root window, so the point must be given in root coordinates.
    XTranslateCoordinates(x11_display(), w.window, x11_root(), x, y, &root_x, &root_y, &child);
    // Blocks until the menu ends while the event loop keeps running inside it, so other events of
    // this window are handled meanwhile. A 0 means dismissed and runs no command.
    const int chosen = run_console_menu(items, root_x, root_y);
    if (chosen) w.handlers.command(static_cast<ConsoleCommand>(chosen));
}

void file_menu() {
    run_menu({{"Choose &Font...", COMMAND_FONT, true},
              {"&Settings...", COMMAND_SETTINGS, true},
              {nullptr, 0, false},
              {"&About...", COMMAND_ABOUT, true},
              {nullptr, 0, false},
              {"E&xit", COMMAND_EXIT, true}},
             0, w.bar);
}

void edit_menu(int x, int y, bool popup) {
    // Whether copy and paste are enabled is decided once, as the menu opens.
    std::vector<ConsoleMenuItem> items = {{"&Copy\tCtrl+C", COMMAND_COPY, w.handlers.has_selection()},
                                          {"&Paste\tCtrl+V", COMMAND_PASTE, clipboard_owned()}};
    if (!popup) items.push_back({"Select &All\tCtrl+A", COMMAND_SELECT_ALL, true});
    run_menu(items, x, y);
}

// A press on a scroll bar: a page towards the press, or the thumb taken.
bool scroll_bar_press(int x, int y) {
    // Measures the thumb with the same calls as paint_scroll_bars, so a press is judged against
    // what that draws for the current state.
    const int gw = grid_width(), gh = grid_height();
    const ScrollState& s = w.scroll;
    int start, size;
    if (x >= gw && y >= w.bar && y < w.bar + gh) {
        thumb(s.top, s.shown_rows, s.all_rows, gh, &start, &size);
        const int at = y - w.bar;
        if (at < start) w.handlers.scroll(SCROLL_PAGE_UP, 1);
        else if (at >= start + size) w.handlers.scroll(SCROLL_PAGE_DOWN, 1);
        else w.thumb_drag = 1;
        return true;
    }
    if (y >= w.bar + gh && x < gw) {
        thumb(s.left, s.shown_columns, s.all_columns, gw, &start, &size);
        // Sideways scrolls are counted in columns, so a page is the number of columns shown, where
        // the vertical bar has page actions of its own.
        if (x < start) w.handlers.scroll(SCROLL_LEFT, std::max(1, s.shown_columns));
        else if (x >= start + size) w.handlers.scroll(SCROLL_RIGHT, std::max(1, s.shown_columns));
        else w.thumb_drag = 2;
        return true;
    }
    // Left over is the corner between the bars: it scrolls nothing, but true keeps the press from
    // starting a selection.
    return x >= gw || y >= w.bar + gh;
}

// Maps the pointer's place on the whole bar to the first row or column, wherever on the thumb it
// was taken. With 100 rows, 25 shown and a grid 200 pixels high, a pointer 100 pixels down asks
// for row 75 * 100 / 200 = 37. The clamp holds a pointer outside the window at the first or last
// position.
void thumb_moved(int x, int y) {
    const ScrollState& s = w.scroll;
    if (w.thumb_drag == 1) {
        const int64_t range = std::max(1, s.all_rows - s.shown_rows);
        w.handlers.scroll(SCROLL_TO_ROW, static_cast<int32_t>(range * std::clamp(y - w.bar, 0, grid_height()) /
                                                              std::max(1, grid_height())));
    } else {
        const int64_t range = std::max(1, s.all_columns - s.shown_columns);
        w.handlers.scroll(SCROLL_TO_COLUMN,
                          static_cast<int32_t>(range * std::clamp(x, 0, grid_width()) / std::max(1, grid_width())));
    }
}

// X sends no motion for a pointer held still, so the last place is repeated on each tick. A drag
// resting above or below the grid thus keeps reporting its outside row to the handler.
void on_drag_tick(uint32_t) {
    if (!w.button || w.modal) {
        kill_timer(DRAG_TIMER);
        return;
    }
    w.handlers.select(cell_column(w.pointer_x), cell_row(w.pointer_y), 1);
}

void report_place() {
    if (!w.handlers.placed) return;
    int left = 0, top = 0;
    Window child;
    // The position in a ConfigureNotify can be relative to the window manager's frame, so the
    // origin is translated to the root window instead.
    XTranslateCoordinates(x11_display(), w.window, x11_root(), 0, 0, &left, &top, &child);
    w.handlers.placed(left, top, w.width, w.height);
}

void on_press(XButtonEvent& e) {
    // The order matters: the menu bar first, then the scroll bars, and what is left belongs to the
    // grid and starts a selection.
    if (e.button == Button1 && e.y < w.bar) {
        if (e.x < w.file_right) file_menu();
        else if (e.x < w.edit_right) edit_menu(w.file_right, w.bar, false);
        return;
    }
    if (e.button == Button1 && scroll_bar_press(e.x, e.y)) return;
    if (e.button == Button1) {
        w.button = true;
        w.pointer_x = e.x;
        w.pointer_y = e.y;
        // The last argument is the phase of the selection: 0 at the press, 1 while dragging, 2 at
        // the release.
        w.handlers.select(cell_column(e.x), cell_row(e.y), 0);
        set_timer(DRAG_TIMER, DRAG_TICK_MS, on_drag_tick);
    } else if (e.button == Button3) {
        edit_menu(e.x, e.y, true);
    } else if (e.button == Button4 || e.button == Button5) {
        // X reports wheel steps as buttons 4 and 5. Ctrl or a held middle button turns a step of
        // three lines into a page.
        const bool page = e.state & (ControlMask | Button2Mask);
        const bool up = e.button == Button4;
        w.handlers.scroll(page ? (up ? SCROLL_PAGE_UP : SCROLL_PAGE_DOWN) : (up ? SCROLL_LINE_UP : SCROLL_LINE_DOWN),
                          page ? 1 : WHEEL_ROWS);
    }
}

void on_key(XKeyEvent& e) {
    char bytes[32];
    KeySym key = 0;
    const int n = XLookupString(&e, bytes, sizeof bytes, &key, nullptr);
    // Comes before the text is looked at, because keys such as Escape and Ctrl+C also yield a byte
    // and would be sent as typed.
    if (special_key(key, e.state)) return;
    if (locale_is_utf8()) {
        const std::string typed = key_utf8(bytes, n, key);
        if (!typed.empty()) w.handlers.keys(typed.data(), typed.size());
    } else if (n > 0) {
        w.handlers.keys(bytes, static_cast<size_t>(n));
    }
}

void on_event(XEvent& e, void*) {
    switch (e.type) {
    case KeyPress:
        if (!w.modal) on_key(e.xkey);
        break;
    case ButtonPress:
        if (!w.modal) on_press(e.xbutton);
        break;
    case MotionNotify:
        // A held thumb wins over selecting, though a press starts only one of the two.
        if (w.thumb_drag) {
            thumb_moved(e.xmotion.x, e.xmotion.y);
        } else if (w.button) {
            w.pointer_x = e.xmotion.x;
            w.pointer_y = e.xmotion.y;
            w.handlers.select(cell_column(e.xmotion.x), cell_row(e.xmotion.y), 1);
        }
        break;
    case ButtonRelease:
        if (e.xbutton.button == Button1) w.thumb_drag = 0;
        // A release whose press went to a bar or was dropped by a modal dialog finds the flag
        // clear and ends no selection.
        if (e.xbutton.button == Button1 && w.button) {
            w.button = false;
            kill_timer(DRAG_TIMER);
            w.handlers.select(cell_column(e.xbutton.x), cell_row(e.xbutton.y), 2);
        }
        break;
    case ConfigureNotify:
        // This event also comes for a plain move, so the cells are reported only when the size
        // differs, while the place is reported either way.
        if (e.xconfigure.width != w.width || e.xconfigure.height != w.height) {
            w.width = e.xconfigure.width;
            w.height = e.xconfigure.height;
            forget_painted();
            int32_t columns, rows;
            console_window_cells(&columns, &rows);
            w.handlers.resized(columns, rows);
        }
        report_place();
        break;
    case Expose:
        forget_painted();
        break;
    case ClientMessage:
        // The window manager only asks here; the window stays until the handler acts on it.
        if (static_cast<Atom>(e.xclient.data.l[0]) == x11_atom("WM_DELETE_WINDOW")) w.handlers.closed();
        break;
    case DestroyNotify:
        w.window = 0;
        break;
    default: break;
    }
}

// A character as the window shows it: a control or a C1 code as "?".
FcChar32 shown_char(uint32_t code) { return code < 32 || code == 127 || (code >= 0x80 && code < 0xA0) ? U'?' : code; }

// A font file's name as a fontconfig pattern value.
std::string pattern_value(const std::string& text) {
    // These characters have a meaning in a fontconfig pattern. Without the backslash a file named
    // "a:b.ttf" would end at the colon.
    std::string out;
    for (const char c : text) {
        if (std::strchr("\\-:,=", c)) out += '\\';
        out += c;
    }
    return out;
}

void close_fallback_fonts() {
    // Closes through this map alone, as it holds each opened file once; char_fonts may name the
    // same font many times. A null entry is a file that could not be opened.
    for (auto& [file, font] : w.fallback_fonts)
        if (font) XftFontClose(x11_display(), font);
    w.fallback_fonts.clear();
    w.char_fonts.clear();
}

// The font that draws a character: the window's own when it has the glyph,
// else the first font of its fallback list that has it.
XftFont* font_for(FcChar32 code) {
    Display* d = x11_display();
    if (XftCharExists(d, w.font, code)) return w.font;
    const auto known = w.char_fonts.find(code);
    if (known != w.char_fonts.end()) return known->second;
    FcChar8* own = nullptr;
    // The string belongs to the pattern and must not be freed.
    FcPatternGetString(w.font->pattern, FC_FILE, 0, &own);
    const std::string file = fallback_font_file(w.family, w.bold, false, true, code,
                                                own ? reinterpret_cast<const char*>(own) : "");
    XftFont* font = nullptr;
    if (!file.empty()) {
        auto open = w.fallback_fonts.find(file);
        if (open == w.fallback_fonts.end()) {
            const std::string name = ":file=" + pattern_value(file) + ":pixelsize=" + std::to_string(w.pixel_height);
            // A failed open is stored as null, so the file is not tried again for the next
            // character.
            open = w.fallback_fonts.emplace(file, XftFontOpenName(d, DefaultScreen(d), name.c_str())).first;
        }
        font = open->second;
    }
    if (!font) font = w.font;
    // The window's own font is remembered too when nothing better was found, so the costly search
    // runs once for each character.
    w.char_fonts.emplace(code, font);
    return font;
}

// Cells from `column` on, each character at its own cell: a wide one covers
// the next cell too, whatever advance the font gives it. A cluster is drawn
// as one string, so that its marks sit where the font puts them.
void draw_run(const ConsoleView& view, int32_t row, int32_t column, const char32_t* cells, int n, bool swapped) {
    const int x = column * w.cell_width;
    const int y = w.bar + row * w.cell_height;
    // The background of the whole run goes first; filling cell by cell would wipe the half of a
    // wide character that reaches into the next cell.
    XftDrawRect(w.draw, swapped ? &w.text : &w.back, x, y, static_cast<unsigned>(n * w.cell_width),
                static_cast<unsigned>(w.cell_height));
    XftColor* color = swapped ? &w.back : &w.text;
    for (int i = 0; i < n; i++) {
        if (cells[i] == ' ' || cells[i] == VIEW_WIDE_TAIL) continue;
        if (cells[i] & VIEW_CLUSTER) {
            const std::span<const uint32_t> chars = view.cluster(cells[i]);
            std::vector<FcChar32> codes(chars.begin(), chars.end());
            if (codes.empty()) continue;
            // The first character picks the font for the whole cluster, and is made printable
            // before that.
            codes[0] = shown_char(codes[0]);
            XftDrawString32(w.draw, color, font_for(codes[0]), x + i * w.cell_width, y + w.font->ascent, codes.data(),
                            static_cast<int>(codes.size()));
            continue;
        }
        const FcChar32 code = cells[i];
        XftDrawString32(w.draw, color, font_for(code), x + i * w.cell_width, y + w.font->ascent, &code, 1);
    }
}

void draw_row(const ConsoleView& view, int32_t row) {
    const uint32_t* text = view.row_text(row, view.data);
    std::u32string cells(static_cast<size_t>(view.columns), U' ');
    for (int32_t c = 0; c < view.columns; c++) {
        const uint32_t code = text[c];
        // A wide tail counts only behind a cell that is not blank. At column 0 or after a space it
        // has no character to belong to and becomes a space.
        const bool tail = code == VIEW_WIDE_TAIL && c > 0 && cells[c - 1] != U' ';
        cells[c] = tail ? VIEW_WIDE_TAIL : code == VIEW_WIDE_TAIL ? U' ' : code & VIEW_CLUSTER ? code : shown_char(code);
    }
    int32_t start = 0;
    auto swapped_at = [&](int32_t c) {
        const bool caret = row == view.cursor_row && c == view.cursor_column;
        // Works as an exclusive or: the caret inside a selection returns to plain colours and so
        // stays visible.
        return view.selected(c, row, view.data) != caret;
    };
    // Splits the row into runs of equal colouring. With 80 columns, no selection and the caret at
    // column 5, it draws 0 to 4, then 5, then 6 to 79.
    while (start < view.columns) {
        const bool swapped = swapped_at(start);
        int32_t end = start + 1;
        while (end < view.columns && swapped_at(end) == swapped) end++;
        draw_run(view, row, start, cells.data() + start, end - start, swapped);
        start = end;
    }
    // The pixels between the last column and the scroll bar belong to no cell and are cleared
    // here.
    const int right = view.columns * w.cell_width;
    if (right < grid_width())
        XftDrawRect(w.draw, &w.back, right, w.bar + row * w.cell_height, static_cast<unsigned>(grid_width() - right),
                    static_cast<unsigned>(w.cell_height));
    w.shown[static_cast<size_t>(row)] = cells;
}

// Rows that moved by a scroll of the buffer are copied, not drawn.
void copy_scrolled(const ConsoleView& view) {
    const int32_t rows = view.rows;
    if (rows < 2 || w.painted[0] == 0) return;
    // How far the top row's serial moved: from 100 to 103 means the contents went up three rows.
    // With no move, or one of the full height or more, nothing can be reused.
    const int64_t d = static_cast<int64_t>(view.row_serial(0, view.data)) - static_cast<int64_t>(w.painted[0]);
    if (d == 0 || d >= rows || -d >= rows) return;
    for (int32_t r = 0; r + std::abs(d) < rows; r++) {
        const int32_t from = d > 0 ? r + static_cast<int32_t>(d) : r;
        // The rows to be copied must carry consecutive serials. An unknown or odd one means the
        // picture is no single block, and all rows are left to be drawn.
        if (w.painted[static_cast<size_t>(from)] != w.painted[0] + static_cast<uint64_t>(from)) return;
    }
    const int shift = static_cast<int>(d) * w.cell_height;
    const int moved = (rows - static_cast<int>(std::abs(d))) * w.cell_height;
    Display* display = x11_display();
    if (d > 0) {
        XCopyArea(display, w.window, w.window, w.gc, 0, w.bar + shift, static_cast<unsigned>(grid_width()),
                  static_cast<unsigned>(moved), 0, w.bar);
        // Runs upwards because each entry is read from a later one; the other branch runs
        // downwards for the same reason. The reverse order would read entries already overwritten.
        for (int32_t r = 0; r + d < rows; r++) {
            w.painted[static_cast<size_t>(r)] = w.painted[static_cast<size_t>(r + d)];
            w.shown[static_cast<size_t>(r)] = w.shown[static_cast<size_t>(r + d)];
        }
        // The rows uncovered at the bottom still show old pixels, so they are marked unknown for
        // the paint to draw.
        for (int32_t r = rows - static_cast<int32_t>(d); r < rows; r++) w.painted[static_cast<size_t>(r)] = 0;
    } else {
        XCopyArea(display, w.window, w.window, w.gc, 0, w.bar, static_cast<unsigned>(grid_width()),
                  static_cast<unsigned>(moved), 0, w.bar - shift);
        for (int32_t r = rows - 1; r + d >= 0; r--) {
            w.painted[static_cast<size_t>(r)] = w.painted[static_cast<size_t>(r + d)];
            w.shown[static_cast<size_t>(r)] = w.shown[static_cast<size_t>(r + d)];
        }
        for (int32_t r = 0; r < -d; r++) w.painted[static_cast<size_t>(r)] = 0;
    }
}


// The font of a family, or of "monospace" when the family is no
// fixed-pitch one that fontconfig knows.
XftFont* open_font(const char* family, int pixel_height, bool bold, std::string& used) {
    Display* display = x11_display();
    const std::vector<std::string> known = console_window_font_families();
    used = family;
    // "monospace" is an alias that fontconfig resolves, so it need not be among the listed
    // families.
    bool found = used == "monospace";
    for (const std::string& k : known)
        if (strcasecmp(k.c_str(), family) == 0) found = true;
    if (!found) used = "monospace";
    const std::string name = used + ":pixelsize=" + std::to_string(pixel_height) + (bold ? ":weight=bold" : "");
    return XftFontOpenName(display, DefaultScreen(display), name.c_str());
}

void take_font(XftFont* font, int pixel_height, bool bold) {
    // Goes first because the fallback fonts were opened at the old pixel size and char_fonts may
    // point to the font closed next. The new font is owned by w from here on and must not be null.
    close_fallback_fonts();
    if (w.font) XftFontClose(x11_display(), w.font);
    w.font = font;
    w.pixel_height = pixel_height;
    w.bold = bold;
    // The cell is as wide as the text is drawn: a monospace font's widest
    // glyph (a ligature or symbol) can be several cells wide.
    XGlyphInfo glyph{};
    XftTextExtents8(x11_display(), font, reinterpret_cast<const FcChar8*>("M"), 1, &glyph);
    // The fallbacks keep the width above zero, since pixel positions are divided by it.
    w.cell_width = glyph.xOff > 0 ? glyph.xOff : font->max_advance_width > 0 ? font->max_advance_width : 8;
    w.cell_height = font->ascent + font->descent;
}

}  // namespace

bool console_window_open(const char* title, const char* family, int pixel_height, bool bold, int columns, int rows,
                         const ConsoleWindowPlace& place, const ConsoleWindowHandlers& handlers) {
    Display* display = x11_display();
    if (!display || !x11_visual() || !lazy_library_open(xft_library)) return false;
    const int screen = DefaultScreen(display);
    XftFont* font = open_font(family, pixel_height, bold, w.family);
    if (!font) return false;
    take_font(font, pixel_height, bold);
    w.handlers = handlers;
    // Comes before the size is worked out, which includes the bar's height. The widths measured
    // here also decide which title a click hits.
    if (console_ui()) {
        w.bar = ui_line_height() + BAR_PAD;
        w.file_right = BAR_PAD + ui_text_width("File") + MENU_GAP / 2;
        w.edit_right = w.file_right + MENU_GAP / 2 + ui_text_width("Edit") + MENU_GAP;
    }
    // A remembered size is taken as it is; otherwise 80 columns of 8 pixels give 640 plus the
    // scroll bar.
    w.width = place.sized ? place.width : columns * w.cell_width + CONSOLE_SCROLL_BAR;
    w.height = place.sized ? place.height : rows * w.cell_height + w.bar + CONSOLE_SCROLL_BAR;
    const Colormap colormap = DefaultColormap(display, screen);
    XftColorAllocName(display, x11_visual(), colormap, "black", &w.text);
    XftColorAllocName(display, x11_visual(), colormap, "white", &w.back);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    // Motion is asked for only while the first button is held, which is all that selecting and
    // thumb dragging need.
    attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | ExposureMask |
                            StructureNotifyMask | FocusChangeMask;
    w.window = XCreateWindow(display, x11_root(), place.placed ? place.left : 0, place.placed ? place.top : 0,
                             static_cast<unsigned>(w.width), static_cast<unsigned>(w.height), 0, x11_depth(),
                             InputOutput, x11_visual(), CWBackPixel | CWEventMask, &attributes);
    x11_set_window_title(w.window, title);
    x11_set_window_class(w.window);
    XSizeHints hints{};
    // The base size is the bars alone and the increment one cell, so the window manager resizes by
    // whole cells. USPosition marks the position as the user's choice, so it is not placed anew.
    hints.flags = PMinSize | PResizeInc | PBaseSize | (place.placed ? USPosition : 0);
    hints.x = place.left;
    hints.y = place.top;
    hints.min_width = w.cell_width + CONSOLE_SCROLL_BAR;
    hints.min_height = w.cell_height + w.bar + CONSOLE_SCROLL_BAR;
    hints.base_width = CONSOLE_SCROLL_BAR;
    hints.base_height = w.bar + CONSOLE_SCROLL_BAR;
    hints.width_inc = w.cell_width;
    hints.height_inc = w.cell_height;
    XSetWMNormalHints(display, w.window, &hints);
    // Set before the window is mapped, when a window manager reads it; on a mapped window the
    // change would have to be requested by a message.
    if (place.maximized) {
        Atom states[] = {x11_atom("_NET_WM_STATE_MAXIMIZED_VERT"), x11_atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
        XChangeProperty(display, w.window, x11_atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states), 2);
    }
    // Without this protocol a window manager would cut the connection on closing instead of
    // sending the ClientMessage that on_event handles.
    Atom protocols[] = {x11_atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(display, w.window, protocols, 1);
    w.gc = XCreateGC(display, w.window, 0, nullptr);
    // Otherwise each XCopyArea in copy_scrolled would send back an event about its source.
    XSetGraphicsExposures(display, w.gc, False);
    w.draw = XftDrawCreate(display, w.window, x11_visual(), colormap);
    x11_watch_window(w.window, on_event, nullptr);
    return true;
}

bool console_window_is_open() { return w.window != 0; }

void console_window_show() {
    if (!w.window) return;
    XMapWindow(x11_display(), w.window);
    XFlush(x11_display());
    report_place();
}

// Counts whole cells and answers at least 1 by 1, however small the window: a grid of 645 pixels
// with 8 pixel cells has 80 columns.
void console_window_cells(int32_t* columns, int32_t* rows) {
    *columns = grid_width() / w.cell_width > 0 ? grid_width() / w.cell_width : 1;
    *rows = grid_height() / w.cell_height > 0 ? grid_height() / w.cell_height : 1;
}

bool console_window_set_font(const char* family, int pixel_height, bool bold) {
    if (!w.window) return false;
    // Kept apart from w.family until the font is open, so a failure leaves the name of the font in
    // use, and a family pointer taken from console_window_font_family stays valid meanwhile.
    std::string used;
    XftFont* font = open_font(family, pixel_height, bold, used);
    if (!font) return false;
    take_font(font, pixel_height, bold);
    w.family = used;
    forget_painted();
    int32_t columns, rows;
    console_window_cells(&columns, &rows);
    // The window keeps its pixel size, so another cell size changes how many cells fit.
    w.handlers.resized(columns, rows);
    return true;
}

const char* console_window_font_family() { return w.family.c_str(); }

std::vector<std::string> console_window_font_families() {
    std::vector<std::string> names;
    // Without the library the list is empty, and open_font then falls back to "monospace".
    if (!lazy_library_open(fontconfig_library)) return names;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcObjectSet* objects = FcObjectSetCreate();
    FcObjectSetAdd(objects, FC_FAMILY);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; i++) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name) {
            const std::string text(reinterpret_cast<const char*>(name));
            // A family is listed once for each of its styles, so repeated names are dropped.
            if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(names.begin(), names.end());
    return names;
}

void console_window_scroll_state(int32_t top, int32_t shown_rows, int32_t all_rows, int32_t left, int32_t shown_columns,
                                 int32_t all_columns) {
    // Only stored; the next paint compares it with what the bars show.
    w.scroll = ScrollState{top, shown_rows, all_rows, left, shown_columns, all_columns};
}

void console_window_set_modal(bool modal) {
    w.modal = modal;
    // A drag under way is dropped without a final select call, as the release that follows finds
    // both flags clear.
    if (modal) {
        w.button = false;
        w.thumb_drag = 0;
        kill_timer(DRAG_TIMER);
    }
}

unsigned long console_window_id() { return w.window; }

void console_window_paint(const ConsoleView& view) {
    if (!w.window || view.rows <= 0) return;
    // Serials are kept by row, so another row count makes them all unknown.
    if (w.painted.size() != static_cast<size_t>(view.rows)) {
        w.painted.assign(static_cast<size_t>(view.rows), 0);
        w.shown.assign(static_cast<size_t>(view.rows), std::u32string());
    }
    // Read before anything is drawn, because paint_scroll_bars clears the flag.
    const bool whole = w.bars_stale;
    // Runs before the loop, so that rows moved on screen already match their serials and are
    // skipped below.
    copy_scrolled(view);
    for (int32_t r = 0; r < view.rows; r++) {
        const bool caret_here = r == view.cursor_row || r == w.caret_row;
        if (w.painted[static_cast<size_t>(r)] == view.row_serial(r, view.data) && !view.row_dirty(r, view.data) &&
            !caret_here)
            continue;
        draw_row(view, r);
        // Recorded after the drawing, and the view is told as well, so the row is left alone until
        // its serial or dirty flag changes or the caret touches it.
        w.painted[static_cast<size_t>(r)] = view.row_serial(r, view.data);
        view.row_painted(r, view.data);
    }
    // Less than a cell may remain below the last row; no row covers it, so it is cleared when
    // everything is repainted.
    const int bottom = w.bar + view.rows * w.cell_height;
    if (whole && bottom < w.bar + grid_height())
        XftDrawRect(w.draw, &w.back, 0, bottom, static_cast<unsigned>(grid_width()),
                    static_cast<unsigned>(w.bar + grid_height() - bottom));
    if (whole) paint_bar();
    if (whole || !(w.scroll == w.scroll_painted)) paint_scroll_bars();
    w.caret_column = view.cursor_column;
    w.caret_row = view.cursor_row;
    // Xlib buffers requests, so without this the picture could wait for the next one that needs an
    // answer.
    XFlush(x11_display());
}
