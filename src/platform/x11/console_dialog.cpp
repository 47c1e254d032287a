/*
 * Runs a modal dialog, described by the caller's DialogSpec, in an X11 window of its own.
 * run_console_dialog measures the items with lay_out, creates the window and pumps the event loop;
 * on_event hands keys and clicks to on_key and on_button and then repaints. These write checks,
 * values and chosen entries straight into the spec, so changes made before a cancel stay there.
 * finish only records the answer, an item's index or -1, and the loop then ends and the window is
 * taken down.
 */
#include "platform/x11/console_dialog.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

#include "platform/event_loop.h"
#include "platform/x11/console_ui.h"
#include "platform/x11/console_window.h"
#include "platform/x11/display.h"

namespace {

constexpr int PAD = 12;
constexpr int GAP = 8;
constexpr int MOST_TEXT_WIDTH = 520;
constexpr int LEAST_WIDTH = 300;
constexpr int BUTTON_WIDTH = 84;
constexpr int EDIT_WIDTH = 90;
constexpr int CHECK_SIZE = 13;
// Entries shown at once, and also the step of Page Up and Page Down.
constexpr int LIST_ROWS = 10;
constexpr int LIST_WIDTH = 260;
constexpr unsigned DOUBLE_CLICK_MS = 400;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    // The right and bottom edges lie outside, so boxes that touch never both hold a point, and an
    // empty Box holds none.
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The state of one running dialog. `boxes` and `lines` are indexed like spec->items, so no item
// may be added or removed after lay_out. It lives on run_console_dialog's stack while the window's
// event callback holds a pointer to it.
struct Dialog {
    DialogSpec* spec = nullptr;
    Window window = 0;
    XftDraw* draw = nullptr;
    int width = 0;
    int height = 0;
    std::vector<Box> boxes;                  // per item
    std::vector<std::vector<std::string>> lines;  // per TEXT item: its lines as drawn
    int focus = -1;
    int pressed = -1;                        // a button held down by the mouse
    // The first entry shown; it is kept for the dialog, not for an item.
    int list_top = 0;
    unsigned last_click = 0;
    // -1 matches no row, so a first click cannot pass for the second of a double click.
    int last_row = -1;
    bool done = false;
    int answer = -1;
};

// A line of text with 4 pixels above and below, which is why paint draws at b.y + 4.
int row_height() { return ui_line_height() + 2 * 4; }

bool focusable(const DialogItem& item) { return item.kind != DialogItem::TEXT; }

// The text broken into lines that fit: at line ends, and where a line is
// too wide, at its last space that fits (or anywhere, for a long path).
std::vector<std::string> wrapped(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // With <= an empty text still gives one empty line, and a text that ends in a line end gives
    // an empty last one.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (ui_text_width(line) > MOST_TEXT_WIDTH) {
            // Shrinks to the longest start that fits, but never below one byte, so each turn takes
            // something off the line and the loop ends.
            size_t cut = line.size();
            while (cut > 1 && ui_text_width(line.substr(0, cut)) > MOST_TEXT_WIDTH) cut--;
            // Searching from `cut` itself also finds a space just after the part that fits. If 5
            // bytes of "aaa bbb" fit, the space at 3 is found and the lines become "aaa" and
            // "bbb"; the space at the break is dropped.
            const size_t space = line.rfind(' ', cut);
            if (space != std::string::npos && space > 0) cut = space;
            out.push_back(line.substr(0, cut));
            line = line.substr(cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
        }
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Works in two passes, because boxes that span the dialog need its final width: the first finds
// the widest item, the second stacks the items downwards in the spec's order. Buttons are left out
// of the stack and share one row at the bottom.
void lay_out(Dialog& g) {
    std::vector<DialogItem>& items = g.spec->items;
    g.boxes.assign(items.size(), Box{});
    g.lines.assign(items.size(), {});
    const int line = ui_line_height();
    const int row = row_height();
    // The widest label of any edit, so that all edit boxes start in the same column.
    int label_width = 0;
    for (const DialogItem& item : items)
        if (item.kind == DialogItem::EDIT) label_width = std::max(label_width, ui_text_width(ui_plain(item.label)));
    int width = LEAST_WIDTH;
    int buttons = 0;
    for (size_t i = 0; i < items.size(); i++) {
        const DialogItem& item = items[i];
        switch (item.kind) {
        case DialogItem::TEXT:
            g.lines[i] = wrapped(item.label);
            for (const std::string& l : g.lines[i]) width = std::max(width, ui_text_width(l) + 2 * PAD);
            break;
        case DialogItem::EDIT: width = std::max(width, label_width + GAP + EDIT_WIDTH + 2 * PAD); break;
        case DialogItem::CHECK: width = std::max(width, CHECK_SIZE + GAP + ui_text_width(ui_plain(item.label)) + 2 * PAD); break;
        case DialogItem::LIST: {
            int widest = LIST_WIDTH;
            for (const std::string& e : item.entries) widest = std::max(widest, ui_text_width(e) + 2 * GAP);
            width = std::max(width, widest + 2 * PAD);
            break;
        }
        case DialogItem::BUTTON: buttons += std::max(BUTTON_WIDTH, ui_text_width(ui_plain(item.label)) + 2 * PAD) + GAP; break;
        }
    }
    width = std::max(width, buttons - GAP + 2 * PAD);
    int y = PAD;
    for (size_t i = 0; i < items.size(); i++) {
        const DialogItem& item = items[i];
        Box& b = g.boxes[i];
        switch (item.kind) {
        case DialogItem::TEXT:
            b = Box{PAD, y, width - 2 * PAD, static_cast<int>(g.lines[i].size()) * line};
            y += b.h + GAP;
            break;
        case DialogItem::EDIT:
            b = Box{PAD + label_width + GAP, y, EDIT_WIDTH, row};
            y += row + GAP;
            break;
        case DialogItem::CHECK:
            b = Box{PAD, y, width - 2 * PAD, row};
            y += row + GAP;
            break;
        case DialogItem::LIST:
            // An entry takes line + 2 pixels and the frame 2 more: a line of 15 gives 10 * 17 + 2
            // = 172. paint and on_button find their rows with the same line + 2, so the three must
            // change together.
            b = Box{PAD, y, width - 2 * PAD, LIST_ROWS * (line + 2) + 2};
            y += b.h + GAP;
            break;
        case DialogItem::BUTTON: break;
        }
    }
    y += GAP;
    // `buttons` counts a GAP after the last button too, which is taken off here. Two buttons of 84
    // sum to 184, so in a width of 300 the first starts at (300 - 176) / 2 = 62 and the second at
    // 154.
    int x = (width - (buttons - GAP)) / 2;
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].kind != DialogItem::BUTTON) continue;
        const int w = std::max(BUTTON_WIDTH, ui_text_width(ui_plain(items[i].label)) + 2 * PAD);
        g.boxes[i] = Box{x, y, w, row};
        x += w + GAP;
    }
    if (buttons) y += row;
    g.width = width;
    g.height = y + PAD;
}

// Draws everything anew from the state, background first, so the handlers need not track what
// changed.
void paint(Dialog& g) {
    const ConsoleUi* ui = console_ui();
    const std::vector<DialogItem>& items = g.spec->items;
    const int line = ui_line_height();
    ui_fill(g.draw, ui->face, 0, 0, g.width, g.height);
    for (size_t i = 0; i < items.size(); i++) {
        const DialogItem& item = items[i];
        const Box& b = g.boxes[i];
        const bool focused = static_cast<int>(i) == g.focus;
        switch (item.kind) {
        case DialogItem::TEXT:
            // A text is shown as it is: an "&" in it marks nothing.
            for (size_t l = 0; l < g.lines[i].size(); l++) {
                const std::string& shown = g.lines[i][l];
                // Xft places text by its baseline, hence the ascent added to the line's top.
                XftDrawString8(g.draw, &ui->text, ui->font, b.x, b.y + static_cast<int>(l) * line + ui->font->ascent,
                               reinterpret_cast<const FcChar8*>(shown.data()), static_cast<int>(shown.size()));
            }
            break;
        case DialogItem::EDIT: {
            ui_draw_text(g.draw, ui->text, PAD, b.y + 4, item.label);
            ui_fill(g.draw, ui->white, b.x, b.y, b.w, b.h);
            ui_frame(g.draw, focused ? ui->highlight : ui->shadow, b.x, b.y, b.w, b.h);
            ui_draw_text(g.draw, ui->text, b.x + 4, b.y + 4, item.value);
            // The caret stands behind the value, as typing and BackSpace work only at its end.
            if (focused) ui_fill(g.draw, ui->text, b.x + 5 + ui_text_width(item.value), b.y + 3, 1, b.h - 6);
            break;
        }
        case DialogItem::CHECK: {
            const int top = b.y + (b.h - CHECK_SIZE) / 2;
            ui_fill(g.draw, ui->white, b.x, top, CHECK_SIZE, CHECK_SIZE);
            ui_frame(g.draw, focused ? ui->highlight : ui->shadow, b.x, top, CHECK_SIZE, CHECK_SIZE);
            if (item.checked) ui_fill(g.draw, ui->text, b.x + 3, top + 3, CHECK_SIZE - 6, CHECK_SIZE - 6);
            ui_draw_text(g.draw, ui->text, b.x + CHECK_SIZE + GAP, b.y + 4, item.label);
            break;
        }
        case DialogItem::LIST: {
            ui_fill(g.draw, ui->white, b.x, b.y, b.w, b.h);
            ui_frame(g.draw, focused ? ui->highlight : ui->shadow, b.x, b.y, b.w, b.h);
            for (int r = 0; r < LIST_ROWS; r++) {
                const int at = g.list_top + r;
                if (at >= static_cast<int>(item.entries.size())) break;
                const int top = b.y + 1 + r * (line + 2);
                const bool chosen = at == item.chosen;
                if (chosen) ui_fill(g.draw, ui->highlight, b.x + 1, top, b.w - 2, line + 2);
                const std::string& entry = item.entries[static_cast<size_t>(at)];
                XftDrawString8(g.draw, chosen ? &ui->highlight_text : &ui->text, ui->font, b.x + GAP,
                               top + 1 + ui->font->ascent, reinterpret_cast<const FcChar8*>(entry.data()),
                               static_cast<int>(entry.size()));
            }
            break;
        }
        case DialogItem::BUTTON: {
            const bool down = static_cast<int>(i) == g.pressed;
            ui_fill(g.draw, down ? ui->shadow : ui->white, b.x, b.y, b.w, b.h);
            // The default button has this frame even without the focus, since Enter goes to it
            // unless another button is focused.
            ui_frame(g.draw, focused || static_cast<int>(i) == g.spec->default_button ? ui->text : ui->shadow, b.x, b.y,
                     b.w, b.h);
            if (focused) ui_frame(g.draw, ui->highlight, b.x + 2, b.y + 2, b.w - 4, b.h - 4);
            const int tw = ui_text_width(ui_plain(item.label));
            ui_draw_text(g.draw, ui->text, b.x + (b.w - tw) / 2, b.y + 4, item.label);
            break;
        }
        }
    }
    XFlush(x11_display());
}

// Destroys nothing, as it runs inside the window's event callback; run_console_dialog does that
// once it sees `done`.
void finish(Dialog& g, int answer) {
    g.done = true;
    g.answer = answer;
}

// Goes round the items, passing over texts, for at most n steps; if none can take the focus, it
// stays as it was.
void move_focus(Dialog& g, int by) {
    const int n = static_cast<int>(g.spec->items.size());
    int i = g.focus;
    for (int k = 0; k < n; k++) {
        // Adding n keeps a step back from going negative: from item 0 of 4, (0 - 1 + 4) % 4 = 3.
        i = (i + by + n) % n;
        if (focusable(g.spec->items[static_cast<size_t>(i)])) {
            g.focus = i;
            return;
        }
    }
}

// Chooses entry `at`, clipped to the list, and scrolls just far enough to show it. With list_top
// at 0, choosing entry 12 gives 12 - 10 + 1 = 3, so 12 is the last row shown. An empty list is
// left alone, as it has no range to clip to.
void list_choose(Dialog& g, DialogItem& list, int at) {
    const int n = static_cast<int>(list.entries.size());
    if (n == 0) return;
    list.chosen = std::clamp(at, 0, n - 1);
    if (list.chosen < g.list_top) g.list_top = list.chosen;
    if (list.chosen >= g.list_top + LIST_ROWS) g.list_top = list.chosen - LIST_ROWS + 1;
}

// A button or check box whose marked letter this is.
bool press_key(Dialog& g, char c) {
    std::vector<DialogItem>& items = g.spec->items;
    for (size_t i = 0; i < items.size(); i++) {
        // The first button or check box in the spec's order wins; a match on another kind is
        // passed over.
        if (ui_key(items[i].label) != c) continue;
        if (items[i].kind == DialogItem::BUTTON) {
            finish(g, static_cast<int>(i));
            return true;
        }
        if (items[i].kind == DialogItem::CHECK) {
            items[i].checked = !items[i].checked;
            g.focus = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// The order decides who gets a key: first the dialog's own keys, then the focused list or edit,
// and the marked letters last.
void on_key(Dialog& g, XKeyEvent& e) {
    char bytes[8];
    KeySym key = 0;
    const int n = XLookupString(&e, bytes, sizeof bytes, &key, nullptr);
    std::vector<DialogItem>& items = g.spec->items;
    DialogItem* focused = g.focus >= 0 ? &items[static_cast<size_t>(g.focus)] : nullptr;
    switch (key) {
    case XK_Escape: finish(g, -1); return;
    case XK_Return:
    case XK_KP_Enter:
        // Without a default button this may be -1, the same answer as a cancel.
        finish(g, focused && focused->kind == DialogItem::BUTTON ? g.focus : g.spec->default_button);
        return;
    case XK_Tab: move_focus(g, 1); return;
    // What X sends for Shift+Tab.
    case XK_ISO_Left_Tab: move_focus(g, -1); return;
    default: break;
    }
    if (focused && focused->kind == DialogItem::LIST) {
        const int at = focused->chosen;
        switch (key) {
        case XK_Up: list_choose(g, *focused, at - 1); return;
        case XK_Down: list_choose(g, *focused, at + 1); return;
        case XK_Prior: list_choose(g, *focused, at - LIST_ROWS); return;
        case XK_Next: list_choose(g, *focused, at + LIST_ROWS); return;
        case XK_Home: list_choose(g, *focused, 0); return;
        case XK_End: list_choose(g, *focused, static_cast<int>(focused->entries.size()) - 1); return;
        default: break;
        }
    }
    // An edit takes digits, up to `most` of them, and swallows the other keys that get here, so a
    // letter typed in it presses no button. With Alt held the key goes on to the marked letters.
    if (focused && focused->kind == DialogItem::EDIT && !(e.state & Mod1Mask)) {
        if (key == XK_BackSpace) {
            if (!focused->value.empty()) focused->value.pop_back();
        } else if (n == 1 && std::isdigit(static_cast<unsigned char>(bytes[0])) && focused->value.size() < focused->most) {
            focused->value += bytes[0];
        }
        return;
    }
    // Returns for a focused list too, where space does nothing.
    if (key == XK_space && focused) {
        if (focused->kind == DialogItem::CHECK) focused->checked = !focused->checked;
        if (focused->kind == DialogItem::BUTTON) finish(g, g.focus);
        return;
    }
    // Lowered so that Shift and Caps Lock make no difference; ui_key has to give lower case for a
    // match.
    if (n == 1) press_key(g, static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[0]))));
}

// Texts are passed over, so a click on one neither moves the focus nor presses anything.
int item_at(const Dialog& g, int x, int y) {
    for (size_t i = 0; i < g.boxes.size(); i++)
        if (focusable(g.spec->items[i]) && g.boxes[i].holds(x, y)) return static_cast<int>(i);
    return -1;
}

void on_button(Dialog& g, XButtonEvent& e, bool down) {
    std::vector<DialogItem>& items = g.spec->items;
    const int i = item_at(g, e.x, e.y);
    if (!down) {
        // A button answers on release, and only with the pointer still over it; letting go
        // elsewhere drops the press.
        if (g.pressed >= 0 && i == g.pressed) finish(g, i);
        g.pressed = -1;
        return;
    }
    if (i < 0) return;
    DialogItem& item = items[static_cast<size_t>(i)];
    // X reports the wheel as presses of buttons 4 and 5. Only the view moves, by 3 entries, and
    // the chosen entry stays; with 25 entries list_top stops at 25 - 10 = 15.
    if (item.kind == DialogItem::LIST && (e.button == Button4 || e.button == Button5)) {
        const int most = std::max(0, static_cast<int>(item.entries.size()) - LIST_ROWS);
        g.list_top = std::clamp(g.list_top + (e.button == Button4 ? -3 : 3), 0, most);
        return;
    }
    if (e.button != Button1) return;
    g.focus = i;
    switch (item.kind) {
    case DialogItem::CHECK: item.checked = !item.checked; break;
    case DialogItem::BUTTON: g.pressed = i; break;
    case DialogItem::LIST: {
        // Takes off the frame's pixel and divides by the entry height: with a line of 15, a click
        // 40 pixels down and list_top at 3 give 3 + 39 / 17 = 5.
        const int row = g.list_top + (e.y - g.boxes[static_cast<size_t>(i)].y - 1) / (ui_line_height() + 2);
        // The first click has already chosen the row, so the second only has to end the dialog.
        if (row == g.last_row && e.time - g.last_click < DOUBLE_CLICK_MS && g.spec->default_button >= 0) {
            finish(g, g.spec->default_button);
            return;
        }
        g.last_row = row;
        g.last_click = static_cast<unsigned>(e.time);
        // Tested here because list_choose would clip a click below the last entry onto that entry.
        if (row < static_cast<int>(item.entries.size())) list_choose(g, item, row);
        break;
    }
    default: break;
    }
}

void on_event(XEvent& e, void* data) {
    auto& g = *static_cast<Dialog*>(data);
    switch (e.type) {
    case Expose:
        // Expose events come in runs and a count of 0 marks the last, so one paint serves the
        // whole run.
        if (e.xexpose.count == 0) paint(g);
        return;
    case MapNotify:
        // X refuses the focus to a window that is not viewable, so this waits until the window is
        // mapped.
        XSetInputFocus(x11_display(), g.window, RevertToParent, CurrentTime);
        return;
    case KeyPress: on_key(g, e.xkey); break;
    case ButtonPress: on_button(g, e.xbutton, true); break;
    case ButtonRelease: on_button(g, e.xbutton, false); break;
    case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == x11_atom("WM_DELETE_WINDOW")) finish(g, -1);
        return;
    default: return;
    }
    if (!g.done) paint(g);
}

// Centred over the console window, or over the screen.
void place(Display* d, int width, int height, int* x, int* y) {
    const Window over = static_cast<Window>(console_window_id());
    XWindowAttributes a;
    int left = 0, top = 0, w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    if (over && XGetWindowAttributes(d, over, &a)) {
        Window child;
        // A window manager may put the console in a frame, and its own x and y would then be
        // relative to that frame; translating its corner gives the place on the screen. A console
        // 640 wide at 100 puts a dialog of 300 at 100 + 340 / 2 = 270.
        XTranslateCoordinates(d, over, x11_root(), 0, 0, &left, &top, &child);
        w = a.width;
        h = a.height;
    }
    *x = std::max(0, left + (w - width) / 2);
    *y = std::max(0, top + (h - height) / 2);
}

// Once set it is never cleared, so no dialog can start after that.
bool dialogs_ended;

}  // namespace

void end_console_dialogs() {
    dialogs_ended = true;
    // Lets a dialog that waits in run_loop test the flag again without a key or click.
    wake_loop();
}

bool console_dialogs_ended() { return dialogs_ended; }

bool console_dialogs_available() { return x11_display() && console_ui() && !dialogs_ended; }

int run_console_dialog(DialogSpec& spec) {
    Display* d = x11_display();
    const ConsoleUi* ui = console_ui();
    if (!d || !ui || dialogs_ended) return -1;
    static bool running = false;
    // Something handled inside run_loop may ask for another dialog; it gets -1 instead of a nested
    // one.
    if (running) return -1;
    running = true;
    Dialog g;
    g.spec = &spec;
    lay_out(g);
    for (size_t i = 0; i < spec.items.size() && g.focus < 0; i++)
        if (spec.items[i].kind == DialogItem::EDIT || spec.items[i].kind == DialogItem::LIST) g.focus = static_cast<int>(i);
    if (g.focus < 0) g.focus = spec.default_button;
    // Clips the caller's chosen entry and scrolls it into view before the first paint.
    for (size_t i = 0; i < spec.items.size(); i++)
        if (spec.items[i].kind == DialogItem::LIST) list_choose(g, spec.items[i], spec.items[i].chosen);
    int x, y;
    place(d, g.width, g.height, &x, &y);
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(d, DefaultScreen(d));
    a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    g.window = XCreateWindow(d, x11_root(), x, y, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height), 0,
                             x11_depth(), InputOutput, x11_visual(), CWBackPixel | CWEventMask, &a);
    x11_set_window_title(g.window, spec.title);
    x11_set_window_class(g.window);
    XSizeHints hints{};
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    // Equal least and greatest sizes ask for a fixed window, as lay_out runs just once.
    hints.min_width = hints.max_width = g.width;
    hints.min_height = hints.max_height = g.height;
    XSetWMNormalHints(d, g.window, &hints);
    if (const Window over = static_cast<Window>(console_window_id())) XSetTransientForHint(d, g.window, over);
    // Xlib reads data of format 32 as an array of longs, which an Atom matches whatever the width
    // of long.
    Atom type = x11_atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(d, g.window, x11_atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    Atom protocols[] = {x11_atom("WM_DELETE_WINDOW")};
    // Makes the window manager send a ClientMessage on close, which on_event turns into a cancel,
    // instead of cutting the connection.
    XSetWMProtocols(d, g.window, protocols, 1);
    g.draw = XftDrawCreate(d, g.window, x11_visual(), DefaultColormap(d, DefaultScreen(d)));
    // Watched before it is mapped, so that on_event gets the first MapNotify and Expose.
    x11_watch_window(g.window, on_event, &g);
    console_window_set_modal(true);
    XMapRaised(d, g.window);
    XFlush(d);
    while (!g.done && !dialogs_ended && x11_connected()) run_loop(-1);
    console_window_set_modal(false);
    // These calls need a live connection; when it is lost, the server destroys the window itself.
    if (x11_connected()) {
        // Comes before the window is destroyed and `g` goes out of scope, as the callback uses
        // both.
        x11_unwatch_window(g.window);
        XftDrawDestroy(g.draw);
        XDestroyWindow(d, g.window);
        if (const Window over = static_cast<Window>(console_window_id()))
            XSetInputFocus(d, over, RevertToParent, CurrentTime);
        XFlush(d);
    }
    running = false;
    return g.answer;
}
