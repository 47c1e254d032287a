/*
 * Shows a list of items in a borderless popup window and blocks in a nested event loop until one
 * is chosen or the menu is dismissed. The items are measured first to size the window, then the
 * pointer and keyboard are grabbed so that clicks and keys outside it arrive here too. The event
 * callback changes one Menu on the caller's stack, and the loop ends once its done flag is set.
 * Painting and hit testing walk the items with the same heights from the same top, so a change to
 * one needs the other.
 */
#include "platform/x11/console_menu.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cctype>
#include <string>

#include "platform/event_loop.h"
#include "platform/x11/console_dialog.h"
#include "platform/x11/console_ui.h"
#include "platform/x11/display.h"

namespace {

constexpr int PAD = 6;
constexpr int SEPARATOR = 7;
constexpr int SHORTCUT_GAP = 24;

struct Menu {
    const std::vector<ConsoleMenuItem>* items;
    Window window = 0;
    XftDraw* draw = nullptr;
    int width = 0;
    int height = 0;
    int hot = -1;
    bool done = false;
    int answer = 0;
};

// A null text is a separator of 7 pixels; a text item gets the line height plus 6, three above and
// three below the text.
int item_height(const ConsoleMenuItem& item) { return item.text ? ui_line_height() + PAD : SEPARATOR; }

// Starts at 1, below the frame. Separators and disabled items answer -1, as the frame does, so
// they can be neither highlighted nor clicked. With a 16 pixel line the first item covers y 1 to
// 22 and the next begins at 23.
int item_at(const Menu& m, int y) {
    int top = 1;
    for (size_t i = 0; i < m.items->size(); i++) {
        const int h = item_height((*m.items)[i]);
        if (y >= top && y < top + h) return (*m.items)[i].text && (*m.items)[i].enabled ? static_cast<int>(i) : -1;
        top += h;
    }
    return -1;
}

void paint(Menu& m) {
    const ConsoleUi* ui = console_ui();
    ui_fill(m.draw, ui->face, 0, 0, m.width, m.height);
    ui_frame(m.draw, ui->shadow, 0, 0, m.width, m.height);
    int top = 1;
    for (size_t i = 0; i < m.items->size(); i++) {
        const ConsoleMenuItem& item = (*m.items)[i];
        const int h = item_height(item);
        if (!item.text) {
            ui_fill(m.draw, ui->shadow, PAD, top + SEPARATOR / 2, m.width - 2 * PAD, 1);
        } else {
            const bool hot = static_cast<int>(i) == m.hot;
            if (hot) ui_fill(m.draw, ui->highlight, 1, top, m.width - 2, h);
            const XftColor& color = !item.enabled ? ui->grey_text : hot ? ui->highlight_text : ui->text;
            const std::string text = item.text;
            const size_t tab = text.find('\t');
            // Without a TAB, tab is npos and substr takes the whole text.
            ui_draw_text(m.draw, color, 2 * PAD, top + PAD / 2, text.substr(0, tab));
            if (tab != std::string::npos) {
                const std::string right = text.substr(tab + 1);
                ui_draw_text(m.draw, color, m.width - 2 * PAD - ui_text_width(right), top + PAD / 2, right);
            }
        }
        top += h;
    }
    XFlush(x11_display());
}

// Only records the outcome; the loop sees it after the callback returns. A dismissal answers 0, so
// an item that must be told from it needs another command.
void choose(Menu& m, int index) {
    m.done = true;
    m.answer = index >= 0 ? (*m.items)[static_cast<size_t>(index)].command : 0;
}

// Moves the highlight past separators and disabled items, wrapping at both ends. With nothing hot,
// down starts at -1 and tries item 0, while up starts at 0 and tries (0 - 1 + n) % n, the last.
// After n tries it gives up and leaves hot as it was.
void step(Menu& m, int by) {
    const int n = static_cast<int>(m.items->size());
    int i = m.hot < 0 ? (by > 0 ? -1 : 0) : m.hot;
    for (int k = 0; k < n; k++) {
        i = (i + by + n) % n;
        const ConsoleMenuItem& item = (*m.items)[static_cast<size_t>(i)];
        if (item.text && item.enabled) {
            m.hot = i;
            return;
        }
    }
}

void on_event(XEvent& e, void* data) {
    auto& m = *static_cast<Menu*>(data);
    switch (e.type) {
    case Expose: paint(m); break;
    case MotionNotify: {
        const bool inside = e.xmotion.x >= 0 && e.xmotion.x < m.width;
        const int hot = inside ? item_at(m, e.xmotion.y) : -1;
        if (hot != m.hot) {
            m.hot = hot;
            paint(m);
        }
        break;
    }
    case ButtonRelease: {
        const bool inside = e.xbutton.x >= 0 && e.xbutton.x < m.width && e.xbutton.y >= 0 && e.xbutton.y < m.height;
        if (inside) {
            const int i = item_at(m, e.xbutton.y);
            // A popup opened under the pointer may get the release of its opening press at 0, 0;
            // item_at counts that as frame, so the menu stays open.
            if (i >= 0) choose(m, i);
        }
        break;
    }
    case ButtonPress: {
        const bool inside = e.xbutton.x >= 0 && e.xbutton.x < m.width && e.xbutton.y >= 0 && e.xbutton.y < m.height;
        if (!inside) choose(m, -1);
        break;
    }
    case KeyPress: {
        char bytes[8];
        KeySym key = 0;
        const int n = XLookupString(&e.xkey, bytes, sizeof bytes, &key, nullptr);
        if (key == XK_Escape) {
            choose(m, -1);
        } else if (key == XK_Return || key == XK_KP_Enter) {
            if (m.hot >= 0) choose(m, m.hot);
        } else if (key == XK_Down || key == XK_Up) {
            step(m, key == XK_Down ? 1 : -1);
            paint(m);
        } else if (n == 1) {
            for (size_t i = 0; i < m.items->size(); i++) {
                const ConsoleMenuItem& item = (*m.items)[i];
                // The loop goes on after a match, so of two enabled items with the same letter the
                // later one is answered.
                if (item.text && item.enabled && ui_key(item.text) == std::tolower(static_cast<unsigned char>(bytes[0])))
                    choose(m, static_cast<int>(i));
            }
        }
        break;
    }
    default: break;
    }
}

}  // namespace

int run_console_menu(const std::vector<ConsoleMenuItem>& items, int root_x, int root_y) {
    Display* d = x11_display();
    const ConsoleUi* ui = console_ui();
    if (!d || !ui || items.empty() || console_dialogs_ended()) return 0;
    Menu m;
    m.items = &items;
    for (const ConsoleMenuItem& item : items) {
        m.height += item_height(item);
        if (!item.text) continue;
        const std::string text = item.text;
        const size_t tab = text.find('\t');
        // The "&" marks are stripped because they take no room when drawn. A text of 60 pixels
        // with a shortcut of 40 needs 60 + 24 + 40, and the padding makes it 148.
        int w = ui_text_width(ui_plain(text.substr(0, tab)));
        if (tab != std::string::npos) w += SHORTCUT_GAP + ui_text_width(text.substr(tab + 1));
        if (w + 4 * PAD > m.width) m.width = w + 4 * PAD;
    }
    m.height += 2;
    XSetWindowAttributes a{};
    // The window manager leaves such a window alone: no border, the exact position, and no focus,
    // which is why the keyboard is grabbed below.
    a.override_redirect = True;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    const Colormap colormap = DefaultColormap(d, DefaultScreen(d));
    m.window = XCreateWindow(d, x11_root(), root_x, root_y, static_cast<unsigned>(m.width),
                             static_cast<unsigned>(m.height), 0, x11_depth(), InputOutput, x11_visual(),
                             CWOverrideRedirect | CWEventMask, &a);
    m.draw = XftDrawCreate(d, m.window, x11_visual(), colormap);
    x11_watch_window(m.window, on_event, &m);
    XMapRaised(d, m.window);
    // Comes after the mapping, since a grab on a window that is not viewable fails.
    XGrabPointer(d, m.window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(d, m.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    paint(m);
    while (!m.done && !console_dialogs_ended() && x11_connected()) run_loop(-1);
    // With the connection gone there is nothing left to release on the server. Otherwise the flush
    // gives up the grabs at once instead of at the next request.
    if (x11_connected()) {
        XUngrabPointer(d, CurrentTime);
        XUngrabKeyboard(d, CurrentTime);
        x11_unwatch_window(m.window);
        XftDrawDestroy(m.draw);
        XDestroyWindow(d, m.window);
        XFlush(d);
    }
    return m.answer;
}
