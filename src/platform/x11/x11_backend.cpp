/*
 * Carries out the window operations of WindowBackend with Xlib and turns X events into RawInput
 * records for deliver_raw_input. Callers know a window by its id; open_window registers on_event
 * with that id, so each event that the pump of display.h dispatches finds its entry again through
 * find. The size and position in an entry follow ConfigureNotify, so they trail a resize or move
 * request until the server reports it. Everything runs on the shared connection, and the window
 * operations flush their requests rather than leave them in Xlib's buffer.
 */
#include "platform/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <vector>

#include "platform/tty.h"
#include "platform/x11/display.h"
#include "platform/x11/key_text.h"

namespace {

struct XWin {
    Window window = 0;
    GC gc = nullptr;
    Colormap colormap = 0;
    bool open = false;
    bool focused = false;
    uint32_t owner = 0;
    int32_t x = 0, y = 0, width = 1, height = 1;
};

// Entries are closed but never erased, so an id is never given to a second window. A push_back may
// move the entries: a pointer from find holds only until the next open_window.
std::vector<XWin> windows;  // id n at n - 1

// Null for 0 (no window), for an id not yet given out and for a closed window, so callers need
// this one check. Id 1 is windows[0].
XWin* find(uint32_t id) {
    if (id == 0 || id > windows.size() || !windows[id - 1].open) return nullptr;
    return &windows[id - 1];
}

// Only Shift and Control are passed on; the lock, Alt and button bits of the X state are dropped.
uint8_t modifiers_of(unsigned state) {
    return static_cast<uint8_t>((state & ShiftMask ? RAW_SHIFT : 0) | (state & ControlMask ? RAW_CONTROL : 0));
}

// For events that need no more than a kind, two numbers and modifiers; the other fields stay zero.
// RAW_RESIZED carries the width and height in x and y.
void deliver(uint32_t id, RawKind kind, int32_t x = 0, int32_t y = 0, uint8_t mods = 0) {
    RawInput in{};
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.modifiers = mods;
    deliver_raw_input(id, in);
}

// The key code of a special key, KEY_DELETE for Delete, or a character
// (8 Backspace, 9 Tab and Shift+Tab, 13 Return); 0 when the key is neither.
bool translate_key(KeySym sym, RawInput& in) {
    struct Special {
        KeySym sym, keypad;
        uint32_t code;
    };
    // The keypad column holds what those keys give with Num Lock off. With it on they give digit
    // keysyms, which match nothing here and go on as text.
    static const Special specials[] = {
        {XK_Right, XK_KP_Right, KEY_RIGHT},       {XK_Left, XK_KP_Left, KEY_LEFT},
        {XK_Down, XK_KP_Down, KEY_DOWN},          {XK_Up, XK_KP_Up, KEY_UP},
        {XK_Home, XK_KP_Home, KEY_HOME},          {XK_End, XK_KP_End, KEY_END},
        {XK_Prior, XK_KP_Prior, KEY_PAGE_UP},     {XK_Next, XK_KP_Next, KEY_PAGE_DOWN},
        {XK_Insert, XK_KP_Insert, KEY_INSERT},    {XK_Delete, XK_KP_Delete, KEY_DELETE},
    };
    for (const Special& s : specials) {
        if (sym != s.sym && sym != s.keypad) continue;
        in.kind = RAW_KEY;
        in.key = s.code;
        return true;
    }
    // The keysyms of F1 to F12 are consecutive, so an offset is enough: XK_F3 gives KEY_F1 + 2.
    if (sym >= XK_F1 && sym <= XK_F12) {
        in.kind = RAW_KEY;
        in.key = KEY_F1 + static_cast<uint32_t>(sym - XK_F1);
        return true;
    }
    // Shift+Tab usually comes as XK_ISO_Left_Tab; it gives 9 as well, and the modifiers already in
    // `in` tell the two apart. Escape gives 27.
    uint32_t c = 0;
    if (sym == XK_BackSpace) c = 8;
    if (sym == XK_Tab || sym == XK_ISO_Left_Tab || sym == XK_KP_Tab) c = 9;
    if (sym == XK_Return || sym == XK_KP_Enter) c = 13;
    if (sym == XK_Escape) c = 27;
    if (!c) return false;
    in.kind = RAW_CHAR;
    in.key = c;
    return true;
}

// Without a window manager nobody else moves the focus between our windows.
void take_focus(Display* d, XWin& w, Time time) {
    XSetInputFocus(d, w.window, RevertToParent, time);
}

// The data is the id, not a pointer, because the vector may move its entries while the window is
// watched.
void on_event(XEvent& e, void* data) {
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    XWin* w = find(id);
    Display* d = x11_display();
    if (!w || !d) return;
    switch (e.type) {
    case Expose: {
        RawInput in{};
        in.kind = RAW_EXPOSE;
        in.x = e.xexpose.x;
        in.y = e.xexpose.y;
        in.width = e.xexpose.width;
        in.height = e.xexpose.height;
        deliver_raw_input(id, in);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const unsigned b = e.xbutton.button;
        const uint8_t mods = modifiers_of(e.xbutton.state);
        // X reports a wheel notch as a press and release of button 4 (up) or 5 (down). Only the
        // press counts, or each notch would scroll twice.
        if (b == 4 || b == 5) {
            if (e.type == ButtonRelease) break;
            RawInput in{};
            in.kind = RAW_WHEEL;
            in.amount = b == 4 ? -1 : 1;
            in.modifiers = mods;
            deliver_raw_input(id, in);
            break;
        }
        if (b != 1 && b != 3) break;
        if (e.type == ButtonPress && !w->focused && !x11_window_manager_present()) {
            // The press activates the window first, as a click on an
            // inactive window does under a window manager.
            take_focus(d, *w, e.xbutton.time);
            // Set before the server's FocusIn arrives, so that event finds the state unchanged and
            // RAW_FOCUS_IN is not delivered twice.
            w->focused = true;
            deliver(id, RAW_FOCUS_IN);
        }
        RawInput in{};
        in.kind = e.type == ButtonPress ? RAW_BUTTON_DOWN : RAW_BUTTON_UP;
        in.button = static_cast<uint8_t>(b);
        in.x = e.xbutton.x;
        in.y = e.xbutton.y;
        in.modifiers = mods;
        deliver_raw_input(id, in);
        break;
    }
    case MotionNotify: {
        // Only the latest position of a burst matters.
        while (XCheckTypedWindowEvent(d, w->window, MotionNotify, &e)) {
        }
        // The loop left the last motion in `e`, so position and modifiers belong to the same
        // moment.
        deliver(id, RAW_MOTION, e.xmotion.x, e.xmotion.y, modifiers_of(e.xmotion.state));
        break;
    }
    case LeaveNotify:
        // Crossings caused by a pointer grab or its release have other modes; the pointer has not
        // moved out of the window then.
        if (e.xcrossing.mode == NotifyNormal)
            deliver(id, RAW_LEAVE, e.xcrossing.x, e.xcrossing.y, modifiers_of(e.xcrossing.state));
        break;
    case KeyPress: {
        char text[8];
        KeySym sym = NoSymbol;
        const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        RawInput in{};
        in.modifiers = modifiers_of(e.xkey.state);
        // Special keys go first, since Xlib also gives text for some of them, such as Return and
        // Escape, which must not be delivered a second time as characters.
        if (translate_key(sym, in)) {
            deliver_raw_input(id, in);
        } else if (locale_is_utf8()) {
            // Face text is UTF-8: a character arrives as its bytes, one key event each.
            in.kind = RAW_CHAR;
            // With é, Xlib gives the byte 0xE9, key_utf8 makes it C3 A9, and two RAW_CHAR events
            // follow with keys 195 and 169. A key that types nothing gives an empty string and no
            // event.
            for (const char byte : key_utf8(text, n, sym)) {
                in.key = static_cast<uint8_t>(byte);
                deliver_raw_input(id, in);
            }
        } else if (n == 1) {
            // XLookupString answers Latin-1.
            in.kind = RAW_CHAR;
            // Without the cast to uint8_t, a byte such as 0xE9 would be negative where char is
            // signed and become a huge key code.
            in.key = static_cast<uint8_t>(text[0]);
            deliver_raw_input(id, in);
        }
        break;
    }
    case ClientMessage:
        if (e.xclient.message_type == x11_atom("WM_PROTOCOLS") &&
            static_cast<Atom>(e.xclient.data.l[0]) == x11_atom("WM_DELETE_WINDOW"))
            deliver(id, RAW_CLOSE);
        break;
    case ConfigureNotify: {
        // A drag of the frame sends a burst; its last one stands for it.
        while (XCheckTypedWindowEvent(d, w->window, ConfigureNotify, &e)) {
        }
        int rx = 0, ry = 0;
        Window child;
        // The event's own position is relative to the parent, which is often the window manager's
        // frame, so the client area's origin is translated to the root instead.
        XTranslateCoordinates(d, w->window, x11_root(), 0, 0, &rx, &ry, &child);
        const bool sized = e.xconfigure.width != w->width || e.xconfigure.height != w->height;
        const bool moved = rx != w->x || ry != w->y;
        // Stored before anything is delivered, so a handler that calls client_size gets the new
        // size. The comparisons above must come first, as they need the old values.
        w->width = e.xconfigure.width;
        w->height = e.xconfigure.height;
        w->x = rx;
        w->y = ry;
        if (moved) deliver(id, RAW_MOVED, rx, ry);
        if (sized) deliver(id, RAW_RESIZED, w->width, w->height);
        break;
    }
    // X refuses the focus to a window that is not viewable, so a new window asks for it here and
    // not in open_window.
    case MapNotify:
        take_focus(d, *w, CurrentTime);
        break;
    case FocusIn:
    case FocusOut: {
        // Focus changes of a keyboard grab starting or ending are passing ones and are skipped.
        if (e.xfocus.mode != NotifyNormal && e.xfocus.mode != NotifyWhileGrabbed) break;
        // These details mean that the focus merely follows the pointer, or moved between the
        // window and a child of it.
        if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior) break;
        const bool in = e.type == FocusIn;
        if (in == w->focused) break;
        w->focused = in;
        deliver(id, in ? RAW_FOCUS_IN : RAW_FOCUS_OUT);
        break;
    }
    default:
        break;
    }
}

void set_size_hints(Display* d, const XWin& w, const WindowSpec& spec) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    // USPosition presents the position as the user's choice, which window managers tend to honour
    // more than a program's.
    hints->flags = PPosition | USPosition;
    hints->x = spec.x;
    hints->y = spec.y;
    // An equal minimum and maximum is how X tells the window manager that a window cannot be
    // resized.
    if (!(spec.style & WINDOW_RESIZE)) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = w.width;
        hints->min_height = hints->max_height = w.height;
    } else if (spec.min_width > 0 || spec.min_height > 0) {
        hints->flags |= PMinSize;
        // A side without a minimum gets 1: a minimum of 200 by 0 is sent as 200 by 1.
        hints->min_width = spec.min_width > 0 ? spec.min_width : 1;
        hints->min_height = spec.min_height > 0 ? spec.min_height : 1;
    }
    XSetWMNormalHints(d, w.window, hints);
    XFree(hints);
}

void set_decorations(Display* d, Window window, uint32_t style) {
    if (!(style & (WINDOW_NO_TITLE | WINDOW_NO_BORDER))) return;
    // _MOTIF_WM_HINTS: flags (decorations), functions, decorations, input mode, status.
    long hints[5] = {2, 0, 0, 0, 0};
    // WINDOW_NO_TITLE alone leaves 2, a border without a title; WINDOW_NO_BORDER leaves 0, no
    // decorations at all, whether or not the title flag is set.
    if (!(style & WINDOW_NO_BORDER)) hints[2] = 2;  // the border alone
    const Atom motif = x11_atom("_MOTIF_WM_HINTS");
    // Xlib takes items of format 32 as an array of long, even where long has 64 bits; an array of
    // int32_t would be misread there.
    XChangeProperty(d, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

// Returns the new id, or 0 when there is no display or the window cannot be made.
uint32_t open_window(const WindowSpec& spec) {
    Display* d = x11_display();
    if (!d) return 0;
    XWin w;
    // X rejects a window with a zero side.
    w.width = spec.width < 1 ? 1 : spec.width;
    w.height = spec.height < 1 ? 1 : spec.height;
    w.x = spec.x;
    w.y = spec.y;
    // The 24-bit visual may differ from the root's. The window then needs a colormap of its own
    // visual and an explicit border pixel, or the server refuses it.
    w.colormap = XCreateColormap(d, x11_root(), x11_visual(), AllocNone);
    XSetWindowAttributes attrs{};
    attrs.colormap = w.colormap;
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    // A new case in on_event needs its mask here, or the event never comes. ClientMessage needs
    // none; StructureNotifyMask brings ConfigureNotify and MapNotify.
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                       KeyPressMask | StructureNotifyMask | FocusChangeMask;
    w.window = XCreateWindow(d, x11_root(), spec.x, spec.y, static_cast<unsigned>(w.width),
                             static_cast<unsigned>(w.height), 0, x11_depth(), InputOutput, x11_visual(),
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if (!w.window) {
        XFreeColormap(d, w.colormap);
        return 0;
    }
    w.gc = XCreateGC(d, w.window, 0, nullptr);
    w.open = true;
    x11_set_window_title(w.window, spec.title);
    x11_set_window_class(w.window);
    // With this protocol set, the window manager asks through a ClientMessage instead of cutting
    // the whole connection.
    Atom protocols[] = {x11_atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(d, w.window, protocols, 1);
    set_size_hints(d, w, spec);
    set_decorations(d, w.window, spec.style);
    // An owner that is not open is ignored and w.owner stays 0, so destroy_window finds nobody to
    // give the focus to.
    if (XWin* owner = find(spec.owner)) {
        XSetTransientForHint(d, w.window, owner->window);
        w.owner = spec.owner;
    }
    windows.push_back(w);
    const auto id = static_cast<uint32_t>(windows.size());
    // Watched before it is mapped, because the pump drops events of unwatched windows and the
    // first Expose and MapNotify would be lost.
    x11_watch_window(w.window, on_event, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    XMapRaised(d, w.window);
    XFlush(d);
    return id;
}

void destroy_window(uint32_t id) {
    XWin* w = find(id);
    Display* d = x11_display();
    if (!w) return;
    // Closed even when the display is gone, so that find refuses the id from here on. The entry
    // itself stays, which is why `w` can still be read below.
    w->open = false;
    if (!d) return;
    x11_unwatch_window(w->window);
    XFreeGC(d, w->gc);
    XDestroyWindow(d, w->window);
    XFreeColormap(d, w->colormap);
    // The focus of a destroyed window goes to the root, where no key reaches
    // any of ours: its owner takes it back.
    XWin* owner = find(w->owner);
    if (w->focused && owner && !x11_window_manager_present()) take_focus(d, *owner, CurrentTime);
    XFlush(d);
}

// A mapped window's state belongs to the window manager, so the change is asked for by a message
// to the root. Action 1 adds and 0 removes; both atoms go in one message so that height and width
// change together.
void send_net_state(Display* d, Window window, long action, const char* a, const char* b) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = x11_atom("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = action;
    e.xclient.data.l[1] = static_cast<long>(x11_atom(a));
    e.xclient.data.l[2] = static_cast<long>(x11_atom(b));
    XSendEvent(d, x11_root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Mode 0 iconifies and 2 maximizes; any other mode takes the maximized state away, then maps and
// raises the window, which also brings it back from an icon.
void show_mode(uint32_t id, int mode) {
    XWin* w = find(id);
    Display* d = x11_display();
    if (!w || !d) return;
    if (mode == 0) {
        XIconifyWindow(d, w->window, DefaultScreen(d));
    } else if (mode == 2) {
        send_net_state(d, w->window, 1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    } else {
        send_net_state(d, w->window, 0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
        XMapRaised(d, w->window);
    }
    XFlush(d);
}

// The entry's size is left alone: if it were set here, ConfigureNotify would see no difference and
// RAW_RESIZED would not be delivered.
void resize_window(uint32_t id, int32_t width, int32_t height) {
    XWin* w = find(id);
    if (!w || !x11_display()) return;
    XResizeWindow(x11_display(), w->window, static_cast<unsigned>(width < 1 ? 1 : width),
                  static_cast<unsigned>(height < 1 ? 1 : height));
    XFlush(x11_display());
}

void move_window(uint32_t id, int32_t x, int32_t y) {
    XWin* w = find(id);
    if (!w || !x11_display()) return;
    XMoveWindow(x11_display(), w->window, x, y);
    XFlush(x11_display());
}

// The focused flag is not set here; FocusIn does that and delivers RAW_FOCUS_IN.
void focus_window(uint32_t id) {
    XWin* w = find(id);
    if (!w || !x11_display()) return;
    XRaiseWindow(x11_display(), w->window);
    XSetInputFocus(x11_display(), w->window, RevertToParent, CurrentTime);
    XFlush(x11_display());
}

void set_title(uint32_t id, const std::string& title) {
    XWin* w = find(id);
    if (!w || !x11_display()) return;
    x11_set_window_title(w->window, title);
    XFlush(x11_display());
}

// Answers from the entry without asking the server; for an unknown or closed id the outputs are
// untouched.
bool client_size(uint32_t id, int32_t& width, int32_t& height) {
    XWin* w = find(id);
    if (!w) return false;
    width = w->width;
    height = w->height;
    return true;
}

// The backing rows go out as they are when the visual keeps R, G, B in the
// low three bytes of 32-bit pixels; otherwise the rectangle is converted.
bool native_layout(Display* d) {
    // -1 until first asked, then 0 or 1 for the rest of the run.
    static int known = -1;
    if (known >= 0) return known;
    const Visual* v = x11_visual();
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
    int bpp = 0;
    for (int i = 0; i < count; i++)
        if (formats[i].depth == 24) bpp = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    known = v && bpp == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    return known;
}

// `pixels` is the whole image, and x and y place the rectangle both in it and in the window.
// Nothing is clipped here, so the rectangle must lie within the image.
void blit(uint32_t id, const uint32_t* pixels, int32_t image_width, int32_t x, int32_t y, int32_t w, int32_t h) {
    XWin* win = find(id);
    Display* d = x11_display();
    if (!win || !d || w < 1 || h < 1) return;
    if (native_layout(d)) {
        // The XImage points straight into the caller's pixels, and its row step is that of the
        // whole image. With image_width 640, x 5 and y 10 it starts at pixel 6405 and steps 2560
        // bytes a row.
        XImage* image = XCreateImage(d, x11_visual(), 24, ZPixmap, 0,
                                     const_cast<char*>(reinterpret_cast<const char*>(pixels + int64_t{y} * image_width + x)),
                                     static_cast<unsigned>(w), static_cast<unsigned>(h), 32, image_width * 4);
        if (!image) return;
        image->byte_order = LSBFirst;
        XPutImage(d, win->window, win->gc, image, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        // XDestroyImage would free the data too, and these pixels are the caller's.
        image->data = nullptr;
        XDestroyImage(image);
    } else {
        // Made without data and with a row step of 0, so that Xlib works out bytes_per_line for
        // the server's format; the buffer is then sized from it.
        XImage* image = XCreateImage(d, x11_visual(), 24, ZPixmap, 0, nullptr, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 32, 0);
        if (!image) return;
        std::vector<char> data(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h));
        image->data = data.data();
        for (int32_t j = 0; j < h; j++)
            for (int32_t i = 0; i < w; i++) {
                const uint32_t p = pixels[int64_t{y + j} * image_width + x + i];
                XColor c{};
                // XColor has 16 bits a channel, and 257 spreads 8 bits over them exactly: 255
                // becomes 65535 and 128 becomes 32896.
                c.red = static_cast<unsigned short>((p >> 16 & 255) * 257);
                c.green = static_cast<unsigned short>((p >> 8 & 255) * 257);
                c.blue = static_cast<unsigned short>((p & 255) * 257);
                XAllocColor(d, win->colormap, &c);
                XPutPixel(image, i, j, c.pixel);
            }
        XPutImage(d, win->window, win->gc, image, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        // The vector owns this memory, so it is detached before XDestroyImage.
        image->data = nullptr;
        XDestroyImage(image);
    }
    XFlush(d);
}

void screen_size(int32_t& width, int32_t& height) {
    Display* d = x11_display();
    width = d ? DisplayWidth(d, DefaultScreen(d)) : 1024;
    height = d ? DisplayHeight(d, DefaultScreen(d)) : 768;
}

// The initialisers go by position, so their order must match the fields of WindowBackend.
const WindowBackend backend = {
    "x11", open_window, destroy_window, show_mode, resize_window, move_window,
    focus_window, set_title, client_size, blit, screen_size,
};

}  // namespace

// The first call may open the connection; null means there is no usable display.
const WindowBackend* x11_window_backend() { return x11_display() ? &backend : nullptr; }

bool x11_capture_window(uint32_t id, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
    XWin* w = find(id);
    Display* d = x11_display();
    if (!w || !d) return false;
    XSync(d, False);
    // Gives null when the window is not viewable, for example while iconified. Parts that other
    // windows cover may not hold this window's own picture.
    XImage* image = XGetImage(d, w->window, 0, 0, static_cast<unsigned>(w->width), static_cast<unsigned>(w->height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    width = w->width;
    height = w->height;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Rows are stored top to bottom without padding, and the mask clears whatever lies above the
    // 24 colour bits.
    for (int32_t j = 0; j < height; j++)
        for (int32_t i = 0; i < width; i++)
            pixels[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] =
                static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

// X ids fit in 32 bits although Window is an unsigned long, so the cast loses nothing.
uint32_t x11_window_handle_of(uint32_t id) {
    XWin* w = find(id);
    return w ? static_cast<uint32_t>(w->window) : 0;
}
