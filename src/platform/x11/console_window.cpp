#include "platform/x11/console_window.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "platform/x11/display.h"

namespace {

constexpr int WHEEL_ROWS = 3;
constexpr int SIDE_COLUMNS = 8;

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
    std::vector<std::string> shown; // per visible row: the characters shown
    int32_t caret_column = -1;
    int32_t caret_row = -1;
    bool button = false;
};
ConsoleWindow w;

int32_t cell_column(int x) { return x < 0 ? -1 : x / w.cell_width; }
int32_t cell_row(int y) { return y < 0 ? -1 : y / w.cell_height; }

void forget_painted() {
    for (uint64_t& s : w.painted) s = 0;
}

// Keys that are not characters: the sequences of the line editor, or with
// Ctrl the moves of the view. Answers whether the key was one of them.
bool special_key(KeySym key, unsigned state) {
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
        case XK_x: case XK_X: return true;
        default: break;
        }
    }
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

void on_key(XKeyEvent& e) {
    char bytes[32];
    KeySym key = 0;
    const int n = XLookupString(&e, bytes, sizeof bytes, &key, nullptr);
    if (special_key(key, e.state)) return;
    if (n > 0) w.handlers.keys(bytes, static_cast<size_t>(n));
}

void on_event(XEvent& e, void*) {
    switch (e.type) {
    case KeyPress: on_key(e.xkey); break;
    case ButtonPress:
        if (e.xbutton.button == Button1) {
            w.button = true;
            w.handlers.select(cell_column(e.xbutton.x), cell_row(e.xbutton.y), 0);
        } else if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
            const bool page = e.xbutton.state & (ControlMask | Button2Mask);
            const bool up = e.xbutton.button == Button4;
            w.handlers.scroll(page ? (up ? SCROLL_PAGE_UP : SCROLL_PAGE_DOWN) : (up ? SCROLL_LINE_UP : SCROLL_LINE_DOWN),
                              page ? 1 : WHEEL_ROWS);
        }
        break;
    case MotionNotify:
        if (w.button) w.handlers.select(e.xmotion.x / w.cell_width, e.xmotion.y / w.cell_height, 1);
        break;
    case ButtonRelease:
        if (e.xbutton.button == Button1 && w.button) {
            w.button = false;
            w.handlers.select(cell_column(e.xbutton.x), cell_row(e.xbutton.y), 2);
        }
        break;
    case ConfigureNotify:
        if (e.xconfigure.width != w.width || e.xconfigure.height != w.height) {
            w.width = e.xconfigure.width;
            w.height = e.xconfigure.height;
            int32_t columns, rows;
            console_window_cells(&columns, &rows);
            w.handlers.resized(columns, rows);
        }
        break;
    case Expose:
        forget_painted();
        break;
    case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == x11_atom("WM_DELETE_WINDOW")) w.handlers.closed();
        break;
    case DestroyNotify:
        w.window = 0;
        break;
    default: break;
    }
}

void draw_run(int32_t row, int32_t column, const char* text, int n, bool swapped) {
    const int x = column * w.cell_width;
    const int y = row * w.cell_height;
    XftDrawRect(w.draw, swapped ? &w.text : &w.back, x, y, static_cast<unsigned>(n * w.cell_width),
                static_cast<unsigned>(w.cell_height));
    XftDrawString8(w.draw, swapped ? &w.back : &w.text, w.font, x, y + w.font->ascent,
                   reinterpret_cast<const FcChar8*>(text), n);
}

void draw_row(const ConsoleView& view, int32_t row) {
    const uint8_t* text = view.row_text(row, view.data);
    std::string cells(static_cast<size_t>(view.columns), ' ');
    for (int32_t c = 0; c < view.columns; c++) cells[c] = static_cast<char>(text[c] < 32 || text[c] == 127 ? '?' : text[c]);
    int32_t start = 0;
    auto swapped_at = [&](int32_t c) {
        const bool caret = row == view.cursor_row && c == view.cursor_column;
        return view.selected(c, row, view.data) != caret;
    };
    while (start < view.columns) {
        const bool swapped = swapped_at(start);
        int32_t end = start + 1;
        while (end < view.columns && swapped_at(end) == swapped) end++;
        draw_run(row, start, cells.data() + start, end - start, swapped);
        start = end;
    }
    const int right = view.columns * w.cell_width;
    if (right < w.width)
        XftDrawRect(w.draw, &w.back, right, row * w.cell_height, static_cast<unsigned>(w.width - right),
                    static_cast<unsigned>(w.cell_height));
    w.shown[static_cast<size_t>(row)] = cells;
}

// Rows that moved by a scroll of the buffer are copied, not drawn.
void copy_scrolled(const ConsoleView& view) {
    const int32_t rows = view.rows;
    if (rows < 2 || w.painted[0] == 0) return;
    const int64_t d = static_cast<int64_t>(view.row_serial(0, view.data)) - static_cast<int64_t>(w.painted[0]);
    if (d == 0 || d >= rows || -d >= rows) return;
    for (int32_t r = 0; r + std::abs(d) < rows; r++) {
        const int32_t from = d > 0 ? r + static_cast<int32_t>(d) : r;
        if (w.painted[static_cast<size_t>(from)] != w.painted[0] + static_cast<uint64_t>(from)) return;
    }
    const int shift = static_cast<int>(d) * w.cell_height;
    const int moved = (rows - static_cast<int>(std::abs(d))) * w.cell_height;
    Display* display = x11_display();
    if (d > 0) {
        XCopyArea(display, w.window, w.window, w.gc, 0, shift, static_cast<unsigned>(w.width),
                  static_cast<unsigned>(moved), 0, 0);
        for (int32_t r = 0; r + d < rows; r++) {
            w.painted[static_cast<size_t>(r)] = w.painted[static_cast<size_t>(r + d)];
            w.shown[static_cast<size_t>(r)] = w.shown[static_cast<size_t>(r + d)];
        }
        for (int32_t r = rows - static_cast<int32_t>(d); r < rows; r++) w.painted[static_cast<size_t>(r)] = 0;
    } else {
        XCopyArea(display, w.window, w.window, w.gc, 0, 0, static_cast<unsigned>(w.width), static_cast<unsigned>(moved),
                  0, -shift);
        for (int32_t r = rows - 1; r + d >= 0; r--) {
            w.painted[static_cast<size_t>(r)] = w.painted[static_cast<size_t>(r + d)];
            w.shown[static_cast<size_t>(r)] = w.shown[static_cast<size_t>(r + d)];
        }
        for (int32_t r = 0; r < -d; r++) w.painted[static_cast<size_t>(r)] = 0;
    }
}

}  // namespace

bool console_window_open(const char* title, const char* family, int pixel_height, int columns, int rows,
                         const ConsoleWindowHandlers& handlers) {
    Display* display = x11_display();
    if (!display || !x11_visual()) return false;
    const int screen = DefaultScreen(display);
    const std::string name = std::string(family) + ":pixelsize=" + std::to_string(pixel_height);
    w.font = XftFontOpenName(display, screen, name.c_str());
    if (!w.font) return false;
    w.cell_width = w.font->max_advance_width > 0 ? w.font->max_advance_width : pixel_height / 2;
    w.cell_height = w.font->ascent + w.font->descent;
    w.handlers = handlers;
    w.width = columns * w.cell_width;
    w.height = rows * w.cell_height;
    const Colormap colormap = DefaultColormap(display, screen);
    XftColorAllocName(display, x11_visual(), colormap, "black", &w.text);
    XftColorAllocName(display, x11_visual(), colormap, "white", &w.back);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | ExposureMask |
                            StructureNotifyMask | FocusChangeMask;
    w.window = XCreateWindow(display, x11_root(), 0, 0, static_cast<unsigned>(w.width), static_cast<unsigned>(w.height),
                             0, x11_depth(), InputOutput, x11_visual(), CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, w.window, title);
    Atom protocols[] = {x11_atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(display, w.window, protocols, 1);
    w.gc = XCreateGC(display, w.window, 0, nullptr);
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
}

void console_window_cells(int32_t* columns, int32_t* rows) {
    *columns = w.width / w.cell_width > 0 ? w.width / w.cell_width : 1;
    *rows = w.height / w.cell_height > 0 ? w.height / w.cell_height : 1;
}

void console_window_paint(const ConsoleView& view) {
    if (!w.window || view.rows <= 0) return;
    if (w.painted.size() != static_cast<size_t>(view.rows)) {
        w.painted.assign(static_cast<size_t>(view.rows), 0);
        w.shown.assign(static_cast<size_t>(view.rows), std::string());
    }
    copy_scrolled(view);
    for (int32_t r = 0; r < view.rows; r++) {
        const bool caret_here = r == view.cursor_row || r == w.caret_row;
        if (w.painted[static_cast<size_t>(r)] == view.row_serial(r, view.data) && !view.row_dirty(r, view.data) &&
            !caret_here)
            continue;
        draw_row(view, r);
        w.painted[static_cast<size_t>(r)] = view.row_serial(r, view.data);
        view.row_painted(r, view.data);
    }
    const int bottom = view.rows * w.cell_height;
    if (bottom < w.height)
        XftDrawRect(w.draw, &w.back, 0, bottom, static_cast<unsigned>(w.width), static_cast<unsigned>(w.height - bottom));
    w.caret_column = view.cursor_column;
    w.caret_row = view.cursor_row;
    XFlush(x11_display());
}
